// The update commands without a window: the version check and the installer
// download against a real nginx serving a local web site over http and https
// (test certificate authority), and scripted servers for broken transfers.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "LocalWebSite.h"
#include "console/update/UpdateCommands.h"
#include "tests/net/LoopbackPeer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

using Outcome = UpdateCommands::DownloadResult::Outcome;
using CheckOutcome = UpdateCommands::CheckResult::Outcome;

// Reads the whole file as bytes; a missing file gives an empty string.
std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Checks only the owner's execute bit; false when stat fails.
bool IsExecutable(const fs::path& file) {
    struct stat s {};
    return ::stat(file.c_str(), &s) == 0 && (s.st_mode & S_IXUSR) != 0;
}

// Each row gives the text and what parsing must return. The version is reported even when the size
// is bad, e.g. "2.03 -5" gives "2.03" with size 0, and 5000000000 checks a size beyond 32 bits.
TEST(VersionFile, IsReadLenientlyOrReportedClearly) {
    struct Case {
        const char* Text;
        CheckOutcome Result;
        const char* Version;
        std::int64_t Size;
    };
    const Case cases[] = {
        {"2.03 1048576", CheckOutcome::Offered, "2.03", 1048576},
        {"2.03 1048576\r\n", CheckOutcome::Offered, "2.03", 1048576},
        {"2.03 1048576\n", CheckOutcome::Offered, "2.03", 1048576},
        {"2.01 5000000000", CheckOutcome::Offered, "2.01", 5000000000},
        {"2.03 10485x6", CheckOutcome::BadVersionFile, "2.03", 0},
        {"2.03 -5", CheckOutcome::BadVersionFile, "2.03", 0},
        {"2.03", CheckOutcome::BadVersionFile, "2.03", 0},
        {"", CheckOutcome::BadVersionFile, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.Text)));
        const auto r = UpdateCommands::ParseVersionFile(c.Text);
        EXPECT_EQ(r.Result, c.Result);
        EXPECT_EQ(r.Version, c.Version);
        EXPECT_EQ(r.Size, c.Size);
        if (c.Result == CheckOutcome::BadVersionFile) {
            EXPECT_NE(r.Message.find("is not a whole number"), std::string::npos) << r.Message;
        } else {
            EXPECT_EQ(r.Message, "");
        }
    }
}

// 333 of 1000 is 33.3% and shows 33, 335 is 33.5% and shows 34; a count past the length stops at
// 100%, and a length of 0 switches to kilobytes, 4096 showing as "4 KB".
TEST(VersionFile, ProgressCaptionRoundsToTheNearestPercent) {
    EXPECT_EQ(UpdateCommands::ProgressCaption(0, 1000), "Updated 0%");
    EXPECT_EQ(UpdateCommands::ProgressCaption(250, 1000), "Updated 25%");
    EXPECT_EQ(UpdateCommands::ProgressCaption(333, 1000), "Updated 33%");
    EXPECT_EQ(UpdateCommands::ProgressCaption(335, 1000), "Updated 34%");
    EXPECT_EQ(UpdateCommands::ProgressCaption(1500, 1000), "Updated 100%");
    EXPECT_EQ(UpdateCommands::ProgressCaption(4096, 0), "Updated 4 KB");
}

// The certificates and one nginx site are shared by the whole suite; each test gets its own
// console folder and cache folder.
class UpdateCommandsTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_scratch = std::make_unique<ScratchFolder>();
        s_certificates = std::make_unique<TestCertificates>(s_scratch->Path() / "certificates");
        // Without certificates no site is made; SetUp asserts Ok before Running, so s_site is
        // never read while null.
        if (!s_certificates->Ok()) return;
        // Listener 0 is plain http, 1 is https with the localhost certificate, and 2 is https with
        // the other.test certificate, which no local address matches.
        s_site = std::make_unique<LocalWebSite>(
            s_scratch->Path() / "site",
            std::vector<LocalWebSite::Listener>{
                {false, {}}, {true, s_certificates->Localhost()}, {true, s_certificates->OtherName()}});
        s_site->Put("version.txt", "2.03 1048576\n");
        // A 300 KiB installer from seed 7; the download tests compare against the same call.
        s_site->Put("orvane_setup.exe", SampleBytes(300 * 1024, 7));
    }
    static void TearDownTestSuite() {
        // The site goes first so nginx stops before the scratch folder holding its files is
        // removed.
        s_site.reset();
        s_certificates.reset();
        s_scratch.reset();
    }
    void SetUp() override {
        ASSERT_TRUE(s_certificates->Ok()) << s_certificates->Error();
        ASSERT_TRUE(s_site->Running()) << s_site->Error();
    }
    UpdateCommands Commands(const std::string& webSite) const {
        UpdateCommands commands(webSite, m_console.Path().string());
        // Points the commands at the test CA, so listener 1 is trusted and listener 2 fails only
        // on its name.
        commands.CAFile = s_certificates->CaFile();
        return commands;
    }
    fs::path DownloadFolder() const { return m_console.Path() / "Download"; }
    std::vector<std::string> Downloaded() const {
        std::vector<std::string> names;
        // Lists the names in the download folder, empty when it does not exist, so tests can check
        // that no partial file was left.
        if (fs::exists(DownloadFolder()))
            for (const auto& e : fs::directory_iterator(DownloadFolder())) names.push_back(e.path().filename());
        return names;
    }

    ScratchFolder m_console;  // the console's folder
    ScratchFolder m_cache;    // the user's cache folder, for as long as the test runs
    // Declared after m_cache so its path exists when the variable is set.
    ScopedEnv m_cacheEnv{"XDG_CACHE_HOME", m_cache.Path().string()};
    static inline std::unique_ptr<ScratchFolder> s_scratch;
    static inline std::unique_ptr<TestCertificates> s_certificates;
    static inline std::unique_ptr<LocalWebSite> s_site;
};

TEST_F(UpdateCommandsTest, VersionCheckOverHttpAndHttps) {
    // Address(0) is http, Address(1) is https against the test CA; both must read the same version
    // file.
    for (const std::string& site : {s_site->Address(0), s_site->Address(1)}) {
        SCOPED_TRACE(site);
        const auto r = Commands(site).CheckVersion();
        EXPECT_EQ(r.Result, CheckOutcome::Offered) << r.Message;
        EXPECT_EQ(r.Version, "2.03");
        EXPECT_EQ(r.Size, 1048576);
    }
}

TEST_F(UpdateCommandsTest, VersionCheckWithoutAnswerSaysWhyAndAnUntrustedSiteIsSaid) {
    // Three ways to fail: the path answers 404, nothing listens on the port, and the certificate's
    // name does not match.
    const auto missing = Commands(s_site->Address(0) + "/nothing-here").CheckVersion();
    EXPECT_EQ(missing.Result, CheckOutcome::NoAnswer);
    EXPECT_NE(missing.Message.find("/nothing-here/version.txt answered 404 Not Found"), std::string::npos)
        << missing.Message;
    const auto closed = Commands("http://127.0.0.1:" + std::to_string(ClosedLoopbackPort())).CheckVersion();
    EXPECT_EQ(closed.Result, CheckOutcome::NoAnswer);
    EXPECT_NE(closed.Message.find("could not be reached: the connection was refused"), std::string::npos)
        << closed.Message;

    const auto untrusted = Commands(s_site->Address(2)).CheckVersion();
    EXPECT_EQ(untrusted.Result, CheckOutcome::Untrusted);
    EXPECT_EQ(untrusted.Version, "");
    EXPECT_NE(untrusted.Message.find("not trusted"), std::string::npos) << untrusted.Message;
    EXPECT_NE(untrusted.Message.find("hostname mismatch"), std::string::npos) << untrusted.Message;
}

TEST_F(UpdateCommandsTest, DownloadsTheInstallerCompleteAndExecutable) {
    for (const std::string& site : {s_site->Address(0), s_site->Address(1)}) {
        SCOPED_TRACE(site);
        auto commands = Commands(site);
        std::vector<std::int64_t> progress;
        // Each progress report must carry the full length and come while the commands still report
        // Running; after return Running must be false.
        const auto r = commands.DownloadInstaller(
            [&](std::int64_t received, std::int64_t length) {
                progress.push_back(received);
                EXPECT_EQ(length, 300 * 1024);
                EXPECT_TRUE(commands.Running());
            },
            {});
        ASSERT_EQ(r.Result, Outcome::Downloaded) << r.Message;
        EXPECT_EQ(r.Attempts, 1);
        EXPECT_EQ(fs::path(r.InstallerPath), DownloadFolder() / "orvane_setup.exe");
        EXPECT_EQ(ReadFile(r.InstallerPath), SampleBytes(300 * 1024, 7));
        EXPECT_TRUE(IsExecutable(r.InstallerPath));
        // Exactly one file: no partial file remains beside the installer.
        EXPECT_EQ(Downloaded(), std::vector<std::string>{"orvane_setup.exe"});
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), 300 * 1024);
        EXPECT_FALSE(commands.Running());
    }
}

TEST_F(UpdateCommandsTest, ThreeFailedAttemptsLeaveNothingBehind) {
    // Counts are taken as a difference, because the shared site's log keeps earlier tests'
    // requests.
    const int before = s_site->Requests("/missing/orvane_setup.exe");
    const auto r = Commands(s_site->Address(0) + "/missing").DownloadInstaller({}, {});
    EXPECT_EQ(r.Result, Outcome::Failed);
    EXPECT_EQ(r.Message, "Error in downloading proccess");
    EXPECT_EQ(r.Attempts, 3);
    // nginx writes its log line after the answer: wait for the third.
    EXPECT_TRUE(WaitUntil([&] { return s_site->Requests("/missing/orvane_setup.exe") - before >= 3; },
                          std::chrono::seconds(5)));
    EXPECT_EQ(s_site->Requests("/missing/orvane_setup.exe") - before, 3);
    EXPECT_TRUE(Downloaded().empty());
}

TEST_F(UpdateCommandsTest, ABrokenTransferNeverReplacesTheInstallerOnDisk) {
    // An earlier complete download stays as it was; the broken one leaves no file.
    fs::create_directory(DownloadFolder());
    std::ofstream(DownloadFolder() / "orvane_setup.exe") << "earlier installer";
    // One connection closes early; the next attempts meet silence (nobody accepts them).
    LoopbackPeer peer({ReadLine(), Send("HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(100, 'x')),
                       CloseConnection()});
    auto commands = Commands("http://127.0.0.1:" + std::to_string(peer.Port()));
    // A short TimeOut keeps the two unanswered attempts from slowing the test.
    commands.TimeOut = 300;
    const auto r = commands.DownloadInstaller({}, {});
    EXPECT_EQ(r.Result, Outcome::Failed);
    EXPECT_EQ(r.Attempts, 3);
    EXPECT_EQ(ReadFile(DownloadFolder() / "orvane_setup.exe"), "earlier installer");
    EXPECT_EQ(Downloaded(), std::vector<std::string>{"orvane_setup.exe"});
}

TEST_F(UpdateCommandsTest, CancelEndsTheDownloadWithoutAFile) {
    LoopbackPeer peer({ReadLine(), Send("HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(250, 'x'))});
    auto commands = Commands("http://127.0.0.1:" + std::to_string(peer.Port()));
    // Cancelling from the first progress report stops the download after part of its 1000 bytes.
    const auto r = commands.DownloadInstaller([&](std::int64_t, std::int64_t) { commands.Cancel(); }, {});
    EXPECT_EQ(r.Result, Outcome::Cancelled);
    EXPECT_EQ(r.Attempts, 1);
    EXPECT_EQ(r.Message, "");
    EXPECT_TRUE(Downloaded().empty());
}

TEST_F(UpdateCommandsTest, AnUntrustedSiteIsRefusedAtOnceAndNothingIsStored) {
    const int before = s_site->Requests("/orvane_setup.exe");
    // The certificate fails during the handshake, so the commands stop after one attempt and nginx
    // logs no request.
    const auto r = Commands(s_site->Address(2)).DownloadInstaller({}, {});
    EXPECT_EQ(r.Result, Outcome::Untrusted);
    EXPECT_EQ(r.Attempts, 1);
    EXPECT_NE(r.Message.find("could not be verified"), std::string::npos) << r.Message;
    EXPECT_EQ(s_site->Requests("/orvane_setup.exe"), before);  // no request ever reached it
    EXPECT_TRUE(Downloaded().empty());
}

// The version file offers 1,000,000 bytes. A truncated installer (a tenth of
// it) is never stored, however the transfer ended, and every attempt is made;
// the whole installer is stored however it was announced.
TEST_F(UpdateCommandsTest, OnlyACompleteInstallerIsStored) {
    using Ending = ScriptedWebServer::Ending;
    // The tenth is the first 100000 bytes of the full installer.
    const std::string installer = SampleBytes(1000000, 11);
    const std::string tenth = installer.substr(0, 100000);
    const std::string noLength = "HTTP/1.0 200 OK\r\n\r\n";
    const std::string fullLength = "HTTP/1.0 200 OK\r\nContent-Length: 1000000\r\n\r\n";
    struct Case {
        const char* Name;
        bool Tls;
        ScriptedWebServer::Answer Answer;
        bool Stored;
    };
    const Case cases[] = {
        {"no length, orderly close", false, {noLength, tenth, Ending::Close}, false},
        {"no length, https with close_notify", true, {noLength, tenth, Ending::Close}, false},
        {"no length, reset", false, {noLength, tenth, Ending::Reset}, false},
        {"no length, https closed without close_notify", true, {noLength, tenth, Ending::CloseWithoutCloseNotify},
         false},
        {"length not reached", false, {fullLength, tenth, Ending::Close}, false},
        {"whole, no length, orderly close", false, {noLength, installer, Ending::Close}, true},
        {"whole, no length, https with close_notify", true, {noLength, installer, Ending::Close}, true},
        {"whole, with its length, https without close_notify", true,
         {fullLength, installer, Ending::CloseWithoutCloseNotify}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::error_code ec;
        // Each case starts without a download folder, so a file left by an earlier case cannot
        // pass as stored.
        fs::remove_all(DownloadFolder(), ec);
        // A new server per case makes its request count start at zero.
        ScriptedWebServer server({{"/orvane_setup.exe", c.Answer}},
                                 c.Tls ? std::optional(s_certificates->Localhost()) : std::nullopt);
        ASSERT_TRUE(server.Running()) << server.Error();
        auto commands = Commands(server.Address());
        // Lets the commands tell that a body without Content-Length is short: 100000 of 1000000
        // bytes.
        commands.OfferedSize = 1000000;
        commands.TimeOut = 5000;
        const auto r = commands.DownloadInstaller({}, {});
        if (c.Stored) {
            ASSERT_EQ(r.Result, Outcome::Downloaded) << r.Message;
            EXPECT_EQ(r.Attempts, 1);
            EXPECT_EQ(ReadFile(DownloadFolder() / "orvane_setup.exe"), installer);
            EXPECT_EQ(Downloaded(), std::vector<std::string>{"orvane_setup.exe"});
        } else {
            EXPECT_EQ(r.Result, Outcome::Failed);
            EXPECT_EQ(r.Message, "Error in downloading proccess");
            EXPECT_EQ(r.Attempts, 3);
            // Every failing case is retried until three requests have reached the server.
            EXPECT_EQ(server.Requests("/orvane_setup.exe"), 3);
            EXPECT_EQ(r.InstallerPath, "");
            EXPECT_TRUE(Downloaded().empty());
        }
    }
}

// Where "Download/" cannot be made below the console's folder (here a file has
// the name), the installer goes to the user's cache folder, made private.
TEST_F(UpdateCommandsTest, WithoutRoomBesideTheConsoleTheInstallerGoesToTheUserCache) {
    // A file takes the name of the download folder, so it cannot be made beside the console.
    std::ofstream(DownloadFolder()) << "a file, not a folder";
    const fs::path cache = m_cache.Path() / "orvane" / "Download";
    auto commands = Commands(s_site->Address(0));
    const auto r = commands.DownloadInstaller({}, {});
    ASSERT_EQ(r.Result, Outcome::Downloaded) << r.Message;
    EXPECT_EQ(fs::path(r.InstallerPath), cache / "orvane_setup.exe");
    EXPECT_EQ(ReadFile(r.InstallerPath), SampleBytes(300 * 1024, 7));
    EXPECT_TRUE(IsExecutable(r.InstallerPath));
    EXPECT_FALSE(fs::exists(cache / "orvane_setup.exe.part"));
    // Both the folder and its parent must be private to the owner.
    for (const fs::path& made : {cache, cache.parent_path()})
        EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all) << made;
    EXPECT_EQ(ReadFile(DownloadFolder()), "a file, not a folder");
}

// The user's folder follows the XDG rules: an empty or relative
// XDG_CACHE_HOME is ignored.
TEST(UpdateDownloadFolder, UserFolderFollowsTheXdgCacheRules) {
    struct Case {
        std::optional<std::string> Cache;
        const char* Expected;
    };
    // Only an absolute XDG_CACHE_HOME is used; unset, empty and relative values fall back to
    // HOME/.cache.
    const Case cases[] = {
        {"/var/cache/u1", "/var/cache/u1/orvane/Download"},
        {std::nullopt, "/home/u1/.cache/orvane/Download"},
        {"", "/home/u1/.cache/orvane/Download"},
        {"cache", "/home/u1/.cache/orvane/Download"},
    };
    // A fixed HOME makes the fallback path predictable.
    const ScopedEnv home("HOME", "/home/u1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Cache.value_or("(unset)"));
        const ScopedEnv cache("XDG_CACHE_HOME", c.Cache);
        EXPECT_EQ(UpdateCommands::UserDownloadFolder(), c.Expected);
    }
}

// Neither beside the console nor in the user's cache: the download is not
// tried and the message names the folder that could not be made.
TEST_F(UpdateCommandsTest, ADownloadFolderThatCannotBeMadeIsSaid) {
    // A file where the cache folder's parent should be blocks the user cache too.
    std::ofstream(m_cache.Path() / "orvane") << "a file, not a folder";
    const int before = s_site->Requests("/orvane_setup.exe");
    // A console folder that does not exist gives no room beside the console.
    UpdateCommands commands(s_site->Address(0), (m_console.Path() / "no" / "such").string());
    const auto r = commands.DownloadInstaller({}, {});
    EXPECT_EQ(r.Result, Outcome::FileError);
    EXPECT_NE(r.Message.find("Cannot create the download folder " + (m_cache.Path() / "orvane" / "Download").string()),
              std::string::npos)
        << r.Message;
    // The download is never tried: zero attempts and no request reaches the site.
    EXPECT_EQ(r.Attempts, 0);
    EXPECT_EQ(s_site->Requests("/orvane_setup.exe"), before);
}

}  // namespace
