// The whole update as the administrator meets it, in a console process of its
// own: the main window checks the version, downloads the installer from a local
// web site (nginx, over http and over https with a test certificate authority
// that only the console process trusts, through SSL_CERT_FILE), starts it and
// the console ends. The installer is a script that leaves a marker. A server
// whose certificate does not verify gets nothing started and the console stays.
//
// This program is both the test and the console: run with --console it opens the
// real main window and clicks its buttons. The test copies it into a folder of
// its own first, because the installer goes to "Download/" below the folder of
// the console program; when that folder is read-only (a bind mount in a mount
// namespace of the console's own) it goes to the user's cache folder instead.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include "LocalWebSite.h"
#include "console/mainwindow/MainWindow.h"
#include "platform/Process.h"
#include "tests/console/ConsoleFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

// Exit code of the console when the update did not end it.
constexpr int kNotEnded = 4;

// --console <web site> <installed version>: the console's main window, the
// version check clicked, then the download. Prints what the Update page shows.
int RunConsoleWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    TScannerInfo info;
    if (!ReadInstallInfo(info)) return 2;
    info.WebSite = argv[2];
    info.Version = argv[3];
    TOptionInfo options;
    TJobsInfo job;
    TUpdateInfo update;
    TForm9 window(info, options, job, update);
    window.show();
    QTimer::singleShot(0, &window, [&] {
        window.findChild<QPushButton*>("cxButton1")->click();
        std::cout << "new version: " << window.findChild<QLabel*>("sStickyLabel19")->text().toStdString() << "\n"
                  << "update enabled: " << window.findChild<QPushButton*>("cxButton2")->isEnabled() << std::endl;
        // Called even when the check left the button disabled, to show what a
        // download from that server does.
        window.cxButton2Click();
        // Runs only when the download did not end the console.
        QTimer::singleShot(0, [] { QCoreApplication::exit(kNotEnded); });
    });
    return app.exec();
}

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

class UpdateProcessTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void updateStartsTheInstallerAndEndsTheConsole_data();
    void updateStartsTheInstallerAndEndsTheConsole();
    void untrustedServerGetsNothingStarted();
    void aReadOnlyConsoleFolderDownloadsIntoTheUserCache();
    void truncatedInstallerIsNeitherStoredNorStarted_data();
    void truncatedInstallerIsNeitherStoredNorStarted();

private:
    struct Run {
        std::optional<int> ExitCode;
        std::string Output;
    };
    // `wrapper`: a program line the console runs under (its arguments follow).
    Run RunConsole(const std::string& webSite, std::vector<std::string> wrapper = {});
    void CheckInstallerRan(const fs::path& installer);

    std::unique_ptr<ScratchFolder> m_scratch;
    std::unique_ptr<TestCertificates> m_certificates;
    std::unique_ptr<LocalWebSite> m_site;
    std::unique_ptr<ConsoleFixture> m_fixture;
    fs::path m_console;  // the copied program
    fs::path m_marker;
    fs::path m_cache;  // the console's XDG_CACHE_HOME
};

void UpdateProcessTest::initTestCase() {
    m_scratch = std::make_unique<ScratchFolder>();
    m_certificates = std::make_unique<TestCertificates>(m_scratch->Path() / "certificates");
    QVERIFY2(m_certificates->Ok(), m_certificates->Error().c_str());
    m_site = std::make_unique<LocalWebSite>(
        m_scratch->Path() / "site",
        std::vector<LocalWebSite::Listener>{{false, {}}, {true, m_certificates->Localhost()}, {true, m_certificates->OtherName()}});
    QVERIFY2(m_site->Running(), m_site->Error().c_str());
    m_fixture = std::make_unique<ConsoleFixture>();
    QVERIFY(m_fixture->Ok());
    m_cache = m_scratch->Path() / "cache";

    fs::create_directories(m_scratch->Path() / "console");
    m_console = m_scratch->Path() / "console" / "orvane";
    fs::copy_file(platform::SelfExecutable(), m_console);
    // The installer tells who it is, its arguments and where it runs.
    m_marker = m_scratch->Path() / "installer-ran";
    const std::string installer = "#!/bin/sh\necho \"$0 args=$# dir=$(pwd)\" >'" + m_marker.string() + "'\n";
    m_site->Put("orvane_setup.exe", installer);
    m_site->Put("version.txt", "2.03 " + std::to_string(installer.size()) + "\n");
}

void UpdateProcessTest::cleanupTestCase() {
    m_fixture.reset();
    m_site.reset();
    m_certificates.reset();
    m_scratch.reset();
}

UpdateProcessTest::Run UpdateProcessTest::RunConsole(const std::string& webSite, std::vector<std::string> wrapper) {
    // The console's environment: the installation, offscreen, boxes answered on
    // stderr, the test authority as the only trusted one, and a cache folder of
    // the test's own.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("ORVANE_MESSAGEBOX_ANSWER", "Yes");  // boxes with OK only are answered OK
    qputenv("SSL_CERT_FILE", QByteArray::fromStdString(m_certificates->CaFile()));
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(m_cache.string()));
    wrapper.insert(wrapper.end(), {m_console.string(), "--console", webSite, "2.02"});
    ChildProcess console(wrapper, m_scratch->Path() / "console.out");
    qunsetenv("XDG_CACHE_HOME");
    qunsetenv("SSL_CERT_FILE");
    qunsetenv("ORVANE_MESSAGEBOX_ANSWER");
    Run run;
    run.ExitCode = console.WaitFor(std::chrono::seconds(60));
    run.Output = console.Output();
    return run;
}

void UpdateProcessTest::updateStartsTheInstallerAndEndsTheConsole_data() {
    QTest::addColumn<int>("listener");
    QTest::newRow("http") << 0;
    QTest::newRow("https") << 1;
}

void UpdateProcessTest::updateStartsTheInstallerAndEndsTheConsole() {
    QFETCH(int, listener);
    std::error_code ec;
    fs::remove(m_marker, ec);
    fs::remove_all(m_console.parent_path() / "Download", ec);

    const Run run = RunConsole(m_site->Address(static_cast<size_t>(listener)));
    QVERIFY2(run.ExitCode.has_value(), "the console did not end");
    QVERIFY2(*run.ExitCode == 0, run.Output.c_str());
    QVERIFY2(run.Output.find("new version: 2.03\nupdate enabled: 1\n") != std::string::npos, run.Output.c_str());

    CheckInstallerRan(m_console.parent_path() / "Download" / "orvane_setup.exe");
    QVERIFY(!fs::exists(m_cache));
}

void UpdateProcessTest::CheckInstallerRan(const fs::path& installer) {
    // The installer runs detached: it may finish after the console has gone.
    QVERIFY(WaitUntil([&] { return fs::exists(m_marker); }, std::chrono::seconds(10)));
    QVERIFY(WaitUntil([&] { return ReadFile(m_marker).ends_with("\n"); }, std::chrono::seconds(5)));
    QCOMPARE(QString::fromStdString(ReadFile(m_marker)),
             QString::fromStdString(installer.string() + " args=0 dir=" + fs::current_path().string() + "\n"));
    QCOMPARE(fs::status(installer).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    QVERIFY(!fs::exists(installer.string() + ".part"));
}

void UpdateProcessTest::untrustedServerGetsNothingStarted() {
    std::error_code ec;
    fs::remove(m_marker, ec);
    fs::remove_all(m_console.parent_path() / "Download", ec);
    const int requests = m_site->Requests("/orvane_setup.exe");

    const Run run = RunConsole(m_site->Address(2));  // signed by the test authority for another name
    QVERIFY2(run.ExitCode.has_value(), "the console did not come back");
    QVERIFY2(*run.ExitCode == kNotEnded, run.Output.c_str());
    // Both commands stop with the message; nothing is shown, offered, stored or started.
    QVERIFY2(run.Output.find("new version: ?.??\nupdate enabled: 0\n") != std::string::npos, run.Output.c_str());
    QVERIFY2(run.Output.find("not trusted: the certificate of localhost could not be verified") != std::string::npos,
             run.Output.c_str());
    QCOMPARE(m_site->Requests("/orvane_setup.exe"), requests);
    QVERIFY(!fs::exists(m_console.parent_path() / "Download" / "orvane_setup.exe"));
    QVERIFY(!fs::exists(m_marker));
}

// The console's folder read-only, as /usr/bin is for a desktop user (and made
// so for root too: a read-only bind mount in a mount namespace of its own).
void UpdateProcessTest::aReadOnlyConsoleFolderDownloadsIntoTheUserCache() {
    std::error_code ec;
    fs::remove(m_marker, ec);
    fs::remove_all(m_console.parent_path() / "Download", ec);
    fs::remove_all(m_cache, ec);
    const std::string folder = m_console.parent_path().string();
    const std::vector<std::string> readOnly{"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                                            "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && exec \"$@\"",
                                            folder};
    // Can this machine make it, and does it refuse root a new folder there?
    std::vector<std::string> probe = readOnly;
    probe.insert(probe.end(), {"/bin/sh", "-c", "! mkdir \"$0/Download\" 2>/dev/null", folder});
    const RunResult probed = RunProgram(probe, std::chrono::seconds(20));
    if (probed.ExitCode != 0) QSKIP(("no read-only bind mount in a private mount namespace here: " + probed.Output).c_str());
    QVERIFY(!fs::exists(m_console.parent_path() / "Download"));

    const Run run = RunConsole(m_site->Address(0), readOnly);
    QVERIFY2(run.ExitCode.has_value(), "the console did not end");
    QVERIFY2(*run.ExitCode == 0, run.Output.c_str());
    CheckInstallerRan(m_cache / "orvane" / "Download" / "orvane_setup.exe");
    QVERIFY(!fs::exists(m_console.parent_path() / "Download"));
}

void UpdateProcessTest::truncatedInstallerIsNeitherStoredNorStarted_data() {
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("head");
    QTest::addColumn<int>("ending");
    using Ending = ScriptedWebServer::Ending;
    const QString noLength = QStringLiteral("HTTP/1.0 200 OK\r\n\r\n");
    QTest::newRow("no length, orderly close") << false << noLength << int(Ending::Close);
    QTest::newRow("no length, reset") << false << noLength << int(Ending::Reset);
    QTest::newRow("no length, https without close_notify") << true << noLength << int(Ending::CloseWithoutCloseNotify);
    QTest::newRow("length not reached") << false << QStringLiteral("HTTP/1.0 200 OK\r\nContent-Length: 1000000\r\n\r\n")
                                        << int(Ending::Close);
}

// The version file offers 1,000,000 bytes and the server sends a tenth of the
// installer, a script whose first line would leave the marker.
void UpdateProcessTest::truncatedInstallerIsNeitherStoredNorStarted() {
    QFETCH(bool, tls);
    QFETCH(QString, head);
    QFETCH(int, ending);
    std::error_code ec;
    fs::remove(m_marker, ec);
    fs::remove_all(m_console.parent_path() / "Download", ec);
    std::string installer = "#!/bin/sh\necho ran >'" + m_marker.string() + "'\nexit 0\n";
    installer.resize(1000000, '#');
    const std::string version = "2.03 1000000\n";
    ScriptedWebServer server(
        {{"/version.txt",
          {"HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(version.size()) + "\r\n\r\n", version,
           ScriptedWebServer::Ending::Close}},
         {"/orvane_setup.exe",
          {head.toStdString(), installer.substr(0, 100000), static_cast<ScriptedWebServer::Ending>(ending)}}},
        tls ? std::optional(m_certificates->Localhost()) : std::nullopt);
    QVERIFY2(server.Running(), server.Error().c_str());

    const Run run = RunConsole(server.Address());
    QVERIFY2(run.ExitCode.has_value(), "the console did not come back");
    QVERIFY2(*run.ExitCode == kNotEnded, run.Output.c_str());
    QVERIFY2(run.Output.find("new version: 2.03\nupdate enabled: 1\n") != std::string::npos, run.Output.c_str());
    QVERIFY2(run.Output.find("Error in downloading proccess") != std::string::npos, run.Output.c_str());
    QCOMPARE(server.Requests("/orvane_setup.exe"), 3);
    QVERIFY(!fs::exists(m_console.parent_path() / "Download" / "orvane_setup.exe"));
    QVERIFY(!fs::exists(m_console.parent_path() / "Download" / "orvane_setup.exe.part"));
    QVERIFY(!fs::exists(m_marker));
}

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--console") return RunConsoleWindow(argc, argv);
    QCoreApplication app(argc, argv);
    UpdateProcessTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_updateprocess.moc"
