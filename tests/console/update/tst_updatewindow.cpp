// The Update page of the main window, offscreen, against a real nginx serving a
// local web site (http, and https with a test certificate authority that only
// this process trusts, through SSL_CERT_FILE) and scripted servers: the version
// check's labels, button and messages, the download's progress caption, its
// cancel, its three failed attempts and a refused certificate. The download that
// succeeds ends the console: that is tst_updateprocess.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <memory>

#include "LocalWebSite.h"
#include "console/common/MessageBox.h"
#include "console/mainwindow/MainWindow.h"
#include "console/update/UpdateCommands.h"
#include "tests/console/ConsoleFixture.h"
#include "tests/net/LoopbackPeer.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

// Each test opens a fresh TForm9 through OpenWindow, then clicks "cxButton1" for the version check
// or "cxButton2" for the download. It then checks the label sStickyLabel19, both buttons, the
// boxes counted by MessageBox, the shared m_update and the download folder.
class UpdateWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void versionCheck_data();
    void versionCheck();
    void versionCheckWithoutAnAnswerSaysWhy();
    void installerStartsOnlyAfterAQuestion_data();
    void installerStartsOnlyAfterAQuestion();
    void untrustedSiteStopsTheCheckWithAMessage();
    void progressAtAQuarterAndStopByASecondClick();
    void closingTheWindowStopsTheDownload_data();
    void closingTheWindowStopsTheDownload();
    void threeFailedAttemptsSayErrorInDownloading();
    void refusedCertificateDownloadsNothing();

private:
    // The window is built from m_info, m_options, m_job and m_update, so the site and installed
    // version must be set on m_info first. The new window is created before the assignment, which
    // then destroys any window opened earlier in the same test.
    TForm9* OpenWindow(const std::string& webSite, const std::string& version = "2.02");
    QLabel* Label19() const { return m_window->findChild<QLabel*>("sStickyLabel19"); }
    QPushButton* Button(const char* name) const { return m_window->findChild<QPushButton*>(name); }
    // The folder below the console program that the download writes to. init and cleanup empty it,
    // so is_empty sees only the current test's files.
    fs::path DownloadFolder() const { return fs::path(UpdateCommands::ConsoleFolder()) / "Download"; }

    std::unique_ptr<ScratchFolder> m_scratch;
    std::unique_ptr<TestCertificates> m_certificates;
    std::unique_ptr<LocalWebSite> m_site;
    std::unique_ptr<ConsoleFixture> m_fixture;
    TScannerInfo m_info;
    TOptionInfo m_options;
    TJobsInfo m_job;
    // The holder the window fills with what the site offered. cleanup resets it, so versionCheck
    // sees only its own check in Lines and Files.
    TUpdateInfo m_update;
    std::unique_ptr<TForm9> m_window;
};

void UpdateWindowTest::initTestCase() {
    m_scratch = std::make_unique<ScratchFolder>();
    m_certificates = std::make_unique<TestCertificates>(m_scratch->Path() / "certificates");
    QVERIFY2(m_certificates->Ok(), m_certificates->Error().c_str());
    // Listener 0 is plain http, 1 is https with a certificate for localhost, and 2 is https with a
    // certificate from the same authority for another name. The tests choose a listener by its
    // index in Address.
    m_site = std::make_unique<LocalWebSite>(
        m_scratch->Path() / "site",
        std::vector<LocalWebSite::Listener>{{false, {}}, {true, m_certificates->Localhost()}, {true, m_certificates->OtherName()}});
    QVERIFY2(m_site->Running(), m_site->Error().c_str());
    // Only this process trusts the test authority, and only through OpenSSL's own variable.
    qputenv("SSL_CERT_FILE", QByteArray::fromStdString(m_certificates->CaFile()));
}

void UpdateWindowTest::cleanupTestCase() {
    qunsetenv("SSL_CERT_FILE");
    m_site.reset();
    m_certificates.reset();
    m_scratch.reset();
}

void UpdateWindowTest::init() {
    // Each test gets a new fixture, and its Info is copied into m_info. Site and version changes
    // made by one test therefore start from the fixture's values again in the next.
    m_fixture = std::make_unique<ConsoleFixture>();
    QVERIFY(m_fixture->Ok());
    m_info = m_fixture->Info();
    std::error_code ec;
    fs::remove_all(DownloadFolder(), ec);
}

void UpdateWindowTest::cleanup() {
    // Clearing queued answers means an answer a test did not use cannot answer a box in the next
    // test. The window is destroyed before the fixture it was opened against.
    MessageBox::ClearAnswers();
    m_window.reset();
    m_fixture.reset();
    m_update = TUpdateInfo();
    std::error_code ec;
    fs::remove_all(DownloadFolder(), ec);
}

TForm9* UpdateWindowTest::OpenWindow(const std::string& webSite, const std::string& version) {
    m_info.WebSite = webSite;
    m_info.Version = version;
    m_window = std::make_unique<TForm9>(m_info, m_options, m_job, m_update);
    m_window->show();
    return m_window.get();
}

void UpdateWindowTest::versionCheck_data() {
    // Each row gives: the version file's text, the installed version, whether listener 1 (https)
    // is used, the label expected, whether the download button ends up enabled, and the box text,
    // which is empty when no box is expected.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("installed");
    QTest::addColumn<bool>("https");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("message");
    QTest::newRow("newer offered") << "2.03 1048576" << "2.02" << false << "2.03" << true << "";
    QTest::newRow("same version") << "2.03 1048576" << "2.03" << false << "2.03" << false << "";
    // The site's 0.99 against an installed 1.00 is shown but not offered, because only a newer
    // number enables the download.
    QTest::newRow("older not offered") << "0.99 1048576" << "1.00" << false << "0.99" << false << "";
    QTest::newRow("newer by number") << "1.00 1048576" << "0.99" << false << "1.00" << true << "";
    // A version that does not parse is shown as it stands, but it is neither offered nor reported.
    QTest::newRow("not a version") << "2.x3 1048576" << "2.02" << false << "2.x3" << false << "";
    // The line break is trimmed, both on the label and in Lines.
    QTest::newRow("trailing line break") << "2.03 1048576\r\n" << "2.02" << false << "2.03" << true << "";
    // This is the only row with a box. It keeps Lines empty but still shows the version.
    QTest::newRow("size not a number") << "2.03 1048x76" << "2.02" << false << "2.03" << false
                                       << "The version file of the web site is not valid: the installer size "
                                          "\"1048x76\" is not a whole number.";
    QTest::newRow("over verified https") << "2.03 1048576" << "2.02" << true << "2.03" << true << "";
}

void UpdateWindowTest::versionCheck() {
    QFETCH(QString, file);
    QFETCH(QString, installed);
    QFETCH(bool, https);
    QFETCH(QString, shown);
    QFETCH(bool, enabled);
    QFETCH(QString, message);
    m_site->Put("version.txt", file.toStdString());
    TForm9* w = OpenWindow(m_site->Address(https ? 1 : 0), installed.toStdString());
    // Before any check, the label shows the placeholder and the download button is off.
    QCOMPARE(Label19()->text(), QStringLiteral("?.??"));
    QVERIFY(!Button("cxButton2")->isEnabled());
    // Box counts are compared as differences from this value, so boxes shown earlier in the run do
    // not count.
    const int boxes = MessageBox::Count();
    // An answer is queued only when a box is expected.
    if (!message.isEmpty()) MessageBox::SetNextAnswer(MessageBox::Answer::Ok);

    Button("cxButton1")->click();
    QCOMPARE(Label19()->text(), shown);
    QCOMPARE(Button("cxButton2")->isEnabled(), enabled);
    QCOMPARE(MessageBox::Count() - boxes, message.isEmpty() ? 0 : 1);
    if (!message.isEmpty()) QCOMPARE(MessageBox::LastText(), message);
    QVERIFY(Button("cxButton1")->isEnabled());
    // The shared holder keeps what the site offered (after a valid file only).
    if (message.isEmpty()) {
        // Lines keeps the file's single trimmed line. Files keeps one entry: the fixed installer
        // name with the size from the file, 1048576.
        QCOMPARE(m_update.Lines, std::vector<std::string>{file.trimmed().toStdString()});
        QCOMPARE(m_update.Files.size(), size_t(1));
        QCOMPARE(m_update.Files[0].Name, std::string("orvane_setup.exe"));
        QCOMPARE(m_update.Files[0].Size, std::int64_t(1048576));
    } else {
        QVERIFY(m_update.Lines.empty());
    }

    // A later check that offers the installed version takes the offer back.
    if (enabled) {
        // With the installed version offered, for example 2.02 against 2.02, the label shows it
        // and the download button goes off again.
        m_site->Put("version.txt", installed.toStdString() + " 10");
        w->cxButton1Click();
        QCOMPARE(Label19()->text(), installed);
        QVERIFY(!Button("cxButton2")->isEnabled());
    }
}

void UpdateWindowTest::versionCheckWithoutAnAnswerSaysWhy() {
    // A redirect is not followed; a closed port and a missing file are named too.
    LoopbackPeer redirect({ReadLine(), Send("HTTP/1.0 302 Found\r\nLocation: " + m_site->Address(0) +
                                            "/version.txt\r\nContent-Length: 0\r\n\r\n")});
    m_site->Put("version.txt", "2.03 1048576");
    // A loopback port with nothing listening on it, which gives the refused connection.
    const int closedPort = ClosedLoopbackPort();
    // Each site is paired with the reason its box must end with. The reason names host, port and
    // path, without the scheme.
    const std::pair<std::string, QString> sites[] = {
        {"http://127.0.0.1:" + std::to_string(redirect.Port()),
         QString("127.0.0.1:%1/version.txt answered 302 Found.").arg(redirect.Port())},
        {"http://127.0.0.1:" + std::to_string(closedPort),
         QString("127.0.0.1:%1 could not be reached: the connection was refused.").arg(closedPort)},
        {m_site->Address(0) + "/elsewhere",
         QString("127.0.0.1:%1/elsewhere/version.txt answered 404 Not Found.").arg(m_site->Port(0))},
    };
    for (const auto& [site, reason] : sites) {
        OpenWindow(site);
        // An answer is queued before every click, so each failure's box is answered.
        MessageBox::SetNextAnswer(MessageBox::Answer::Ok);
        const int boxes = MessageBox::Count();
        Button("cxButton1")->click();
        QCOMPARE(Label19()->text(), QStringLiteral("?.??"));
        QVERIFY(!Button("cxButton2")->isEnabled());
        QCOMPARE(MessageBox::Count() - boxes, 1);
        QCOMPARE(MessageBox::LastText(), "The check for a new version failed: " + reason);
    }

    // A failed check after a good one does not leave the old offer on screen.
    OpenWindow(m_site->Address(0));
    Button("cxButton1")->click();
    QCOMPARE(Label19()->text(), QStringLiteral("2.03"));
    QVERIFY(Button("cxButton2")->isEnabled());
    // The window reads WebSite from m_info when clicked, so this second check goes to the closed
    // port.
    m_info.WebSite = "http://127.0.0.1:" + std::to_string(closedPort);
    MessageBox::SetNextAnswer(MessageBox::Answer::Ok);
    Button("cxButton1")->click();
    QVERIFY(MessageBox::LastText().startsWith("The check for a new version failed: "));
    QCOMPARE(Label19()->text(), QStringLiteral("?.??"));
    QVERIFY(!Button("cxButton2")->isEnabled());
}

// The downloaded installer is started only when the administrator says yes to a
// question that names its version, size and origin, and warns about plain http.
void UpdateWindowTest::installerStartsOnlyAfterAQuestion_data() {
    QTest::addColumn<bool>("https");
    QTest::newRow("over http") << false;
    QTest::newRow("over verified https") << true;
}

void UpdateWindowTest::installerStartsOnlyAfterAQuestion() {
    QFETCH(bool, https);
    const fs::path marker = m_scratch->Path() / "installer-ran";
    // The installer is a shell script that creates the marker, so a start shows up as the marker
    // file.
    const std::string installer = "#!/bin/sh\ntouch '" + marker.string() + "'\n";
    m_site->Put("orvane_setup.exe", installer);
    // The version file announces the script's exact size, which the question must then quote in
    // bytes.
    m_site->Put("version.txt", "2.03 " + std::to_string(installer.size()));
    OpenWindow(m_site->Address(https ? 1 : 0));
    Button("cxButton1")->click();
    QVERIFY(Button("cxButton2")->isEnabled());

    // The question is answered No.
    MessageBox::SetNextAnswer(MessageBox::Answer::No);
    const int boxes = MessageBox::Count();
    Button("cxButton2")->click();
    QCOMPARE(MessageBox::Count() - boxes, 1);
    const QString question = MessageBox::LastText();
    QVERIFY2(question.startsWith("Start the installer of version 2.03 now?"), qPrintable(question));
    QVERIFY2(question.contains(QString("Size: %1 bytes").arg(installer.size())), qPrintable(question));
    QVERIFY2(question.contains(QString::fromStdString("From: " + m_site->Address(https ? 1 : 0) + "/orvane_setup.exe")),
             qPrintable(question));
    QCOMPARE(question.contains("unencrypted connection (http)"), !https);
    QCOMPARE(question.contains("encrypted connection (https)"), https);
    // No: nothing is started, the console stays with the installer kept.
    QTest::qWait(200);
    QVERIFY(!fs::exists(marker));
    QVERIFY(m_window->isVisible());
    // The download itself is kept; only the start is refused.
    QVERIFY(fs::exists(DownloadFolder() / "orvane_setup.exe"));
    // The caption returns to its resting text once the download is over.
    QCOMPARE(Button("cxButton2")->text(), QStringLiteral("Update to the current version"));
}

void UpdateWindowTest::untrustedSiteStopsTheCheckWithAMessage() {
    m_site->Put("version.txt", "2.03 1048576");
    OpenWindow(m_site->Address(2));  // signed by the test authority, but for another name
    MessageBox::SetNextAnswer(MessageBox::Answer::Ok);
    const int boxes = MessageBox::Count();
    Button("cxButton1")->click();
    // The certificate stops the check before any version is read: one box, the placeholder label
    // and the download button off.
    QCOMPARE(MessageBox::Count() - boxes, 1);
    QVERIFY2(MessageBox::LastText().startsWith(
                 "The update was stopped because the connection to the web site is not trusted: the certificate of "
                 "localhost could not be verified"),
             qPrintable(MessageBox::LastText()));
    QCOMPARE(Label19()->text(), QStringLiteral("?.??"));
    QVERIFY(!Button("cxButton2")->isEnabled());
}

void UpdateWindowTest::progressAtAQuarterAndStopByASecondClick() {
    // The version file announces 400 bytes, so the 100 bytes the peer sends make the caption read
    // 25%.
    m_site->Put("version.txt", "2.03 400");
    OpenWindow(m_site->Address(0));
    Button("cxButton1")->click();
    QVERIFY(Button("cxButton2")->isEnabled());

    // The installer's server sends a quarter of the announced size, then nothing.
    LoopbackPeer installer({ReadLine(), Send("HTTP/1.0 200 OK\r\nContent-Length: 400\r\n\r\n" + std::string(100, 'x'))});
    // The check came from the site, but the download goes to this peer, because WebSite is read
    // from m_info at click time.
    m_info.WebSite = "http://127.0.0.1:" + std::to_string(installer.Port());
    QString captionWhileWaiting;
    bool checkButtonEnabled = true;
    // Runs while the download waits: the window answers, and a second click stops it.
    QTimer::singleShot(300, m_window.get(), [&] {
        captionWhileWaiting = Button("cxButton2")->text();
        checkButtonEnabled = Button("cxButton1")->isEnabled();
        Button("cxButton2")->click();
    });
    const int boxes = MessageBox::Count();
    QElapsedTimer clock;
    clock.start();
    // This click returns only once the download has stopped. The timer above fires during it, so
    // the caption and check button it records are those of the running download.
    Button("cxButton2")->click();
    QCOMPARE(captionWhileWaiting, QStringLiteral("Updated 25%"));
    QVERIFY(!checkButtonEnabled);
    QVERIFY(clock.elapsed() < 10000);  // stopped, not timed out
    QCOMPARE(Button("cxButton2")->text(), QStringLiteral("Update to the current version"));
    QVERIFY(Button("cxButton1")->isEnabled());
    // A stop by the user shows no box and leaves the download folder empty.
    QCOMPARE(MessageBox::Count(), boxes);
    QVERIFY(fs::is_empty(DownloadFolder()));
}

void UpdateWindowTest::closingTheWindowStopsTheDownload_data() {
    QTest::addColumn<bool>("deleteOnClose");
    QTest::newRow("deleted when closed, as the tray form opens it") << true;
    QTest::newRow("only hidden") << false;
}

void UpdateWindowTest::closingTheWindowStopsTheDownload() {
    QFETCH(bool, deleteOnClose);
    LoopbackPeer installer({ReadLine(), Send("HTTP/1.0 200 OK\r\nContent-Length: 400\r\n\r\n" + std::string(100, 'x'))});
    m_info.WebSite = "http://127.0.0.1:" + std::to_string(installer.Port());
    m_info.Version = "2.02";
    // The QPointer turns null when Qt deletes the window, so the test can see a deletion without
    // holding a dangling pointer.
    QPointer<TForm9> window = new TForm9(m_info, m_options, m_job, m_update);
    // When the window is only hidden, the test owns it. When it is deleted on close, Qt deletes it
    // and the unique_ptr holds nothing.
    std::unique_ptr<TForm9> owner(deleteOnClose ? nullptr : window.data());
    window->setAttribute(Qt::WA_DeleteOnClose, deleteOnClose);
    window->show();
    // The window is closed 300 ms into the download, while the peer still holds back 300 of the
    // 400 announced bytes.
    QTimer::singleShot(300, window, [&] { window->close(); });
    const int boxes = MessageBox::Count();
    QElapsedTimer clock;
    clock.start();
    // The download is called directly and returns once the close has stopped it.
    window->cxButton2Click();
    QVERIFY(clock.elapsed() < 10000);  // stopped, not timed out
    QCOMPARE(MessageBox::Count(), boxes);
    QVERIFY(fs::is_empty(DownloadFolder()));
    if (deleteOnClose) {
        // WA_DeleteOnClose deletes the window later from the event loop, so the check retries
        // until the pointer is null.
        QTRY_VERIFY(window.isNull());
    } else {
        QCOMPARE(window->findChild<QPushButton*>("cxButton2")->text(), QStringLiteral("Update to the current version"));
    }
}

void UpdateWindowTest::threeFailedAttemptsSayErrorInDownloading() {
    m_site->Put("version.txt", "2.03 1048576");
    // The site has no /nowhere folder, so every request for the installer fails with an error from
    // nginx.
    OpenWindow(m_site->Address(0) + "/nowhere");
    // No check has run, so the download button is enabled by hand.
    m_window->findChild<QPushButton*>("cxButton2")->setEnabled(true);
    // Requests are counted from nginx's log, relative to the count before the click.
    const int before = m_site->Requests("/nowhere/orvane_setup.exe");
    MessageBox::SetNextAnswer(MessageBox::Answer::Ok);
    const int boxes = MessageBox::Count();
    Button("cxButton2")->click();
    QCOMPARE(MessageBox::Count() - boxes, 1);
    // Three failed attempts give exactly one box, with this text as it stands.
    QCOMPARE(MessageBox::LastText(), QStringLiteral("Error in downloading proccess"));
    // nginx writes its log line after the answer: wait for the third.
    QTRY_VERIFY_WITH_TIMEOUT(m_site->Requests("/nowhere/orvane_setup.exe") - before >= 3, 5000);
    // Exactly three requests: no attempt is made after the third.
    QCOMPARE(m_site->Requests("/nowhere/orvane_setup.exe") - before, 3);
    QVERIFY(fs::is_empty(DownloadFolder()));
    QVERIFY(Button("cxButton1")->isEnabled());
}

void UpdateWindowTest::refusedCertificateDownloadsNothing() {
    // A real installer is on the site, so any request that reached it would be counted.
    m_site->Put("orvane_setup.exe", "#!/bin/sh\nexit 0\n");
    OpenWindow(m_site->Address(2));
    // The button is enabled by hand; a check against this listener would stop on the certificate
    // first.
    Button("cxButton2")->setEnabled(true);
    const int requests = m_site->Requests("/orvane_setup.exe");
    MessageBox::SetNextAnswer(MessageBox::Answer::Ok);
    const int boxes = MessageBox::Count();
    Button("cxButton2")->click();
    QCOMPARE(MessageBox::Count() - boxes, 1);
    QVERIFY2(MessageBox::LastText().contains("not trusted"), qPrintable(MessageBox::LastText()));
    // The request count stays the same, so the request for the installer never reached nginx.
    QCOMPARE(m_site->Requests("/orvane_setup.exe"), requests);
    QVERIFY(fs::is_empty(DownloadFolder()));
    // After the refusal the caption is back to its resting text and the folder is empty.
    QCOMPARE(Button("cxButton2")->text(), QStringLiteral("Update to the current version"));
}

QTEST_MAIN(UpdateWindowTest)
#include "tst_updatewindow.moc"
