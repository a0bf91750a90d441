// How what a probe received becomes its evidence: one line, escaped, bounded.
#include "probes/ProbeEvidence.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The input text, whether only its first line is kept, and the exact evidence expected from it.
struct EscapeCase {
    std::string text;
    bool firstLineOnly;
    std::string evidence;
};

TEST(ProbeEvidence, EscapesAndKeepsTheFirstLine) {
    // In these cases a CR LF ends the first line, and a tab becomes \t. Other control bytes, DEL
    // and bytes from 0x80 up become \x with two uppercase hex digits, while a backslash is doubled
    // and a quote passes through. With firstLineOnly false, CR and LF are kept as \r and \n. The
    // NUL case is built with an explicit length of 5, so the NUL stays in the string.
    const EscapeCase cases[] = {
        {"HTTP/1.1 503 Service Unavailable\r\nServer: nginx\r\n", true, "HTTP/1.1 503 Service Unavailable"},
        {"SSH-2.0-OpenSSH_9.2\n", true, "SSH-2.0-OpenSSH_9.2"},
        {"a\tb\x01\x7f\\c", true, "a\\tb\\x01\\x7F\\\\c"},
        {std::string("\x00\x08\"\r\n", 5), false, "\\x00\\x08\"\\r\\n"},
        {"caf\xc3\xa9", true, "caf\\xC3\\xA9"},
        {"", true, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(EscapedEvidence(c.text, c.firstLineOnly), c.evidence) << c.text;
}

// Output is capped at kMaxEvidence characters. A cut text keeps kMaxEvidence - 3 characters and
// ends in "...", so it is exactly kMaxEvidence long.
TEST(ProbeEvidence, ALongTextIsCutBetweenEscapesAndMarked) {
    // Exactly the limit fits whole.
    EXPECT_EQ(EscapedEvidence(std::string(kMaxEvidence, 'x')), std::string(kMaxEvidence, 'x'));

    const std::string cut = EscapedEvidence(std::string(kMaxEvidence + 1, 'x'));
    EXPECT_EQ(cut, std::string(kMaxEvidence - 3, 'x') + "...");

    // Every byte escaped to four: the cut falls on a boundary of four.
    const std::string binary = EscapedEvidence(std::string(200, '\x01'), false);
    ASSERT_LE(binary.size(), kMaxEvidence);
    ASSERT_TRUE(binary.ends_with("...")) << binary;
    const std::string kept = binary.substr(0, binary.size() - 3);
    EXPECT_EQ(kept.size() % 4, 0u);
    for (std::size_t i = 0; i < kept.size(); i += 4) ASSERT_EQ(kept.substr(i, 4), "\\x01") << i;
    // At most three characters beyond the marker may go unused. For example, with 97 characters of
    // room, 24 whole escapes (96 characters) are kept.
    EXPECT_GE(kept.size(), kMaxEvidence - 3 - 3);  // no more room lost than one escape
}

TEST(ProbeEvidence, TheLastLineOfAMultiLineReply) {
    // Only the last line is kept, and its trailing CR LF is dropped.
    EXPECT_EQ(LastLineEvidence("214-Commands:\r\n214-HELO EHLO\r\n214 End of HELP\r\n"), "214 End of HELP");
    EXPECT_EQ(LastLineEvidence("250 ok"), "250 ok");
}

TEST(ProbeEvidence, SocketErrorsInWords) {
    // Each number maps to the words asserted here; only the name-not-found case appends the host
    // that was asked for.
    EXPECT_EQ(SocketErrorWords(10061, "h"), "connection refused");
    EXPECT_EQ(SocketErrorWords(10060, "h"), "connection timed out");
    EXPECT_EQ(SocketErrorWords(11001, "no.such.host"), "name not found: no.such.host");
    EXPECT_EQ(SocketErrorWords(20000 + 71, "h"), "Protocol error");  // EPROTO, unmapped errno
    // The argument is in tenths of a second: 10 gives 1.0 s and 25 gives 2.5 s.
    EXPECT_EQ(NoReplyWithin(10), "no reply within 1.0 s");
    EXPECT_EQ(NoReplyWithin(25), "no reply within 2.5 s");
}

}  // namespace
