#pragma once
// The bytes the network probes send and how they judge what comes back.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The request of the web probes: the header name in lower case and always the
// same Host value, whatever the target.
inline constexpr std::string_view kHttpRequest = "GET / HTTP/1.1\r\nhost: 10.0.2.2\r\n\r\n";

// The TNS connect packet asking a listener for its version (90 bytes).
extern const std::array<unsigned char, 90> kOracleVersionRequest;

// The web probes' result for the text read: 1 for an empty text or one whose
// status (characters 10 to 12) is not three digits; 200 for a status starting
// with 2, 3 or 4; the status itself for 500..505; 0 for any other status.
int HttpResultFromReply(std::string_view text);

// The banner probes' results for the text read after the settle wait:
// SSH 0 when the text contains "SSH", else 1; FTP 1 for an empty text, 220 for
// one starting with "220", else 0; Oracle 0 when the answer to the version
// request contains "TNSL", else 1.
int SshResultFromGreeting(std::string_view text);
int FtpResultFromGreeting(std::string_view text);
int OracleResultFromAnswer(std::string_view text);

// Whether a mail server's reply code to HELP shows a working server: help
// given (211, 214, or 250 as some servers answer), or the command plainly not
// implemented (500, 502, 504), which many servers answer. A busy or closing
// server (4xx), any other refusal and no reply at all are failures.
bool SmtpHelpReplyHealthy(int code);

// A DNS query for the NS records of the root, recursion not desired, framed
// for TCP (two-byte length first).
std::string BuildDnsQuery(std::uint16_t id);
// Whether message (a DNS message without the TCP length) is a response to a
// standard query with this id whose sections all fit in it.
bool DnsReplyWellFormed(std::string_view message, std::uint16_t id);
