// The tray form on a real installation (files made by the installer, no service
// installed): start-up, the failure poll, the alert it fills, the tray menu and
// the About box.
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "console/common/AboutBox.h"
#include "console/common/MessageBox.h"
#include "console/tray/AlertWindow.h"
#include "console/tray/ServiceControl.h"
#include "console/tray/TrayForm.h"
#include "store/Database.h"
#include "tests/console/ConsoleFixture.h"

// Receives what the console hands to the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Each URL handed over, in the order received.
    QList<QUrl> Opened;
public slots:
    // The slot name must match the method name passed to QDesktopServices::setUrlHandler, which
    // calls it with the QUrl.
    void open(const QUrl& url) { Opened << url; }
};

// Each test starts from a fresh fixture installation without a service. The form is created
// through CreateForm, which checks the start-up dialogue before any test uses the form.
class TrayFormTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void startUpMarksEveryStoredFailureSeen();
    void threeFailuresBetweenTwoTicksAllShownEndingWithTheThird();
    void failedPollIsReportedOnceAndPollingGoesOn();
    void missingInstallKeyEndsStartUpWithAMessage();
    void trayMenuItemsInOrder();
    void aboutOpenedTwiceGivesOneWindow();
    void closeIconAndNextHideTheAlert();
    void trayIconShowsTheMenu();

private:
    std::unique_ptr<TForm1> CreateForm();
    QString AlertText(const char* name) const;
    std::unique_ptr<ConsoleFixture> m_fixture;
    std::unique_ptr<TForm1> m_form;
};

void TrayFormTest::init() {
    m_fixture = std::make_unique<ConsoleFixture>();
    QVERIFY(m_fixture->Ok());
}

void TrayFormTest::cleanup() {
    MessageBox::ClearAnswers();
    m_form.reset();
    // Any About box still among the top-level widgets is deleted here, so the next test's count of
    // About windows starts from none.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<TForm8*>(w)) delete w;
    m_fixture.reset();
}

// Stricter than a bare start: besides a Run result, exactly one message box must appear and it
// must be the install question; otherwise null.
std::unique_ptr<TForm1> TrayFormTest::CreateForm() {
    auto form = std::make_unique<TForm1>(std::make_shared<ServiceControl>());
    MessageBox::SetNextAnswer(MessageBox::Answer::No);  // "Service is not installed, install?"
    const int boxes = MessageBox::Count();
    if (form->FormCreate() != TForm1::StartResult::Run) return nullptr;
    if (MessageBox::Count() != boxes + 1 || MessageBox::LastText() != "Service is not installed, install?")
        return nullptr;
    form->FormShow();
    return form;
}

QString TrayFormTest::AlertText(const char* name) const {
    auto* label = m_form->KMAlert2()->findChild<QLabel*>(name);
    return label != nullptr ? label->text() : QStringLiteral("<no %1>").arg(name);
}

void TrayFormTest::startUpMarksEveryStoredFailureSeen() {
    // Both failures are stored unchecked before the form exists, so CountChecked("0") is 2.
    m_fixture->InsertFailure("web1", "HTTP", "10.12.2026 15:04:05", "HTTP Server Error: Service Unavailable.");
    m_fixture->InsertFailure("db1", "MySql", "10.12.2026 15:05:00", "Connection refused");
    QCOMPARE(m_fixture->CountChecked("0"), 2);

    m_form = CreateForm();
    QVERIFY(m_form);
    // Start-up marks every stored failure as seen: 2 rows move from Checked 0 to 1.
    QCOMPARE(m_fixture->CountChecked("0"), 0);
    QCOMPARE(m_fixture->CountChecked("1"), 2);
    QVERIFY(m_form->MonitorOn());
    QCOMPARE(m_form->findChild<QAction*>("N17")->text(), QString("Start Monitor..."));  // no service here
    QCOMPARE(m_form->TrayImageIndex(), kImageStopped);
    QCOMPARE(m_form->OptionInfo().DaysDeleteReport, 30);
    QCOMPARE(m_form->ScannerInfo().EDatabasePath, m_fixture->ErrorsDatabase().toStdString());

    int shown = 0;
    m_form->KMAlert2()->OnShow = [&](TKMAlert*) { ++shown; };
    m_form->Timer1Timer();
    // Since start-up marked them seen, the first poll finds nothing to show.
    QCOMPARE(shown, 0);  // nothing stored before the start pops up
    QVERIFY(!m_form->KMAlert2()->isVisible());
}

void TrayFormTest::threeFailuresBetweenTwoTicksAllShownEndingWithTheThird() {
    m_form = CreateForm();
    QVERIFY(m_form);
    auto* timer1 = m_form->findChild<QTimer*>("Timer1");
    QVERIFY(timer1 != nullptr);
    // The form polls every 30000 ms; the tests call Timer1Timer directly instead of waiting for
    // it.
    QCOMPARE(timer1->interval(), 30000);
    QVERIFY(timer1->isActive());
    QStringList shownHosts;
    // Each slide-in records the host label, so the list shows every failure the window displayed,
    // in order.
    m_form->KMAlert2()->OnShow = [&](TKMAlert*) { shownHosts << AlertText("sStickyLabel45"); };

    m_form->Timer1Timer();
    QVERIFY(shownHosts.isEmpty());
    m_fixture->InsertFailure("web1", "HTTP", "12.12.2026 10:00:01", "HTTP Server Error: Service Unavailable.",
                             "10.0.0.1", "80");
    // A host name with a single quote must come back exactly as stored.
    m_fixture->InsertFailure("mail's", "SMTP", "12.12.2026 10:00:02", "SMTP Server Error", "10.0.0.2", "25");
    m_fixture->InsertFailure("files", "Free Disk Space", "12.12.2026 10:00:03", "Free disk space is low",
                             "10.0.0.3", "C:");
    QCOMPARE(m_fixture->CountChecked("0"), 3);

    m_form->Timer1Timer();
    QCOMPARE(m_fixture->CountChecked("0"), 0);
    QCOMPARE(m_fixture->CountChecked("1"), 3);
    // Three failures between two ticks are each shown in insert order, and the window is left on
    // the last one, "files".
    QCOMPARE(shownHosts, QStringList({"web1", "mail's", "files"}));
    QVERIFY(timer1->isActive());
    QVERIFY(m_form->PollStatus().isEmpty());

    TKMAlert* alert = m_form->KMAlert2();
    QCOMPARE(alert->objectName(), QString("KMAlert2"));
    QTRY_VERIFY_WITH_TIMEOUT(!alert->Sliding(), 3000);
    QVERIFY(alert->isVisible());
    QCOMPARE(alert->size(), QSize(310, 153));
    // Failure alerts close after 20000 ms and use a white foreground.
    QCOMPARE(alert->CloseDelay(), 20000);
    QCOMPARE(alert->ForegroundColor(), QColor(Qt::white));
    QCOMPARE(AlertText("sStickyLabel22"), QString("Free disk space is low"));
    QCOMPARE(AlertText("sStickyLabel45"), QString("files"));
    QCOMPARE(AlertText("sStickyLabel51"), QString("10.0.0.3"));
    // For a disk-space check the Port column holds the drive, shown in the same label as a port
    // would be.
    QCOMPARE(AlertText("sStickyLabel53"), QString("C:"));
    QCOMPARE(AlertText("sStickyLabel23"), QString("RMA / Port :"));
    QCOMPARE(AlertText("sStickyLabel54"), QString("Free Disk Space"));
    QCOMPARE(AlertText("sStickyLabel57"), QString("12.12.2026 10:00:03"));
    QCOMPARE(AlertText("sStickyLabel56"), QString("Data :"));

    // The next tick finds nothing new.
    m_form->Timer1Timer();
    // All three rows are now Checked, so nothing is shown again.
    QCOMPARE(shownHosts.size(), 3);
}

void TrayFormTest::failedPollIsReportedOnceAndPollingGoesOn() {
    m_form = CreateForm();
    QVERIFY(m_form);
    auto* timer1 = m_form->findChild<QTimer*>("Timer1");
    {
        // The block closes this connection before the poll runs.
        auto db = Database::Open(m_fixture->ErrorsDatabase().toStdString());
        // With the Errors table renamed, the poll fails with "no such table". The error goes to
        // PollStatus and the tray tooltip, and the timer keeps running.
        db.Execute("ALTER TABLE Errors RENAME TO ErrorsAside;");
    }
    m_form->Timer1Timer();
    QVERIFY2(m_form->PollStatus().contains("no such table"), qPrintable(m_form->PollStatus()));
    QVERIFY(m_form->TrayIcon1()->toolTip().contains("no such table"));
    QVERIFY(timer1->isActive());
    QCOMPARE(m_form->PollFailuresLogged(), 1);
    m_form->Timer1Timer();
    // A repeat of the same failure is not logged again: the count stays at 1 after the second
    // tick.
    QCOMPARE(m_form->PollFailuresLogged(), 1);  // the same failure is logged once
    QVERIFY(timer1->isActive());

    {
        auto db = Database::Open(m_fixture->ErrorsDatabase().toStdString());
        // With the table back, the next poll clears PollStatus, restores the plain tooltip and
        // shows the new failure.
        db.Execute("ALTER TABLE ErrorsAside RENAME TO Errors;");
    }
    m_fixture->InsertFailure("web1", "HTTP", "12.12.2026 11:00:00", "HTTP Server Error");
    m_form->Timer1Timer();
    QVERIFY(m_form->PollStatus().isEmpty());
    QCOMPARE(m_form->TrayIcon1()->toolTip(), QString("Orvane"));
    QCOMPARE(m_fixture->CountChecked("0"), 0);
    QCOMPARE(AlertText("sStickyLabel45"), QString("web1"));
    QVERIFY(m_form->KMAlert2()->isVisible());
}

void TrayFormTest::missingInstallKeyEndsStartUpWithAMessage() {
    m_fixture->RemoveInstallKey();
    TForm1 form(std::make_shared<ServiceControl>());
    MessageBox::SetNextAnswer(MessageBox::Answer::No);  // "Service is not installed, install?"
    // Two answers are queued: No for the install question, then Ok for the missing-key message.
    // FormCreate shows both boxes and returns Exit without turning monitoring on.
    MessageBox::SetNextAnswer(MessageBox::Answer::Ok);
    const int boxes = MessageBox::Count();
    QCOMPARE(form.FormCreate(), TForm1::StartResult::Exit);
    QCOMPARE(MessageBox::Count(), boxes + 2);
    const QString text = MessageBox::LastText();
    QVERIFY2(text.contains("installation key is missing"), qPrintable(text));
    // The message must name the key as DescribeInstallKey describes it, and the registry path
    // where it was looked for.
    QVERIFY2(text.contains(QString::fromStdString(DescribeInstallKey())), qPrintable(text));
    QVERIFY(text.contains("empty-registry/HKEY_LOCAL_MACHINE/SOFTWARE/Kestrane/Orvane/values"));
    QVERIFY(!form.MonitorOn());
}

void TrayFormTest::trayMenuItemsInOrder() {
    m_form = CreateForm();
    QVERIFY(m_form);
    QMenu* menu = m_form->findChild<QMenu*>("PopupActionBar3");
    QVERIFY(menu != nullptr);
    // The menu found by name must be the one attached to the tray icon.
    QCOMPARE(m_form->TrayIcon1()->contextMenu(), menu);
    QCOMPARE(m_form->TrayIcon1()->toolTip(), QString("Orvane"));
    QStringList items;
    for (QAction* a : menu->actions())
        items << a->objectName() + "=" + (a->isSeparator() ? QString("-") : a->text());
    QCOMPARE(items, QStringList({"N19=Settings...", "Tallgrove1=Orvane", "ProblemsItem=Problems...", "N18=-",
                                 "N17=Start Monitor...", "N11=About the program...", "N4=-", "N6=Exit"}));
    QCOMPARE(m_form->windowTitle(), QString("Main"));
    QCOMPARE(m_form->ImageList1().size(), 2);
    // Of the two images, the icon must be the Stopped one, compared by cacheKey.
    QCOMPARE(m_form->TrayIcon1()->icon().cacheKey(), m_form->ImageList1()[kImageStopped].cacheKey());
}

void TrayFormTest::aboutOpenedTwiceGivesOneWindow() {
    m_form = CreateForm();
    QVERIFY(m_form);
    QAction* n11 = m_form->findChild<QAction*>("N11");
    n11->trigger();
    // Two triggers still leave only one visible About box.
    n11->trigger();
    QList<TForm8*> abouts;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* about = qobject_cast<TForm8*>(w); about && about->isVisible()) abouts << about;
    QCOMPARE(abouts.size(), 1);
    TForm8* about = abouts.front();
    QCOMPARE(about->windowTitle(), QString("About"));
    QCOMPARE(about->size(), QSize(292, 137));
    QCOMPARE(about->findChild<QLabel*>("sStickyLabel1")->text(), QString("Orvane Version 1.00"));
    auto* link = about->findChild<QLabel*>("sStickyLabel3");
    QCOMPARE(link->text(), QString("https://www.orvane.example"));
    QCOMPARE(link->pos(), QPoint(64, 72));

    // A click on the address hands it to the desktop.
    UrlCatcher catcher;
    // https URLs go to catcher.open for the click only; the handler is removed at once so it does
    // not outlast this test.
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    QTest::mouseClick(link, Qt::LeftButton);
    QDesktopServices::unsetUrlHandler("https");
    QCOMPARE(catcher.Opened, QList<QUrl>({QUrl("https://www.orvane.example")}));

    // Enter closes it with OK; the box is freed and a new request opens a new one.
    QPointer<TForm8> closing = about;
    // Return accepts the dialog. The box is then deleted, which nulls the QPointer, and a new
    // trigger opens a fresh one.
    QTest::keyClick(about, Qt::Key_Return);
    QCOMPARE(about->result(), int(QDialog::Accepted));
    QTRY_VERIFY(closing.isNull());
    n11->trigger();
    int open = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<TForm8*>(w) && w->isVisible()) ++open;
    QCOMPARE(open, 1);
}

void TrayFormTest::closeIconAndNextHideTheAlert() {
    m_form = CreateForm();
    QVERIFY(m_form);
    TKMAlert* alert = m_form->KMAlert2();
    // Each pass adds a failure, polls and waits for the slide-in, then clicks one control: the
    // close icon, then Next. The click must stop the close timer and hide the window.
    for (const char* control : {"Image1", "sStickyLabel55"}) {
        m_fixture->InsertFailure(std::string("host-") + control, "TCP", "12.12.2026 12:00:00", "TCP Error");
        m_form->Timer1Timer();
        QTRY_VERIFY_WITH_TIMEOUT(!alert->Sliding(), 3000);
        QVERIFY(alert->isVisible());
        auto* label = alert->findChild<QLabel*>(control);
        QVERIFY(label != nullptr);
        QTest::mouseClick(label, Qt::LeftButton);
        QVERIFY(!alert->CloseTimer()->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(!alert->isVisible(), 3000);
    }
    // The Next label keeps its text after hiding.
    QCOMPARE(alert->findChild<QLabel*>("sStickyLabel55")->text(), QString("Next..."));
}

void TrayFormTest::trayIconShowsTheMenu() {
    // Offscreen there is no tray; under the Xvfb desktop (run-under-xvfb.sh)
    // there must be one, though it may come a moment after the X server.
    if (qEnvironmentVariableIsSet("ORVANE_TEST_EXPECT_TRAY")) {
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
    } else if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        QSKIP("no system tray on this desktop");
    }
    m_form = CreateForm();
    QVERIFY(m_form);
    QTRY_VERIFY_WITH_TIMEOUT(m_form->TrayIcon1()->isVisible(), 3000);
    QVERIFY(!m_form->TrayIcon1()->geometry().isEmpty());
    QMenu* menu = m_form->PopupActionBar3();
    // Opens the context menu at the middle of the icon's place on screen.
    menu->popup(m_form->TrayIcon1()->geometry().center());
    QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 3000);
    QCOMPARE(m_form->findChild<QAction*>("N17")->text(), QString("Start Monitor..."));
    menu->hide();
}

QTEST_MAIN(TrayFormTest)
#include "tst_trayform.moc"
