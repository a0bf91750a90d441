/*
 * Parses an agent's answer as a 64-bit integer, as a finite decimal, or as the lower bound in a
 * partial folder-size error. Each first trims blanks and line ends and drops a leading plus, and
 * each returns none unless the whole trimmed text is consumed.
 */
#include "probes/AgentAnswer.h"

#include "protocol/AgentConversation.h"

#include <charconv>
#include <cmath>
#include <string>

namespace {

std::string_view Trimmed(std::string_view text)
{
    constexpr std::string_view kBlanks = " \t\r\n";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    // Example: "  42\r\n" gives "42"; text of blanks only gives an empty view.
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// from_chars takes no plus sign.
std::string_view WithoutPlus(std::string_view text)
{
    // A plus before a minus, as in "+-5", stays so that from_chars rejects it; a lone "+" stays
    // too and is rejected the same way.
    if (text.starts_with('+') && text.size() > 1 && text[1] != '-') {
        text.remove_prefix(1);
    }
    return text;
}

} // namespace

std::optional<std::int64_t> AgentWholeNumber(std::string_view answer)
{
    const std::string_view text = WithoutPlus(Trimmed(answer));
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> AgentDecimalNumber(std::string_view answer)
{
    std::string text(WithoutPlus(Trimmed(answer)));
    if (text.empty() || text.find_first_not_of("0123456789.,-") != std::string::npos) {
        return std::nullopt; // also keeps out "inf", "nan" and exponents
    }
    // Only the first comma becomes a point: "1,2,5" turns into "1.2,5" and then fails the end
    // check below.
    if (const auto comma = text.find(','); comma != std::string::npos) {
        text[comma] = '.';
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::int64_t> AgentFolderLowerBound(std::string_view answer)
{
    std::string_view text = Trimmed(answer);
    // The suffix without its line end; its leading blank stays.
    const std::string_view suffix = kErrorPartialSuffix.substr(0, kErrorPartialSuffix.find_last_not_of("\r\n") + 1);
    // The answer was trimmed, so the suffix is compared without its line end; the length test
    // keeps prefix and suffix from overlapping.
    if (text.size() < kErrorPartialPrefix.size() + suffix.size() || !text.starts_with(kErrorPartialPrefix) ||
        !text.ends_with(suffix)) {
        return std::nullopt;
    }
    text.remove_prefix(kErrorPartialPrefix.size());
    text.remove_suffix(suffix.size());
    // Digits only: a sign or blank between prefix and suffix makes the answer no bound.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    return AgentWholeNumber(text); // none when it does not fit into 64 bits
}
