// The probes' request bytes and reply judgements, without a network.
#include "probes/ProbeProtocols.h"

#include <gtest/gtest.h>

namespace {

struct HttpCase {
    const char* name;
    const char* reply;
    int result;
};

class HttpReplies : public ::testing::TestWithParam<HttpCase> {};

TEST_P(HttpReplies, StatusDecidesTheResult) {
    EXPECT_EQ(HttpResultFromReply(GetParam().reply), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, HttpReplies,
    ::testing::Values(HttpCase{"Empty", "", 1}, HttpCase{"Ok", "HTTP/1.1 200 OK\r\n\r\n", 200},
                      HttpCase{"Moved", "HTTP/1.1 301 Moved\r\n", 200},
                      HttpCase{"NotFound", "HTTP/1.0 404 Not Found\r\n", 200},
                      HttpCase{"Continue", "HTTP/1.1 100 Continue\r\n", 0},
                      HttpCase{"InternalError", "HTTP/1.1 500 Internal\r\n", 500},
                      HttpCase{"VersionNotSupported", "HTTP/1.1 505 x\r\n", 505},
                      HttpCase{"Status506", "HTTP/1.1 506 x\r\n", 0},
                      HttpCase{"Status599", "HTTP/1.1 599 x\r\n", 0},
                      HttpCase{"StatusWithoutReason", "HTTP/1.1 503", 503},
                      HttpCase{"ShorterThanTen", "HTTP/1.1", 1},
                      HttpCase{"StatusCutShort", "HTTP/1.1 50", 1},
                      HttpCase{"StatusNotDigits", "HTTP/1.1 2x0 Odd\r\n", 1},
                      HttpCase{"NotHttpAtAll", "SSH-2.0-OpenSSH_9.2\r\n", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpRequest, IsTheFixedThirtyFourBytes) {
    EXPECT_EQ(kHttpRequest.size(), 34u);
    EXPECT_EQ(kHttpRequest, "GET / HTTP/1.1\r\nhost: 10.0.2.2\r\n\r\n");
}

TEST(OracleVersionRequest, HeaderAndConnectDataAreInPlace) {
    const auto& p = kOracleVersionRequest;
    ASSERT_EQ(p.size(), 90u);
    EXPECT_EQ((p[0] << 8) | p[1], 90);
    EXPECT_EQ(p[4], 1);                      // connect
    EXPECT_EQ((p[8] << 8) | p[9], 310);      // version
    EXPECT_EQ((p[10] << 8) | p[11], 300);    // lowest compatible version
    EXPECT_EQ((p[14] << 8) | p[15], 2048);   // SDU size
    EXPECT_EQ((p[16] << 8) | p[17], 32767);  // TDU size
    EXPECT_EQ((p[24] << 8) | p[25], 32);     // connect data length
    EXPECT_EQ((p[26] << 8) | p[27], 58);     // connect data offset
    for (int i = 28; i < 58; ++i) {
        const int want = i == 44 ? 0x34 : i == 45 ? 0xE6 : i == 49 ? 0x01 : 0;
        EXPECT_EQ(p[i], want) << "byte " << i;
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.data()) + 58, 32),
              "(CONNECT_DATA=(COMMAND=VERSION))");
}

TEST(DnsQuery, AsksForTheRootNsWithoutRecursionFramedForTcp) {
    const std::string q = BuildDnsQuery(0xBEEF);
    ASSERT_EQ(q.size(), 19u);
    EXPECT_EQ(q.substr(0, 2), std::string("\x00\x11", 2));
    EXPECT_EQ(q.substr(2, 2), "\xBE\xEF");
    EXPECT_EQ(static_cast<unsigned char>(q[4]) & 0x01, 0);  // recursion not desired
    EXPECT_EQ(q.substr(4), std::string("\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x01", 15));
}

// A reply built from the query: the same id and question, the QR bit set,
// plus the given records.
std::string Reply(std::uint16_t id, unsigned flagsHigh, int answers, const std::string& records) {
    std::string m = BuildDnsQuery(id).substr(2);
    m[2] = static_cast<char>(flagsHigh);
    m[7] = static_cast<char>(answers);
    return m + records;
}

TEST(DnsReply, WellFormedRepliesWithTheQueryIdAreAccepted) {
    EXPECT_TRUE(DnsReplyWellFormed(Reply(7, 0x80, 0, ""), 7));
    EXPECT_TRUE(DnsReplyWellFormed(Reply(7, 0x80 | 0x04, 0, ""), 7));  // authoritative
    // REFUSED is still an answer from a working server.
    std::string refused = Reply(7, 0x80, 0, "");
    refused[3] = 5;
    EXPECT_TRUE(DnsReplyWellFormed(refused, 7));
    // One NS record: compressed owner name, type, class, TTL, data length 4, data.
    const std::string ns("\xC0\x0C\x00\x02\x00\x01\x00\x00\x0E\x10\x00\x04\x01\x61\x00\x00", 16);
    EXPECT_TRUE(DnsReplyWellFormed(Reply(7, 0x80, 1, ns), 7));
}

TEST(DnsReply, MalformedOrForeignRepliesAreRejected) {
    EXPECT_FALSE(DnsReplyWellFormed(Reply(7, 0x80, 0, ""), 8));           // another id
    EXPECT_FALSE(DnsReplyWellFormed(Reply(7, 0x00, 0, ""), 7));           // a query, not a reply
    EXPECT_FALSE(DnsReplyWellFormed(Reply(7, 0x80 | 0x28, 0, ""), 7));    // opcode 5
    EXPECT_FALSE(DnsReplyWellFormed(Reply(7, 0x80, 0, "").substr(0, 11), 7));  // short header
    EXPECT_FALSE(DnsReplyWellFormed(Reply(7, 0x80, 0, "").substr(0, 14), 7));  // question cut
    EXPECT_FALSE(DnsReplyWellFormed(Reply(7, 0x80, 1, ""), 7));           // promised record missing
    const std::string longData("\xC0\x0C\x00\x02\x00\x01\x00\x00\x0E\x10\x00\x40\x01\x61", 14);
    EXPECT_FALSE(DnsReplyWellFormed(Reply(7, 0x80, 1, longData), 7));     // data past the end
    const std::string badLabel("\x80\x00\x02\x00\x01\x00\x00\x0E\x10\x00\x00", 11);
    EXPECT_FALSE(DnsReplyWellFormed(Reply(7, 0x80, 1, badLabel), 7));     // reserved label type
}

}  // namespace
