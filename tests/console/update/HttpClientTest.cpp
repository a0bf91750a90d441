// THTTPClient against scripted servers on loopback (the malformed and slow
// cases), a real nginx over http, and nginx over https with a test certificate
// authority.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

#include <chrono>
#include <sstream>

#include "LocalWebSite.h"
#include "console/update/HttpClient.h"
#include "console/update/UpdateCommands.h"
#include "tests/net/LoopbackPeer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchFolder.h"

namespace {

using Clock = std::chrono::steady_clock;

// TimeOut is in milliseconds, as the stop test compares it. A short value keeps the silent-server
// case quick.
constexpr int kShortTimeOutMs = 300;

// Script is what the peer does after reading the request. Done is Get's result, Error is
// ErrorCode, Status is the expected HTTP status when there is no error, and Body is what reaches
// BodyStream. ContentLength is -1 when no usable length is announced and is checked only without
// an error.
struct ScriptCase {
    const char* Name;
    std::vector<PeerStep> Script;
    bool Done;
    int Error;
    int Status;
    std::string Body;
    std::int64_t ContentLength;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.Name; }

class ScriptedResponse : public testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptedResponse, GivesResultErrorStatusAndBody) {
    const ScriptCase& c = GetParam();
    // The peer reads the whole request first: a socket closed with unread
    // bytes is reset, not closed in order.
    THTTPClient client;
    // A placeholder address only yields the request text. The peer's port later changes only the
    // port, not the number of request lines, since the Host line carries no port.
    ASSERT_TRUE(client.SetURL("http://127.0.0.1:1/version.txt"));
    const std::string request = client.RequestText();
    // One ReadLine per newline in the request. For the seven-line request shown in the next test,
    // including its blank line, that is 7 ReadLine steps before the case's own script.
    std::vector<PeerStep> script(static_cast<size_t>(std::count(request.begin(), request.end(), '\n')), ReadLine());
    script.insert(script.end(), c.Script.begin(), c.Script.end());
    LoopbackPeer peer(script);
    ASSERT_TRUE(client.SetURL("http://127.0.0.1:" + std::to_string(peer.Port()) + "/version.txt"));
    client.TimeOut = kShortTimeOutMs;
    std::ostringstream body;
    // Get needs a body stream; without one it fails with kErrorNoStream, as tested below.
    client.BodyStream = &body;

    EXPECT_EQ(client.Get(), c.Done);
    EXPECT_EQ(client.ErrorCode(), c.Error);
    // When there is an error, StatusCode reports the error code instead of an HTTP status.
    EXPECT_EQ(client.StatusCode(), c.Error != 0 ? c.Error : c.Status);
    EXPECT_EQ(body.str(), c.Body);
    if (c.Error == 0) {
        EXPECT_EQ(client.ContentLength(), c.ContentLength);
    }
}

const std::string kOk = "HTTP/1.0 200 OK\r\n";

// Per the expected values: statuses other than 2xx return false with no error and write no body,
// even when a body and length are sent. An unreadable status gives -1. A server that ends the
// connection early, or headers that never end, give kErrorClosed.
INSTANTIATE_TEST_SUITE_P(
    Responses, ScriptedResponse,
    testing::Values(
        // Complete by its length although the server keeps the connection open.
        ScriptCase{"LengthInSmallLetters", {Send(kOk + "content-length: 5\r\n\r\nhello")}, true, 0, 200, "hello", 5},
        ScriptCase{"LengthInCapitals", {Send(kOk + "CONTENT-LENGTH:   3  \r\n\r\nabc")}, true, 0, 200, "abc", 3},
        ScriptCase{"HeadersEndWithLfLf", {Send("HTTP/1.0 200 OK\nContent-Length: 3\n\nabc")}, true, 0, 200, "abc", 3},
        ScriptCase{"HeadersEndAcrossReads",
                   {Send(kOk + "Content-Length: 4\r\n\r"), Pause(50), Send("\nbody")},
                   true, 0, 200, "body", 4},
        ScriptCase{"NoLengthReadsToClose",
                   {Send(kOk + "\r\npart one, "), Pause(100), Send("part two"), CloseConnection()},
                   true, 0, 200, "part one, part two", -1},
        ScriptCase{"LengthNotANumberReadsToClose",
                   {Send(kOk + "Content-Length: 12abc\r\n\r\nall of it"), CloseConnection()},
                   true, 0, 200, "all of it", -1},
        ScriptCase{"ZeroLengthCompleteAtOnce", {Send(kOk + "Content-Length: 0\r\n\r\n")}, true, 0, 200, "", 0},
        ScriptCase{"BytesPastTheLengthDropped", {Send(kOk + "Content-Length: 3\r\n\r\nabcdef")}, true, 0, 200, "abc", 3},
        ScriptCase{"PartialContentAccepted",
                   {Send("HTTP/1.1 206 Partial Content\r\nContent-Length: 2\r\n\r\nok")},
                   true, 0, 206, "ok", 2},
        ScriptCase{"RedirectNotFollowed",
                   {Send("HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:1/x\r\nContent-Length: 0\r\n\r\n")},
                   false, 0, 302, "", 0},
        ScriptCase{"NotFound", {Send("HTTP/1.0 404 Not Found\r\nContent-Length: 3\r\n\r\nno!")}, false, 0, 404, "", 3},
        ScriptCase{"StatusNotANumber", {Send("HTTP/1.0 2xx OK\r\n\r\nbody"), CloseConnection()}, false, 0, -1, "", -1},
        ScriptCase{"ClosesBeforeTheLength",
                   {Send(kOk + "Content-Length: 10\r\n\r\nabc"), CloseConnection()},
                   false, THTTPClient::kErrorClosed, 0, "abc", 10},
        ScriptCase{"ClosesBeforeTheHeadersEnd",
                   {Send(kOk + "Content-Le"), CloseConnection()},
                   false, THTTPClient::kErrorClosed, 0, "", -1},
        ScriptCase{"EndlessHeaders",
                   {Send(kOk + "X-Filler: " + std::string(300 * 1024, 'a'))},
                   false, THTTPClient::kErrorClosed, 0, "", -1},
        // The one time-out case of the body: silence after part of it.
        ScriptCase{"SilentPastTheTimeOut",
                   {Send(kOk + "Content-Length: 10\r\n\r\nabc")},
                   false, THTTPClient::kErrorTimeOut, 0, "abc", 10}),
    [](const testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.Name); });

// The space in the path is sent as %20. A range from byte 0 is always requested, and Host carries
// no port. OnRequest gets exactly the text that is sent.
TEST(HttpClient, SendsTheRequestWithTheRangeFromByteZero) {
    LoopbackPeer peer({ReadLine(), Send(kOk + "Content-Length: 2\r\n\r\nok")});
    THTTPClient client;
    ASSERT_TRUE(client.SetURL("127.0.0.1:" + std::to_string(peer.Port()) + "/dir/a b.txt"));
    std::ostringstream body;
    client.BodyStream = &body;
    std::string announced;
    client.OnRequest = [&](THTTPClient&, const std::string& request) { announced = request; };

    ASSERT_TRUE(client.Get());
    const std::string expected =
        "GET /dir/a%20b.txt HTTP/1.0\r\n"
        "User-Agent: Mozilla/4.0 (compatible; MSIE 5.0; Windows 98)\r\n"
        "Accept: */*\r\n"
        "Accept-Language: ru\r\n"
        "Range: bytes=0-\r\n"
        "Host: 127.0.0.1\r\n"
        "\r\n";
    EXPECT_EQ(announced, expected);
    // The peer reads on its own thread, so the test waits until the whole request has arrived.
    ASSERT_TRUE(WaitUntil([&] { return peer.Received().size() >= expected.size(); }, std::chrono::seconds(5)));
    EXPECT_EQ(peer.Received(), expected);
}

// Through a proxy, the request line carries the full address with its port, and Host carries the
// name alone. The Proxy-Authorization line is built from the proxy settings.
TEST(HttpClient, ThroughAProxySendsTheFullAddressAndBasicAuthorization) {
    LoopbackPeer proxy({ReadLine(), Send(kOk + "Content-Length: 2\r\n\r\nok")});
    THTTPClient client;
    ASSERT_TRUE(client.SetURL("http://example.test:8080/x"));
    client.UseProxy = true;
    client.Proxy = {"127.0.0.1", proxy.Port(), true, "user", "pass"};
    client.Cookie = "a=1";
    client.Referer = "http://example.test/";
    client.RangeStart = 7;
    std::ostringstream body;
    client.BodyStream = &body;
    std::vector<std::int64_t> received;
    // Records the received byte count of each progress report; the two-byte body yields a single
    // report.
    client.OnProgress = [&](THTTPClient&, std::int64_t r, int, std::int64_t, std::int64_t) { received.push_back(r); };

    ASSERT_TRUE(client.Get());
    EXPECT_EQ(client.RequestText(),
              "GET http://example.test:8080/x HTTP/1.0\r\n"
              "User-Agent: Mozilla/4.0 (compatible; MSIE 5.0; Windows 98)\r\n"
              "Cookie: a=1\r\n"
              "Accept: */*\r\n"
              "Accept-Language: ru\r\n"
              "Range: bytes=0-\r\n"
              "Referer: http://example.test/\r\n"
              "Host: example.test\r\n"
              "Proxy-Authorization: Basic dXNlcjpwYXNz\r\n"
              "\r\n");
    // The server sent the whole body (200, not 206): the range start fell back to 0.
    EXPECT_EQ(client.RangeStart, 0);
    EXPECT_EQ(received, std::vector<std::int64_t>{2});
    EXPECT_TRUE(WaitUntil([&] { return proxy.Received().find("\r\n\r\n") != std::string::npos; },
                          std::chrono::seconds(5)));
    EXPECT_NE(proxy.Received().find("Range: bytes=7-\r\n"), std::string::npos);
}

struct UrlCase {
    const char* Address;
    bool Accepted;
    std::string Host;
    int Port;
    std::string Path;
    bool Tls;
};

// The scheme is matched in any case, and the host keeps its case. Ports default to 80 or 443, and
// a backslash path is kept as written. A port that is not a number, empty or above 65535 is
// rejected, and Host, Port and Path then keep their earlier values.
TEST(HttpClient, SetUrlSplitsHostPortAndPath) {
    const UrlCase cases[] = {
        {"http://site.test/version.txt", true, "site.test", 80, "/version.txt", false},
        {"HTTP://Site.Test:8080", true, "Site.Test", 8080, "/", false},
        {"site.test\\dir\\f.txt", true, "site.test", 80, "\\dir\\f.txt", false},
        {"https://site.test/v", true, "site.test", 443, "/v", true},
        {"HTTPS://site.test:8443/", true, "site.test", 8443, "/", true},
        {"site.test:abc/x", false, "before", 1, "/before", false},
        {"site.test:/x", false, "before", 1, "/before", false},
        {"site.test:99999/x", false, "before", 1, "/before", false},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.Address);
        THTTPClient client;
        client.Host = "before";
        client.Port = 1;
        client.Path = "/before";
        EXPECT_EQ(client.SetURL(c.Address), c.Accepted);
        EXPECT_EQ(client.Host, c.Host);
        EXPECT_EQ(client.Port, c.Port);
        EXPECT_EQ(client.Path, c.Path);
        EXPECT_EQ(client.UseTls(), c.Tls);
    }
}

// Header lines are kept verbatim, leading spaces included. FindHeader returns the index of the
// matching line regardless of case, for example 2 for "  content-length: 2". The status line at
// index 0 never matches.
TEST(HttpClient, HeadersAreKeptAndFoundWhateverTheirCase) {
    LoopbackPeer peer({ReadLine(), Send("HTTP/1.0 200 OK\r\nServer: scripted\r\n  content-length: 2\r\n\r\nok")});
    THTTPClient client;
    ASSERT_TRUE(client.SetURL("http://127.0.0.1:" + std::to_string(peer.Port()) + "/"));
    std::ostringstream body;
    client.BodyStream = &body;
    ASSERT_TRUE(client.Get());
    EXPECT_EQ(client.ResponseHeaders(),
              (std::vector<std::string>{"HTTP/1.0 200 OK", "Server: scripted", "  content-length: 2"}));
    EXPECT_EQ(client.FindHeader("CONTENT-LENGTH:"), 2);
    EXPECT_EQ(client.FindHeader("server"), 1);
    EXPECT_EQ(client.FindHeader("HTTP/1.0"), -1);  // the status line is no header
    EXPECT_EQ(client.ContentLength(), 2);
}

// The pause makes the body arrive in two reads. The first report is 100 of 400 bytes, which reads
// as 25%; the last is 400, which reads as 100%.
TEST(HttpClient, ProgressAtAQuarterReadsUpdated25Percent) {
    LoopbackPeer peer({ReadLine(), Send(kOk + "Content-Length: 400\r\n\r\n" + std::string(100, 'a')), Pause(150),
                       Send(std::string(300, 'b'))});
    THTTPClient client;
    ASSERT_TRUE(client.SetURL("http://127.0.0.1:" + std::to_string(peer.Port()) + "/orvane_setup.exe"));
    std::ostringstream body;
    client.BodyStream = &body;
    struct Report {
        std::int64_t Received, Length;
        int Block;
    };
    std::vector<Report> reports;
    client.OnProgress = [&](THTTPClient&, std::int64_t received, int block, std::int64_t length, std::int64_t) {
        reports.push_back({received, length, block});
    };
    ASSERT_TRUE(client.Get());
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.front().Received, 100);
    EXPECT_EQ(reports.front().Block, 100);
    EXPECT_EQ(reports.front().Length, 400);
    EXPECT_EQ(UpdateCommands::ProgressCaption(reports.front().Received, 400), "Updated 25%");
    EXPECT_EQ(reports.back().Received, 400);
    EXPECT_EQ(UpdateCommands::ProgressCaption(reports.back().Received, 400), "Updated 100%");
}

// The stop flag raised on the second wait ends Get with kErrorStopped well before the default
// time-out.
TEST(HttpClient, StopFlagRaisedWhileWaitingEndsTheTransfer) {
    LoopbackPeer peer({ReadLine(), Send(kOk + "Content-Length: 10\r\n\r\nabc")});
    THTTPClient client;
    ASSERT_TRUE(client.SetURL("http://127.0.0.1:" + std::to_string(peer.Port()) + "/"));
    std::ostringstream body;
    client.BodyStream = &body;
    int waits = 0;
    client.OnWait = [&](THTTPClient& c) {
        if (++waits == 2) c.Connection().Stop = true;
    };
    const auto start = Clock::now();
    EXPECT_FALSE(client.Get());
    EXPECT_EQ(client.ErrorCode(), THTTPClient::kErrorStopped);
    EXPECT_TRUE(client.Stopped());
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(client.TimeOut));
}

// A reachable server still fails without a body stream. A closed port fails with kErrorConnect,
// which StatusCode reports as well.
TEST(HttpClient, MissingBodyStreamAndRefusedConnection) {
    {
        LoopbackPeer peer({ReadLine(), Send(kOk + "Content-Length: 2\r\n\r\nok")});
        THTTPClient client;
        ASSERT_TRUE(client.SetURL("http://127.0.0.1:" + std::to_string(peer.Port()) + "/"));
        EXPECT_FALSE(client.Get());
        EXPECT_EQ(client.ErrorCode(), THTTPClient::kErrorNoStream);
    }
    THTTPClient client;
    ASSERT_TRUE(client.SetURL("http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/"));
    std::ostringstream body;
    client.BodyStream = &body;
    EXPECT_FALSE(client.Get());
    EXPECT_EQ(client.ErrorCode(), THTTPClient::kErrorConnect);
    EXPECT_EQ(client.StatusCode(), THTTPClient::kErrorConnect);
}

// The real servers: nginx over http and over https with the test authority.
class HttpClientServers : public testing::Test {
protected:
    // Runs once per suite. If the certificates fail, no site is made, and SetUp then fails each
    // test on the certificate check before it can reach the missing site.
    static void SetUpTestSuite() {
        s_scratch = std::make_unique<ScratchFolder>();
        s_certificates = std::make_unique<TestCertificates>(s_scratch->Path() / "certificates");
        if (!s_certificates->Ok()) return;
        // The listener order fixes the indexes used by Address and Port below: 0 plain, 1 the
        // localhost certificate, 2 the other name, 3 self-signed.
        s_site = std::make_unique<LocalWebSite>(s_scratch->Path() / "site",
                                                std::vector<LocalWebSite::Listener>{{false, {}},
                                                                                    {true, s_certificates->Localhost()},
                                                                                    {true, s_certificates->OtherName()},
                                                                                    {true, s_certificates->SelfSigned()}});
        // The 12-byte body behind the ContentLength of 12 expected below.
        s_site->Put("version.txt", "2.03 1048576");
    }
    // Torn down in reverse order, so the site stops before its certificates and folder go.
    static void TearDownTestSuite() {
        s_site.reset();
        s_certificates.reset();
        s_scratch.reset();
    }
    void SetUp() override {
        ASSERT_TRUE(s_certificates->Ok()) << s_certificates->Error();
        ASSERT_TRUE(s_site->Running()) << s_site->Error();
    }
    static inline std::unique_ptr<ScratchFolder> s_scratch;
    static inline std::unique_ptr<TestCertificates> s_certificates;
    static inline std::unique_ptr<LocalWebSite> s_site;
};

// The plain listener, plus the verified https listener reached both by name and by address.
TEST_F(HttpClientServers, FetchesFromNginxOverHttpAndVerifiedHttps) {
    for (const std::string& address : {s_site->Address(0), s_site->Address(1, "localhost"),
                                       s_site->Address(1, "127.0.0.1")}) {
        SCOPED_TRACE(address);
        THTTPClient client;
        ASSERT_TRUE(client.SetURL(address + "/version.txt"));
        client.CAFile = s_certificates->CaFile();
        std::ostringstream body;
        client.BodyStream = &body;
        EXPECT_TRUE(client.Get()) << client.StatusCode() << " " << client.TlsError();
        EXPECT_EQ(body.str(), "2.03 1048576");
        EXPECT_EQ(client.ContentLength(), 12);
        // nginx answers the range from byte 0 as partial content.
        EXPECT_EQ(client.StatusCode(), 206);
        EXPECT_TRUE(client.TlsError().empty());
    }
}

TEST_F(HttpClientServers, RefusesServersWhoseCertificateDoesNotVerify) {
    struct Case {
        const char* Name;
        std::string Address;
        std::string CaFile;
        const char* Reason;
    };
    // An empty CaFile leaves only the system's store, which lacks the test authority.
    const Case cases[] = {
        {"signed for another name", s_site->Address(2, "localhost"), s_certificates->CaFile(), "hostname mismatch"},
        {"signed by itself", s_site->Address(3, "localhost"), s_certificates->CaFile(), "self-signed"},
        {"test authority not in the system's store", s_site->Address(1, "localhost"), "", "local issuer"},
        {"signed for another address", s_site->Address(2, "127.0.0.1"), s_certificates->CaFile(), "IP address mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        THTTPClient client;
        ASSERT_TRUE(client.SetURL(c.Address + "/version.txt"));
        client.CAFile = c.CaFile;
        std::ostringstream body;
        client.BodyStream = &body;
        EXPECT_FALSE(client.Get());
        EXPECT_EQ(client.ErrorCode(), THTTPClient::kErrorTls);
        EXPECT_NE(client.TlsError().find("could not be verified"), std::string::npos) << client.TlsError();
        EXPECT_NE(client.TlsError().find(c.Reason), std::string::npos) << client.TlsError();
        // A refused handshake leaves no body and no response headers.
        EXPECT_EQ(body.str(), "");
        EXPECT_TRUE(client.ResponseHeaders().empty());
    }
}

TEST_F(HttpClientServers, HttpsToAPlainServerFailsTheHandshake) {
    THTTPClient client;
    ASSERT_TRUE(client.SetURL("https://127.0.0.1:" + std::to_string(s_site->Port(0)) + "/version.txt"));
    client.CAFile = s_certificates->CaFile();
    // Bounds the wait for a handshake that the plain server never completes.
    client.TimeOut = 2000;
    std::ostringstream body;
    client.BodyStream = &body;
    EXPECT_FALSE(client.Get());
    EXPECT_EQ(client.ErrorCode(), THTTPClient::kErrorTls);
    EXPECT_NE(client.TlsError().find("handshake"), std::string::npos) << client.TlsError();
}

// How a body ends: without a length only an orderly end of the connection ends
// it (over https the server's close_notify); a reset, or an https connection
// closed without close_notify, is a broken transfer; an announced length must
// be reached.
TEST_F(HttpClientServers, OnlyAnOrderlyEndCompletesABody) {
    using Ending = ScriptedWebServer::Ending;
    // The 100000-byte body is a tenth of the 1000000 bytes that fullLength announces, so an
    // orderly end with that length still counts as closed early.
    const std::string body(100000, 'b');
    const std::string noLength = kOk + "\r\n";
    const std::string fullLength = kOk + "Content-Length: 1000000\r\n\r\n";
    struct Case {
        const char* Name;
        bool Tls;
        std::string Head;
        Ending End;
        bool Done;
        int Error;
    };
    const Case cases[] = {
        {"no length, orderly close", false, noLength, Ending::Close, true, 0},
        {"no length, https with close_notify", true, noLength, Ending::Close, true, 0},
        {"no length, reset", false, noLength, Ending::Reset, false, THTTPClient::kErrorBroken},
        {"no length, https reset", true, noLength, Ending::Reset, false, THTTPClient::kErrorBroken},
        {"no length, https closed without close_notify", true, noLength, Ending::CloseWithoutCloseNotify, false,
         THTTPClient::kErrorBroken},
        {"a tenth of the length, orderly close", false, fullLength, Ending::Close, false, THTTPClient::kErrorClosed},
        {"a tenth of the length, https with close_notify", true, fullLength, Ending::Close, false,
         THTTPClient::kErrorClosed},
        {"a tenth of the length, reset", false, fullLength, Ending::Reset, false, THTTPClient::kErrorBroken},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Serves the one path with the case's head, body and ending, over TLS with the localhost
        // certificate when the case asks for it.
        ScriptedWebServer server({{"/orvane_setup.exe", {c.Head, body, c.End}}},
                                 c.Tls ? std::optional(s_certificates->Localhost()) : std::nullopt);
        ASSERT_TRUE(server.Running()) << server.Error();
        THTTPClient client;
        ASSERT_TRUE(client.SetURL(server.Address() + "/orvane_setup.exe"));
        client.CAFile = s_certificates->CaFile();
        client.TimeOut = 5000;
        std::ostringstream received;
        client.BodyStream = &received;
        EXPECT_EQ(client.Get(), c.Done);
        EXPECT_EQ(client.ErrorCode(), c.Error) << client.TlsError();
        // Exactly one request per case: a failed transfer is not retried.
        EXPECT_EQ(server.Requests("/orvane_setup.exe"), 1);
        if (c.Done) {
            EXPECT_EQ(received.str(), body);
        } else {
            // A failed transfer may deliver at most a prefix of the body.
            EXPECT_LE(received.str().size(), body.size());
        }
        // A broken https transfer also leaves a TLS error text.
        if (c.Error == THTTPClient::kErrorBroken && c.Tls) {
            EXPECT_FALSE(client.TlsError().empty());
        }
    }
}

}  // namespace
