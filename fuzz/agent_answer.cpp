// The agent probes' reading of an answer. A whole number is read exactly when
// a reference conversion (strtoll) reads one, and as the same value; a
// decimal number, when read at all, has the value strtod gives the same text;
// every whole number reads as a load of the same value. The lower bound of a
// partly measured folder is read exactly from the agent's text around digits
// alone that strtoll reads, and such an answer is never a number or a load.
#include "fuzz/FuzzCheck.h"
#include "probes/AgentAnswer.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// An optional sign, then only digits, within 64 bits.
std::optional<std::int64_t> ReferenceWhole(std::string_view answer) {
    const std::string text(Trimmed(answer));
    const std::size_t digits = text.starts_with('+') || text.starts_with('-') ? 1 : 0;
    if (text.size() == digits || text.find_first_not_of("0123456789", digits) != std::string::npos) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end != text.c_str() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> ReferenceDecimal(std::string_view answer) {
    std::string text(Trimmed(answer));
    if (text.starts_with('+')) text.erase(0, 1);
    if (text.empty() || text.find_first_not_of("0123456789.,-") != std::string::npos) return std::nullopt;
    if (const auto comma = text.find(','); comma != std::string::npos) text[comma] = '.';
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// "ERROR: cannot measure all of it: at least N MB, some folders could not be
// read" with N digits only, within 64 bits.
std::optional<std::int64_t> ReferenceLowerBound(std::string_view answer) {
    constexpr std::string_view kHead = "ERROR: cannot measure all of it: at least ";
    constexpr std::string_view kTail = " MB, some folders could not be read";
    const std::string_view text = Trimmed(answer);
    if (text.size() <= kHead.size() + kTail.size() || text.substr(0, kHead.size()) != kHead ||
        text.substr(text.size() - kTail.size()) != kTail)
        return std::nullopt;
    const std::string digits(text.substr(kHead.size(), text.size() - kHead.size() - kTail.size()));
    if (digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(digits.c_str(), &end, 10);
    if (errno != 0 || end != digits.c_str() + digits.size()) return std::nullopt;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::setlocale(LC_NUMERIC, "C");
    const std::string_view answer = AsText(data, size);

    const auto whole = AgentWholeNumber(answer);
    const auto expectedWhole = ReferenceWhole(answer);
    FUZZ_CHECK(whole == expectedWhole, "\"" + Shown(answer) + "\" read as " + (whole ? std::to_string(*whole) : "none") +
                                           ", expected " + (expectedWhole ? std::to_string(*expectedWhole) : "none"));

    const auto decimal = AgentDecimalNumber(answer);
    if (decimal) {
        const auto expected = ReferenceDecimal(answer);
        FUZZ_CHECK(expected && *expected == *decimal,
                   "\"" + Shown(answer) + "\" read as " + std::to_string(*decimal) + ", expected " +
                       (expected ? std::to_string(*expected) : "none"));
    }
    // A whole number is a load too, with the same value as far as a double holds it.
    if (whole) {
        FUZZ_CHECK(decimal && *decimal == static_cast<double>(*whole),
                   "\"" + Shown(answer) + "\" is a whole number but no such load");
    }

    const auto bound = AgentFolderLowerBound(answer);
    const auto expectedBound = ReferenceLowerBound(answer);
    FUZZ_CHECK(bound == expectedBound, "\"" + Shown(answer) + "\" read as the lower bound " +
                                           (bound ? std::to_string(*bound) : "none") + ", expected " +
                                           (expectedBound ? std::to_string(*expectedBound) : "none"));
    // The other checks keep reading it as an error answer.
    if (bound) {
        FUZZ_CHECK(!whole && !decimal, "\"" + Shown(answer) + "\" is a lower bound and a number too");
    }
    return 0;
}
