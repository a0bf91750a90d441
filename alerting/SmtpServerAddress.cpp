/*
 * Parses the SMTP server setting into a host and port, and builds the smtp URL from them. Text
 * starting with '[' takes the host up to ']' and an optional ":port" after it; text with exactly
 * one colon splits into host and port; any other text is the whole host, with port 25. Each form
 * then rejects hosts with blanks, control characters or URL syntax.
 */
#include "alerting/SmtpServerAddress.h"

#include <algorithm>
#include <charconv>

namespace {

bool ParsePort(const std::string& text, int& port) {
    // Over five digits cannot be 1 to 65535. "2525" passes; "0", "70000" and "25x" fail, the last
    // because the parse ends early.
    if (text.empty() || text.size() > 5) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    return error == std::errc() && end == text.data() + text.size() && port >= 1 && port <= 65535;
}

bool HostIsSound(const std::string& host) {
    // Blanks, control characters and URL syntax have no place in a host name.
    return !host.empty() && std::none_of(host.begin(), host.end(), [](unsigned char c) {
        return c <= ' ' || c == '/' || c == '@' || c == '?' || c == '#' || c == '[' || c == ']' || c == 0x7f;
    });
}

}  // namespace

std::optional<SmtpServerAddress> ParseSmtpServer(const std::string& setting) {
    SmtpServerAddress server;
    if (!setting.empty() && setting.front() == '[') {
        const auto close = setting.find(']');
        if (close == std::string::npos) return std::nullopt;
        server.host = setting.substr(1, close - 1);
        const std::string rest = setting.substr(close + 1);
        // After ']' only nothing or ":port" may follow: "[::1]" keeps port 25, "[::1]x" fails.
        if (!rest.empty() && (rest.front() != ':' || !ParsePort(rest.substr(1), server.port)))
            return std::nullopt;
    } else if (std::count(setting.begin(), setting.end(), ':') == 1) {
        const auto colon = setting.find(':');
        server.host = setting.substr(0, colon);
        if (!ParsePort(setting.substr(colon + 1), server.port)) return std::nullopt;
    } else {
        server.host = setting;  // a name, an IPv4 address or a bare IPv6 address
    }
    if (!HostIsSound(server.host)) return std::nullopt;
    return server;
}

std::string SmtpUrl(const SmtpServerAddress& server) {
    const bool v6 = server.host.find(':') != std::string::npos;
    return "smtp://" + (v6 ? "[" + server.host + "]" : server.host) + ":" + std::to_string(server.port);
}
