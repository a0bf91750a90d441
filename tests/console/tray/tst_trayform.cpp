// The tray form on a real installation (files made by the installer, no service
// installed): start-up, the failure poll, the alert it fills, the tray menu and
// the About box.
#include <QApplication>
#include <QDesktopServices>
#include <QFile>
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
    QList<QUrl> Opened;
public slots:
    void open(const QUrl& url) { Opened << url; }
};

class TrayFormTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void startUpMarksEveryStoredFailureSeen();
    void fiveFailuresOfOnePollAreSteppedThroughOneOfFiveToFiveOfFive();
    void failuresOfALaterPollJoinTheQueueShown();
    void theTimersPollReadsTheStoreInAThreadOfItsOwn();
    void failedPollIsReportedOnceAndPollingGoesOn();
    void missingInstallKeyEndsStartUpWithAMessage();
    void anUnreadableStoreAtStartUpLeavesTheTrayRunning();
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
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<TForm8*>(w)) delete w;
    m_fixture.reset();
}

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
    m_fixture->InsertFailure("web1", "HTTP", "10.12.2026 15:04:05", "HTTP Server Error: Service Unavailable.");
    m_fixture->InsertFailure("db1", "MySql", "10.12.2026 15:05:00", "Connection refused");
    QCOMPARE(m_fixture->CountChecked("0"), 2);

    m_form = CreateForm();
    QVERIFY(m_form);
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
    QCOMPARE(shown, 0);  // nothing stored before the start pops up
    QVERIFY(!m_form->KMAlert2()->isVisible());
}

void TrayFormTest::fiveFailuresOfOnePollAreSteppedThroughOneOfFiveToFiveOfFive() {
    m_form = CreateForm();
    QVERIFY(m_form);
    auto* timer1 = m_form->findChild<QTimer*>("Timer1");
    QVERIFY(timer1 != nullptr);
    QCOMPARE(timer1->interval(), 30000);
    QVERIFY(timer1->isActive());
    int slides = 0;
    m_form->KMAlert2()->OnShow = [&](TKMAlert*) { ++slides; };

    m_form->Timer1Timer();
    QCOMPARE(slides, 0);
    const std::string longHost = "build-agent-" + std::string(60, 'x') + ".ci.example.org";
    const struct {
        std::string Host, ScanType, Date, Text, Ip, Port;
    } failures[] = {
        {"web1", "HTTP", "2026-12-12 10:00:01", "HTTP Server Error: Service Unavailable.", "10.0.0.1", "80"},
        {"mail's", "SMTP", "2026-12-12 10:00:02", "SMTP Server Error", "10.0.0.2", "25"},
        {"files", "Free Disk Space", "2026-12-12 10:00:03", "Free disk space is low", "10.0.0.3", "C:"},
        {longHost, "Ping", "2026-12-12 10:00:04", "Ping Error", "10.0.0.4", "1000"},
        {"db1", "MySql", "2026-12-12 10:00:05", "Connection refused", "10.0.0.5", "3306"},
    };
    for (const auto& f : failures) m_fixture->InsertFailure(f.Host, f.ScanType, f.Date, f.Text, f.Ip, f.Port);
    QCOMPARE(m_fixture->CountChecked("0"), 5);

    m_form->Timer1Timer();
    QCOMPARE(m_fixture->CountChecked("0"), 0);  // all marked seen, and all of them queued
    QCOMPARE(m_form->Alerts().Size(), std::size_t{5});
    QCOMPARE(slides, 1);  // one slide-in for the poll, not one per failure
    QVERIFY(timer1->isActive());
    QVERIFY(m_form->PollStatus().isEmpty());

    TKMAlert* alert = m_form->KMAlert2();
    QCOMPARE(alert->objectName(), QString("KMAlert2"));
    QTRY_VERIFY_WITH_TIMEOUT(!alert->Sliding(), 3000);
    QVERIFY(alert->isVisible());
    QCOMPARE(alert->size(), QSize(310, 153));
    QCOMPARE(alert->CloseDelay(), 20000);
    QCOMPARE(AlertText("sStickyLabel56"), QString("Data :"));
    QCOMPARE(AlertText("sStickyLabel23"), QString("RMA / Port :"));
    auto* next = alert->findChild<QLabel*>("sStickyLabel55");
    auto* hostLabel = alert->findChild<QLabel*>("sStickyLabel45");
    for (int i = 0; i < 5; ++i) {
        const auto& f = failures[i];
        QCOMPARE(AlertText("QueueLabel"), QString("%1 of 5").arg(i + 1));
        // The title is cut to the header's width; its tool tip has it whole.
        QCOMPARE(alert->findChild<QLabel*>("sStickyLabel22")->toolTip(), QString::fromStdString(f.Text));
        QCOMPARE(AlertText("sStickyLabel51"), QString::fromStdString(f.Ip));
        QCOMPARE(AlertText("sStickyLabel53"), QString::fromStdString(f.Port));
        QCOMPARE(AlertText("sStickyLabel54"), QString::fromStdString(f.ScanType));
        QCOMPARE(AlertText("sStickyLabel57"), QString::fromStdString(f.Date));
        QCOMPARE(hostLabel->toolTip(), QString::fromStdString(f.Host));
        if (f.Host == longHost) {
            // Cut to the label's width with an ellipsis; the tool tip has it whole.
            QVERIFY2(AlertText("sStickyLabel45").endsWith(QChar(0x2026)), qPrintable(AlertText("sStickyLabel45")));
            QVERIFY(hostLabel->fontMetrics().horizontalAdvance(AlertText("sStickyLabel45")) <= hostLabel->width());
        } else {
            QCOMPARE(AlertText("sStickyLabel45"), QString::fromStdString(f.Host));
        }
        // The window waits for "Next..." while alerts remain; the last one closes by itself.
        QCOMPARE(alert->CloseTimer()->isActive(), i == 4);
        QVERIFY(alert->isVisible());
        QTest::mouseClick(next, Qt::LeftButton);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!alert->isVisible(), 3000);
    QVERIFY(m_form->Alerts().Empty());
    QCOMPARE(slides, 1);

    // The next tick finds nothing new.
    m_form->Timer1Timer();
    QCOMPARE(slides, 1);
    QVERIFY(m_form->Alerts().Empty());
}

void TrayFormTest::failuresOfALaterPollJoinTheQueueShown() {
    m_form = CreateForm();
    QVERIFY(m_form);
    TKMAlert* alert = m_form->KMAlert2();
    m_fixture->InsertFailure("web1", "HTTP", "2026-12-12 10:00:01", "HTTP Server Error");
    m_form->Timer1Timer();
    QTRY_VERIFY_WITH_TIMEOUT(!alert->Sliding(), 3000);
    QCOMPARE(AlertText("QueueLabel"), QString("1 of 1"));
    QVERIFY(alert->CloseTimer()->isActive());  // alone: it closes by itself, as ever

    m_fixture->InsertFailure("web2", "HTTP", "2026-12-12 10:00:31", "HTTP Server Error");
    m_fixture->InsertFailure("web3", "HTTP", "2026-12-12 10:00:32", "HTTP Server Error");
    m_form->Timer1Timer();
    // The shown alert stays; the count grows, and the window no longer closes by itself.
    QCOMPARE(AlertText("sStickyLabel45"), QString("web1"));
    QCOMPARE(AlertText("QueueLabel"), QString("1 of 3"));
    QVERIFY(!alert->CloseTimer()->isActive());
    QVERIFY(m_form->TrayIcon1()->toolTip().contains("2 alerts not read yet"));
    QTest::mouseClick(alert->findChild<QLabel*>("sStickyLabel55"), Qt::LeftButton);
    QCOMPARE(AlertText("sStickyLabel45"), QString("web2"));
    QCOMPARE(AlertText("QueueLabel"), QString("2 of 3"));

    // The close icon puts the rest away.
    QTest::mouseClick(alert->findChild<QLabel*>("Image1"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!alert->isVisible(), 3000);
    QVERIFY(m_form->Alerts().Empty());
    QVERIFY(!m_form->TrayIcon1()->toolTip().contains("not read"));
}

void TrayFormTest::theTimersPollReadsTheStoreInAThreadOfItsOwn() {
    m_form = CreateForm();
    QVERIFY(m_form);
    auto* timer1 = m_form->findChild<QTimer*>("Timer1");
    for (int i = 0; i < 3; ++i)
        m_fixture->InsertFailure("web" + std::to_string(i), "HTTP", "2026-12-12 10:00:0" + std::to_string(i),
                                 "HTTP Server Error");
    // Hold the errors database so that the poll must wait: the GUI thread does not.
    {
        auto db = Database::Open(m_fixture->ErrorsDatabase().toStdString());
        db.Execute("BEGIN EXCLUSIVE;");
        m_form->PollInBackground();
        QVERIFY(m_form->PollRunning());
        QVERIFY(!timer1->isActive());  // no second poll meanwhile
        m_form->PollInBackground();    // ignored while one runs
        QVERIFY(m_form->Alerts().Empty());
        db.Execute("ROLLBACK;");
    }
    QTRY_VERIFY_WITH_TIMEOUT(!m_form->PollRunning(), 10000);
    // The lock may have made this poll fail (it is reported, and the next one reads the rows).
    if (!m_form->PollStatus().isEmpty()) {
        QVERIFY2(m_form->PollStatus().contains("locked"), qPrintable(m_form->PollStatus()));
        m_form->PollInBackground();
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->PollRunning(), 10000);
    }
    QVERIFY(timer1->isActive());
    QCOMPARE(m_form->Alerts().Size(), std::size_t{3});
    QCOMPARE(m_fixture->CountChecked("0"), 0);
    QCOMPARE(AlertText("QueueLabel"), QString("1 of 3"));
    QCOMPARE(AlertText("sStickyLabel45"), QString("web0"));
    QTRY_VERIFY_WITH_TIMEOUT(m_form->KMAlert2()->isVisible(), 3000);
}

void TrayFormTest::failedPollIsReportedOnceAndPollingGoesOn() {
    m_form = CreateForm();
    QVERIFY(m_form);
    auto* timer1 = m_form->findChild<QTimer*>("Timer1");
    {
        auto db = Database::Open(m_fixture->ErrorsDatabase().toStdString());
        db.Execute("ALTER TABLE Errors RENAME TO ErrorsAside;");
    }
    m_form->Timer1Timer();
    QVERIFY2(m_form->PollStatus().contains("no such table"), qPrintable(m_form->PollStatus()));
    QVERIFY(m_form->TrayIcon1()->toolTip().contains("no such table"));
    QVERIFY(timer1->isActive());
    QCOMPARE(m_form->PollFailuresLogged(), 1);
    m_form->Timer1Timer();
    QCOMPARE(m_form->PollFailuresLogged(), 1);  // the same failure is logged once
    QVERIFY(timer1->isActive());

    {
        auto db = Database::Open(m_fixture->ErrorsDatabase().toStdString());
        db.Execute("ALTER TABLE ErrorsAside RENAME TO Errors;");
    }
    m_fixture->InsertFailure("web1", "HTTP", "12.12.2026 11:00:00", "HTTP Server Error");
    m_form->Timer1Timer();
    QVERIFY(m_form->PollStatus().isEmpty());
    QVERIFY(!m_form->TrayIcon1()->toolTip().contains("poll failed"));
    QCOMPARE(m_fixture->CountChecked("0"), 0);
    QCOMPARE(AlertText("sStickyLabel45"), QString("web1"));
    QVERIFY(m_form->KMAlert2()->isVisible());
}

void TrayFormTest::missingInstallKeyEndsStartUpWithAMessage() {
    m_fixture->RemoveInstallKey();
    TForm1 form(std::make_shared<ServiceControl>());
    MessageBox::SetNextAnswer(MessageBox::Answer::No);  // "Service is not installed, install?"
    MessageBox::SetNextAnswer(MessageBox::Answer::Ok);
    const int boxes = MessageBox::Count();
    QCOMPARE(form.FormCreate(), TForm1::StartResult::Exit);
    QCOMPARE(MessageBox::Count(), boxes + 2);
    const QString text = MessageBox::LastText();
    QVERIFY2(text.contains("installation key is missing"), qPrintable(text));
    QVERIFY2(text.contains(QString::fromStdString(DescribeInstallKey())), qPrintable(text));
    QVERIFY(text.contains("empty-registry/HKEY_LOCAL_MACHINE/SOFTWARE/Kestrane/Orvane/values"));
    QVERIFY(!form.MonitorOn());
}

void TrayFormTest::anUnreadableStoreAtStartUpLeavesTheTrayRunning() {
    {
        QFile errors(m_fixture->ErrorsDatabase());
        QVERIFY(errors.open(QIODevice::WriteOnly | QIODevice::Truncate));
        errors.write(QByteArray(8192, 'x'));  // not a database
    }
    TForm1 form(std::make_shared<ServiceControl>());
    MessageBox::SetNextAnswer(MessageBox::Answer::No);  // "Service is not installed, install?"
    MessageBox::SetNextAnswer(MessageBox::Answer::Ok);  // the store's error
    QCOMPARE(form.FormCreate(), TForm1::StartResult::Run);
    QVERIFY2(MessageBox::LastText().contains("not a database"), qPrintable(MessageBox::LastText()));
    form.FormShow();  // reads the store for the tray: the error is told, not thrown
    QVERIFY2(form.TrayIcon1()->toolTip().contains("not a database"), qPrintable(form.TrayIcon1()->toolTip()));
    QCOMPARE(form.Status().State, TrayState::Stopped);
    form.Timer1Timer();
    QVERIFY(form.findChild<QTimer*>("Timer1")->isActive());
}

void TrayFormTest::trayMenuItemsInOrder() {
    m_form = CreateForm();
    QVERIFY(m_form);
    QMenu* menu = m_form->findChild<QMenu*>("PopupActionBar3");
    QVERIFY(menu != nullptr);
    QCOMPARE(m_form->TrayIcon1()->contextMenu(), menu);
    QCOMPARE(m_form->TrayIcon1()->toolTip(), QString("Orvane: the service is not installed or cannot be asked"));
    QStringList items;
    for (QAction* a : menu->actions())
        items << a->objectName() + "=" + (a->isSeparator() ? QString("-") : a->text());
    QCOMPARE(items, QStringList({"N19=Settings...", "Tallgrove1=Orvane", "ProblemsItem=Problems...", "N18=-",
                                 "N17=Start Monitor...", "MuteAlerts=Mute alerts", "N11=About the program...",
                                 "N4=-", "N6=Exit"}));
    QCOMPARE(m_form->windowTitle(), QString("Main"));
    QCOMPARE(m_form->ImageList1().size(), 2);
    QCOMPARE(m_form->TrayIcon1()->icon().cacheKey(), m_form->ImageList1()[kImageStopped].cacheKey());
}

void TrayFormTest::aboutOpenedTwiceGivesOneWindow() {
    m_form = CreateForm();
    QVERIFY(m_form);
    QAction* n11 = m_form->findChild<QAction*>("N11");
    n11->trigger();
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
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    QTest::mouseClick(link, Qt::LeftButton);
    QDesktopServices::unsetUrlHandler("https");
    QCOMPARE(catcher.Opened, QList<QUrl>({QUrl("https://www.orvane.example")}));

    // Enter closes it with OK; the box is freed and a new request opens a new one.
    QPointer<TForm8> closing = about;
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
    menu->popup(m_form->TrayIcon1()->geometry().center());
    QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 3000);
    QCOMPARE(m_form->findChild<QAction*>("N17")->text(), QString("Start Monitor..."));
    menu->hide();
}

QTEST_MAIN(TrayFormTest)
#include "tst_trayform.moc"
