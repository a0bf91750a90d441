#pragma once
// The SMTP server setting: a host name or address, optionally followed by
// ":port" (an IPv6 address with a port is written in brackets, "[::1]:2525").
// Without a port the server is reached on port 25.
#include <optional>
#include <string>

struct SmtpServerAddress {
    std::string host;  // without brackets
    int port = 25;
};

inline constexpr int kDefaultSmtpPort = 25;

// Empty when the text names no host or carries a port that is not 1 to 65535.
std::optional<SmtpServerAddress> ParseSmtpServer(const std::string& setting);

// "smtp://host:port" with an IPv6 host in brackets.
std::string SmtpUrl(const SmtpServerAddress& server);
