/*
 * Extracts the envelope address from a sender or recipient setting. It accepts either a bare
 * address or "Name <address>", after trimming blanks and tabs. It refuses anything that could
 * break an SMTP command or a header.
 */
#include "alerting/MailAddress.h"

#include <algorithm>
#include <string_view>

namespace {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool SoundAddress(std::string_view address) {
    return !address.empty() && std::none_of(address.begin(), address.end(), [](char c) {
        // Refuses blanks, control characters, DEL, brackets and commas, any of which would split
        // or extend an SMTP command.
        return static_cast<unsigned char>(c) <= ' ' || c == '<' || c == '>' || c == ',' || c == 0x7f;
    });
}

}  // namespace

std::optional<std::string> EnvelopeAddress(const std::string& setting) {
    // The three-character view includes the NUL byte, which a plain C string literal would cut
    // off.
    if (setting.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return std::nullopt;
    const std::string_view text = Trim(setting);
    const auto open = text.find('<');
    if (open == std::string_view::npos) {
        if (!SoundAddress(text)) return std::nullopt;
        return std::string(text);
    }
    // Anything after the closing bracket, or a missing bracket, refuses the setting.
    if (text.back() != '>') return std::nullopt;
    const std::string_view name = text.substr(0, open);
    // The text strictly between the first '<' and the final '>'. For example, "Ops <ops@h>" gives
    // "ops@h", and "<>" gives an empty address, which is then refused.
    const std::string_view address = text.substr(open + 1, text.size() - open - 2);
    if (name.find('>') != std::string_view::npos || !SoundAddress(address)) return std::nullopt;
    return std::string(address);
}
