// The settings dialog on a real installation: its openers (tray and main
// window), pages and captions, the ways it closes, what OK and "Apply" store,
// the proxy and mail enabling rules, the autostart entry and the mail test
// against a real SMTP server on loopback; the alerting page and the offer to
// restart the real service (orvanesvc under the built-in service manager).
#include <signal.h>

#include <QApplication>
#include <QCheckBox>
#include <QProcess>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <memory>

#include "SmtpTestServer.h"
#include "console/common/MessageBox.h"
#include "console/mainwindow/MainWindow.h"
#include "console/settings/OptionsStore.h"
#include "console/settings/SettingsDialog.h"
#include "console/tray/ServiceControl.h"
#include "console/tray/TrayForm.h"
#include "store/Database.h"
#include "store/Installer.h"
#include "tests/console/ConsoleFixture.h"
#include "tests/support/LoopbackListener.h"

namespace {

// Runs `inside` on the modal dialog that `open` shows; the dialog is closed
// afterwards whatever `inside` did, so a failing check never hangs the test.
void WithModal(const std::function<void()>& open, const std::function<void(TForm3*)>& inside) {
    // Set only from the queued callback; checking it after `open` returns turns "no modal dialog
    // ever appeared" into a failure instead of a silent pass.
    bool ran = false;
    // A zero-delay timer is queued before `open` runs; `open` blocks in the dialog's own event
    // loop, and that loop is what delivers this callback while the dialog is showing.
    QTimer::singleShot(0, [&] {
        // The cast gives null when the active modal widget is not a settings dialog, for example a
        // message box, so `inside` only ever receives a real dialog.
        auto* dialog = qobject_cast<TForm3*>(QApplication::activeModalWidget());
        ran = dialog != nullptr;
        if (dialog != nullptr) inside(dialog);
        // `inside` may already have closed the dialog with OK, Esc or Close; reject is only needed
        // when it is still shown, and it ends the modal loop so `open` can return.
        if (dialog != nullptr && dialog->isVisible()) dialog->reject();
    });
    open();
    // A failing QVERIFY2 returns from this helper only, so the calling test goes on to its own
    // checks, which then fail on the unchanged values.
    QVERIFY2(ran, "no settings dialog was shown");
}

// Looks a control up by object name anywhere below `dialog`; a missing name logs a warning with
// that name before the caller dereferences null.
template <typename T>
T* Child(QWidget* dialog, const char* name) {
    T* child = dialog->findChild<T*>(QString::fromLatin1(name));
    if (child == nullptr) qWarning("no %s", name);
    return child;
}

// Every column of the row, in stored order, joined by '|'.
QString RowText(const ConsoleFixture& fixture) {
    auto db = Database::Open(fixture.Info().ODatabasePath);
    // SELECT * yields the columns in table definition order, which OptionsText mirrors; with one
    // row the result has no newline, and an empty table gives an empty string.
    auto q = db.Prepare("SELECT * FROM 'Options';");
    QStringList rows;
    while (q.Step()) {
        QStringList columns;
        for (int i = 0; i < q.ColumnCount(); ++i) columns << QString::fromStdString(q.ColumnText(i));
        rows << columns.join('|');
    }
    return rows.join('\n');
}

// Builds the same '|'-joined text from an in-memory record, so a test can prove the record and the
// stored row agree with one string comparison; an empty text field shows as two adjacent bars,
// e.g. an empty SMTPServer gives "…|45||alert|…".
QString OptionsText(const TOptionInfo& o) {
    // In the row's column order, as RowText gives it.
    QStringList v;
    // `n` appends an integer field and `t` a text field; the call order below must follow the
    // table's column order exactly, or every comparison against RowText fails.
    auto n = [&](int x) { v << QString::number(x); };
    auto t = [&](const std::string& s) { v << QString::fromStdString(s); };
    n(o.MonitorStatus); n(o.AutoUpdate); n(o.ManualUpdate); n(o.UserProxy); n(o.AutoProxy); n(o.ManualProxy);
    t(o.ProxyAddress); n(o.ProxyPort); n(o.ProxyAuth); t(o.ProxyUser); t(o.ProxyPass); n(o.DeleteReport);
    n(o.RunService); n(o.DaysDeleteReport); t(o.SMTPServer); t(o.SMTPUser); t(o.SMTPPasswd); n(o.SMTPAuth);
    t(o.SMTPFrom); t(o.SMTPTo); n(o.SMTPTimeOut); n(o.ScanTimeOut);
    // The service's alerting columns, which the installer appends.
    n(o.AlertMode); n(o.AlertRetries); n(o.AlertRetryDelay); n(o.RemindMinutes); n(o.RecoveryNotice);
    n(o.GroupMail); n(o.UnknownAfter); t(o.ConnectivityHost);
    // The history's retention, appended after them.
    n(o.HistoryRawDays); n(o.HistoryHourlyDays);
    return v.join('|');
}

}  // namespace

// QtTest runs each private slot as one test, calling init before and cleanup after it; a slot
// ending in _data supplies rows, and its same-named test runs once per row.
class SettingsDialogTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void dialogHoldsItsNodesPagesAndButtons();
    void openersOpenTheirPageWithTheirCaption_data();
    void openersOpenTheirPageWithTheirCaption();
    void trayFindsItsOpenDialogAfterThePageTreeChangedTheCaption();
    void closingWithoutOkChangesNothing_data();
    void closingWithoutOkChangesNothing();
    void enterInTheSmtpServerBoxSavesEveryValue();
    void allZeroSaveWritesZerosAndEmptyTexts();
    void applyStoresAndKeepsTheDialogOpen();
    void proxyEnablingRule();
    void mailLoginEnablingRule();
    void launchOnStartupWritesAndRemovesTheAutostartEntry();
    void checkSettingsAgainstARealServerAndAClosedPort();
    void sendTestMailShowsTheServersAnswer();
    void passwordsAreMaskedUntilShown();
    void latin1TextsSurviveASaveThatDidNotTouchThem();
    void aNegativePauseIsShownAndSavedAsTheServicesOneMinute();
    void alertingPageShowsDefaultsSavesAndReadsBack();
    void alertingPageIsDisabledOnAStoreWithoutItsColumns();
    void restartNoteNamesTheStartTimeOptionsChanged();
    void restartOfferRestartsARunningService_data();
    void restartOfferRestartsARunningService();

private:
    // Puts a non-default value into every control of the first six pages; the single quotes in
    // three texts make every save path store quoted text, and the expected row in the Enter test
    // is traced from these values.
    void FillEveryControl(TForm3* dialog) const;
    // Rebuilt for each test, so every test starts from a freshly installed database row.
    std::unique_ptr<ConsoleFixture> m_fixture;
    // The tray's option record is the one every dialog opened from the tray loads from and saves
    // back into.
    std::unique_ptr<TForm1> m_tray;
    // Where the autostart entry must appear, under the redirected configuration folder.
    QString m_autostartEntry;
};

void SettingsDialogTest::init() {
    // A new fixture per test gives each test its own installation root and database.
    m_fixture = std::make_unique<ConsoleFixture>();
    QVERIFY(m_fixture->Ok());
    // Redirects the XDG configuration folder into the fixture root, so the autostart entry is
    // written there and the test checks it at m_autostartEntry.
    qputenv("XDG_CONFIG_HOME", (m_fixture->Root() + "/config").toUtf8());
    m_autostartEntry = m_fixture->Root() + "/config/autostart/orvane.desktop";
    m_tray = std::make_unique<TForm1>(std::make_shared<ServiceControl>());
    // The tray's start asks about installing the service; queuing "No" first keeps the service
    // uninstalled, so most tests run with no service at all.
    MessageBox::SetNextAnswer(MessageBox::Answer::No);  // "Service is not installed, install?"
    QCOMPARE(m_tray->FormCreate(), TForm1::StartResult::Run);
    // Proves the queued answer was consumed by exactly that question and not by some other box.
    QCOMPARE(MessageBox::LastText(), QString("Service is not installed, install?"));
}

void SettingsDialogTest::cleanup() {
    // Leave no service running behind a test that started one.
    try {
        // Any error from the service manager lands in the catch below, so cleanup still releases
        // the tray and fixture.
        auto manager = platform::OpenServiceManager();
        if (manager->IsInstalled(kServiceName)) {
            ServiceControl control;
            // A stop is requested only when the service is not already stopped.
            if (control.QueryServiceState(kServiceName) != uint32_t(platform::ServiceState::Stopped))
                control.StopServiceAndWait(kServiceName);
            const auto status = manager->Query(kServiceName);
            // Any process id still reported after the stop is killed outright, so no service
            // process outlives the test that started it.
            if (status.Pid > 0) ::kill(status.Pid, SIGKILL);
        }
    } catch (const std::exception& e) {
        // Logged instead of failing, because cleanup must still reset the objects below.
        qWarning("cleanup: %s", e.what());
    }
    // An answer queued but never used would otherwise be given to a box in the next test.
    MessageBox::ClearAnswers();
    // The tray goes before the fixture whose installation it was started on.
    m_tray.reset();
    m_fixture.reset();
    qunsetenv("XDG_CONFIG_HOME");
}

void SettingsDialogTest::dialogHoldsItsNodesPagesAndButtons() {
    // Constructed and never loaded: every control below shows the state the dialog is built with.
    TOptionInfo options;
    TForm3 dialog(options, m_fixture->Info().ODatabasePath);
    QCOMPARE(dialog.size(), QSize(569, 406));
    auto* tree = Child<QTreeWidget>(&dialog, "sTreeView1");
    QVERIFY(tree != nullptr);
    QStringList nodes;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) nodes << tree->topLevelItem(i)->text(0);
    // The tree lists Proxy-server third, while the page titles at the end list it fifth, so a
    // node's index is not its page's index.
    QCOMPARE(nodes, QStringList({"Monitor", "Update", "Proxy-server", "Reports", "Service", "Mail Server Settings",
                                 "Alerting"}));
    // Seven stacked pages, one per tree node.
    QCOMPARE(Child<QStackedWidget>(&dialog, "Notebook1")->count(), 7);
    QCOMPARE(dialog.CurrentPage(), SettingsPage::MailServer);  // as made
    // The OK caption is compared byte for byte as given in UTF-8.
    QCOMPARE(Child<QPushButton>(&dialog, "cxButton1")->text(), QString::fromUtf8("\xd0\x9e\xd0\xba"));
    // Being the default button is what lets Enter in a text box save and close, as later tests
    // rely on.
    QVERIFY(Child<QPushButton>(&dialog, "cxButton1")->isDefault());
    QCOMPARE(Child<QPushButton>(&dialog, "cxButton2")->text(), QString("Close"));
    QCOMPARE(Child<QPushButton>(&dialog, "cxButton3")->text(), QString("Apply"));
    QCOMPARE(Child<QPushButton>(&dialog, "cxButton4")->text(), QString("Check settings..."));

    // The controls' captions and their state before any value is loaded.
    struct Box {
        const char* name;
        const char* caption;
        bool checked;
    };
    // Name, caption and checked state of each button before any value is loaded; the two "Use
    // authentification" boxes are the proxy's and the mail server's.
    const Box boxes[] = {
        {"cxCheckBox1", "Enable monitor", true},
        {"cxRadioButton3", "Automatically", false},
        {"cxRadioButton4", "Manually", true},
        {"cxCheckBox4", "Delete reports after ", false},
        {"cxCheckBox5", "Launch application on computer startup", true},
        {"cxCheckBox2", "User proxy-server", false},
        {"cxRadioButton1", "Automatically detect the proxy server settings", true},
        {"cxRadioButton2", "Use specified proxy server settings", false},
        {"cxCheckBox3", "Use authentification", false},
        {"cxCheckBox7", "Use authentification", false},
    };
    for (const Box& box : boxes) {
        auto* button = Child<QAbstractButton>(&dialog, box.name);
        // Names the missing object, so a failing entry can be told apart in the log.
        QVERIFY2(button != nullptr, box.name);
        QCOMPARE(button->text(), QString(box.caption));
        QCOMPARE(button->isChecked(), box.checked);
    }
    QCOMPARE(Child<QSpinBox>(&dialog, "cxSpinEdit4")->value(), 1);
    QCOMPARE(Child<QSpinBox>(&dialog, "cxSpinEdit1")->value(), 80);
    // These proxy fields start disabled because "User proxy-server" starts unchecked.
    for (const char* off : {"cxTextEdit1", "cxSpinEdit1", "cxTextEdit2", "cxTextEdit3"})
        QVERIFY2(!Child<QWidget>(&dialog, off)->isEnabled(), off);
    QVERIFY(Child<QLabel>(&dialog, "sLabel10")->text().contains("specify its settings bellow."));
    QCOMPARE(Child<QLineEdit>(&dialog, "cxTextEdit9")->echoMode(), QLineEdit::Password);
    QStringList titles;
    // Pages are found by labels named Page0Title to Page6Title, one per stacked page.
    for (int page = 0; page < 7; ++page) titles << Child<QLabel>(&dialog, qPrintable(QString("Page%1Title").arg(page)))->text();
    QCOMPARE(titles, QStringList({"Monitor", "Update", "Reports", "Service", "Proxy-server", "SMTP-server", "Alerting"}));

    // A click in the page tree shows the node's page and names it in the caption.
    tree->setCurrentItem(tree->topLevelItem(2));
    QCOMPARE(dialog.CurrentPage(), SettingsPage::ProxyServer);
    QCOMPARE(dialog.windowTitle(), QString("Settings: Proxy-server"));
}

void SettingsDialogTest::openersOpenTheirPageWithTheirCaption_data() {
    // Each row names the object that opens the dialog, the page it must show and its caption.
    QTest::addColumn<QString>("button");  // empty: the tray's "Settings..."
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("caption");
    // The tray's opener keeps the page the dialog is built with, and its caption names no page.
    QTest::newRow("tray Settings...") << "" << int(SettingsPage::MailServer) << "Settings: Orvane";
    QTest::newRow("Monitor") << "dxBarLargeButton20" << int(SettingsPage::Monitor) << "Settings: Monitor";
    QTest::newRow("Update") << "dxBarLargeButton21" << int(SettingsPage::Update) << "Settings: Update";
    QTest::newRow("Proxy Server") << "dxBarLargeButton22" << int(SettingsPage::ProxyServer)
                                  << "Settings: Proxy-server";
    QTest::newRow("Report") << "dxBarLargeButton23" << int(SettingsPage::Reports) << "Settings: Reports";
    QTest::newRow("Service") << "dxBarLargeButton24" << int(SettingsPage::Service) << "Settings: Service";
    QTest::newRow("Mail Settings") << "dxBarLargeButton25" << int(SettingsPage::MailServer)
                                   << "Settings: Mail Server Settings";
    // A second opener in the main window leads to the same Reports page as the ribbon button.
    QTest::newRow("Report settings...") << "cxButton7" << int(SettingsPage::Reports) << "Settings: Reports";
}

void SettingsDialogTest::openersOpenTheirPageWithTheirCaption() {
    QFETCH(QString, button);
    QFETCH(int, page);
    QFETCH(QString, caption);
    // Set before the window is built, so the dialog's load must show it, proving the dialog reads
    // the shared record.
    m_tray->OptionInfo().SMTPServer = "mail.example";
    // The main window is handed the tray's records, so both openers work on the same option
    // record.
    TForm9 window(m_tray->ScannerInfo(), m_tray->OptionInfo(), m_tray->JobsInfo(), m_tray->UpdateInfo());
    window.show();
    QString shownCaption;
    int shownPage = -1;
    QString smtp;
    QWidget* owner = nullptr;
    // Records what the dialog shows, then changes the mail server and presses Return, which saves
    // and closes it.
    auto inside = [&](TForm3* dialog) {
        shownCaption = dialog->windowTitle();
        shownPage = int(dialog->CurrentPage());
        smtp = Child<QLineEdit>(dialog, "cxTextEdit7")->text();
        owner = dialog->parentWidget();
        Child<QLineEdit>(dialog, "cxTextEdit7")->setText("changed.example");
        QTest::keyClick(dialog, Qt::Key_Return);  // saved into the record that both windows share
    };
    if (button.isEmpty()) {
        // The tray's menu action opens a dialog with no parent widget.
        WithModal([&] { m_tray->findChild<QAction*>("N19")->trigger(); }, inside);
        QVERIFY(owner == nullptr);
    } else {
        auto* opener = window.findChild<QAbstractButton*>(button);
        QVERIFY(opener != nullptr);
        WithModal([&] { opener->click(); }, inside);
        // Opened from the main window, the dialog is parented on that window.
        QVERIFY(owner == &window);
    }
    QCOMPARE(shownCaption, caption);
    QCOMPARE(shownPage, page);
    QCOMPARE(smtp, QString("mail.example"));  // loaded from the shared options
    // The window's record shows the value saved from the dialog, so the two records are one.
    QCOMPARE(window.OptionInfo().SMTPServer, std::string("changed.example"));
    // The bars on both sides make the match a whole column, not part of a longer text.
    QVERIFY(RowText(*m_fixture).contains("|changed.example|"));
    // Once the dialog has closed, the tray no longer holds it.
    QVERIFY(m_tray->SettingsDialog() == nullptr);
}

void SettingsDialogTest::trayFindsItsOpenDialogAfterThePageTreeChangedTheCaption() {
    int dialogs = 0;
    bool same = false;
    // The second N19Click below runs while the first dialog is still modal.
    WithModal([&] { m_tray->N19Click(); },
              [&](TForm3* dialog) {
                  auto* tree = Child<QTreeWidget>(dialog, "sTreeView1");
                  // Choosing node 0 changes the caption, so the tray cannot find its open dialog
                  // by the caption it gave it.
                  tree->setCurrentItem(tree->topLevelItem(0));
                  QCOMPARE(dialog->windowTitle(), QString("Settings: Monitor"));
                  // Called inside the running modal dialog; it must not open a second one.
                  m_tray->N19Click();  // returns at once: brings this one to the front
                  // Counts the visible settings dialogs among all top-level windows; exactly one
                  // must remain.
                  for (QWidget* w : QApplication::topLevelWidgets())
                      if (qobject_cast<TForm3*>(w) != nullptr && w->isVisible()) ++dialogs;
                  same = m_tray->SettingsDialog() == dialog;
              });
    QCOMPARE(dialogs, 1);
    QVERIFY(same);
    // After the dialog closes, the tray's handle to it is cleared.
    QVERIFY(m_tray->SettingsDialog() == nullptr);
}

void SettingsDialogTest::closingWithoutOkChangesNothing_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Esc") << "Esc";
    QTest::newRow("Close") << "Close";
    QTest::newRow("close box") << "close box";
}

void SettingsDialogTest::closingWithoutOkChangesNothing() {
    QFETCH(QString, how);
    // Taken before any control changes; the equality check on the next lines proves the record and
    // the row agree, so an unchanged pair after closing means nothing was written.
    const QString rowBefore = RowText(*m_fixture);
    const QString optionsBefore = OptionsText(m_tray->OptionInfo());
    QCOMPARE(optionsBefore, rowBefore);
    WithModal([&] { m_tray->N19Click(); },
              [&](TForm3* dialog) {
                  // Every control is changed first, so any value written on close would show in
                  // the row.
                  FillEveryControl(dialog);
                  // The three ways of leaving without OK: Esc in a text box, the Close button, and
                  // the window's close box.
                  if (how == "Esc")
                      QTest::keyClick(Child<QLineEdit>(dialog, "cxTextEdit7"), Qt::Key_Escape);
                  else if (how == "Close")
                      QTest::mouseClick(Child<QPushButton>(dialog, "cxButton2"), Qt::LeftButton);
                  else
                      dialog->close();
                  QVERIFY(!dialog->isVisible());
              });
    QCOMPARE(RowText(*m_fixture), rowBefore);
    QCOMPARE(OptionsText(m_tray->OptionInfo()), optionsBefore);
    // No autostart entry appears, so closing the dialog writes nothing to the configuration folder
    // either.
    QVERIFY(!QFile::exists(m_autostartEntry));
}

void SettingsDialogTest::FillEveryControl(TForm3* dialog) const {
    Child<QCheckBox>(dialog, "cxCheckBox1")->setChecked(false);
    // This spin box holds ScanTimeOut, the last base column, which comes out as the "7" in the
    // expected row.
    Child<QSpinBox>(dialog, "cxSpinEdit4")->setValue(7);
    Child<QRadioButton>(dialog, "cxRadioButton3")->setChecked(true);
    Child<QCheckBox>(dialog, "cxCheckBox4")->setChecked(true);
    // DaysDeleteReport: 45.
    Child<QSpinBox>(dialog, "cxSpinEdit2")->setValue(45);
    // Unchecked here, so RunService is stored as 0 and no autostart entry is written.
    Child<QCheckBox>(dialog, "cxCheckBox5")->setChecked(false);
    Child<QCheckBox>(dialog, "cxCheckBox2")->setChecked(true);
    // Chooses the specified proxy settings, so AutoProxy is stored as 0 and ManualProxy as 1.
    Child<QRadioButton>(dialog, "cxRadioButton2")->setChecked(true);
    Child<QLineEdit>(dialog, "cxTextEdit1")->setText("proxy.example");
    Child<QSpinBox>(dialog, "cxSpinEdit1")->setValue(3128);
    Child<QCheckBox>(dialog, "cxCheckBox3")->setChecked(true);
    Child<QLineEdit>(dialog, "cxTextEdit2")->setText("o'neil");
    Child<QLineEdit>(dialog, "cxTextEdit3")->setText("it's");
    Child<QLineEdit>(dialog, "cxTextEdit7")->setText("mail.example");
    Child<QCheckBox>(dialog, "cxCheckBox7")->setChecked(true);
    Child<QLineEdit>(dialog, "cxTextEdit8")->setText("alert");
    Child<QLineEdit>(dialog, "cxTextEdit9")->setText("p'w");
    Child<QLineEdit>(dialog, "cxTextEdit4")->setText("orvane@example.org");
    Child<QLineEdit>(dialog, "cxTextEdit5")->setText("admin@example.org");
    // SMTPTimeOut: 1500.
    Child<QSpinBox>(dialog, "cxSpinEdit3")->setValue(1500);
}

void SettingsDialogTest::enterInTheSmtpServerBoxSavesEveryValue() {
    // Traced from FillEveryControl: monitor off 0, automatic update 1, manual 0, user proxy 1,
    // automatic proxy 0, manual proxy 1, host, port 3128, proxy login 1, user, password, delete
    // reports 1, RunService 0, 45 days, then the mail fields, mail login 1, sender, recipient,
    // 1500, and ScanTimeOut 7.
    const QString expected =
        "0|1|0|1|0|1|proxy.example|3128|1|o'neil|it's|1|0|45|mail.example|alert|p'w|1|orvane@example.org|"
        "admin@example.org|1500|7"
        "|0|0|10|0|0|0|0|"  // the service's alerting columns, which this dialog leaves as they are
        "|7|400";           // and the history's retention
    WithModal([&] { m_tray->N19Click(); },
              [&](TForm3* dialog) {
                  FillEveryControl(dialog);
                  auto* smtp = Child<QLineEdit>(dialog, "cxTextEdit7");
                  // With the focus in the server box, Return goes to the line edit first and then
                  // activates the dialog's default OK button.
                  smtp->setFocus();
                  QTest::keyClick(smtp, Qt::Key_Return);
                  QVERIFY(!dialog->isVisible());
                  // Accepted, so the Return press went through OK and not through a reject.
                  QCOMPARE(dialog->result(), int(QDialog::Accepted));
              });
    QCOMPARE(RowText(*m_fixture), expected);
    QCOMPARE(OptionsText(m_tray->OptionInfo()), expected);  // the shared record too
    // Read back as the console's start reads it.
    TOptionInfo reread;
    // OptionsStore::Load is how the console reads the row at its start, so the saved values must
    // survive that reading too.
    OptionsStore(m_fixture->Info().ODatabasePath).Load(reread);
    QCOMPARE(OptionsText(reread), expected);
}

void SettingsDialogTest::allZeroSaveWritesZerosAndEmptyTexts() {
    TOptionInfo& options = m_tray->OptionInfo();
    // Starts from a freshly constructed record.
    options = TOptionInfo();
    // Set explicitly to zero, since the constructor's values for these fields are not relied on.
    options.MonitorStatus = options.AutoUpdate = options.ScanTimeOut = options.DaysDeleteReport = 0;
    // A non-empty value in the record, so clearing the box below proves an empty text is written
    // over it rather than skipped.
    options.SMTPServer = "to be emptied";
    WithModal([&] { m_tray->N19Click(); },
              [&](TForm3* dialog) {
                  // Both update radio buttons stand unchecked as stored.
                  QVERIFY(!Child<QRadioButton>(dialog, "cxRadioButton3")->isChecked());
                  // Both stored update flags are 0, so the dialog shows neither choice.
                  QVERIFY(!Child<QRadioButton>(dialog, "cxRadioButton4")->isChecked());
                  Child<QLineEdit>(dialog, "cxTextEdit7")->clear();
                  QTest::mouseClick(Child<QPushButton>(dialog, "cxButton1"), Qt::LeftButton);
              });
    // Twenty-two base columns all 0 or empty; ProxyPort is stored as 0 though the spin box starts
    // at 80; then the installer's alerting defaults and the history's 7 and 400, which the dialog
    // leaves as they are.
    QCOMPARE(RowText(*m_fixture), QString("0|0|0|0|0|0||0|0|||0|0|0||||0|||0|0|0|0|10|0|0|0|0||7|400"));
    auto db = Database::Open(m_fixture->Info().ODatabasePath);
    // typeof checks the storage class: zero must be stored as an integer, not as text.
    auto q = db.Prepare("SELECT typeof(SMTPTimeOut), typeof(ScanTimeOut) FROM 'Options';");
    QVERIFY(q.Step());
    QCOMPARE(q.ColumnText(0), std::string("integer"));
    QCOMPARE(q.ColumnText(1), std::string("integer"));
}

void SettingsDialogTest::applyStoresAndKeepsTheDialogOpen() {
    bool openAfterApply = false;
    QString rowAfterApply;
    WithModal([&] { m_tray->N19Click(); },
              [&](TForm3* dialog) {
                  Child<QLineEdit>(dialog, "cxTextEdit7")->setText("applied.example");
                  // Apply writes the values at once.
                  QTest::mouseClick(Child<QPushButton>(dialog, "cxButton3"), Qt::LeftButton);
                  openAfterApply = dialog->isVisible();
                  // Read while the dialog is still open, so the row can only come from Apply.
                  rowAfterApply = RowText(*m_fixture);
                  // Changed again and closed without OK: the applied values stay.
                  Child<QLineEdit>(dialog, "cxTextEdit7")->setText("dropped.example");
                  // Esc drops the second change but cannot undo what Apply already stored.
                  QTest::keyClick(dialog, Qt::Key_Escape);
              });
    QVERIFY(openAfterApply);
    QVERIFY2(rowAfterApply.contains("|applied.example|"), qPrintable(rowAfterApply));
    QVERIFY(RowText(*m_fixture).contains("|applied.example|"));
    // Apply also updates the shared record, not only the row.
    QCOMPARE(m_tray->OptionInfo().SMTPServer, std::string("applied.example"));
}

void SettingsDialogTest::proxyEnablingRule() {
    TOptionInfo options;
    TForm3 dialog(options, m_fixture->Info().ODatabasePath);
    // Loads a default record, leaving "User proxy-server" unchecked.
    dialog.LoadOptions();
    dialog.SelectPage(SettingsPage::ProxyServer);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // One character per control in the order listed, '1' when enabled: the two choices, address,
    // port, the login box, user, password.
    auto enabled = [&] {
        QString s;
        for (const char* name : {"cxRadioButton1", "cxRadioButton2", "cxTextEdit1", "cxSpinEdit1", "cxCheckBox3",
                                 "cxTextEdit2", "cxTextEdit3"})
            s += Child<QWidget>(&dialog, name)->isEnabled() ? '1' : '0';
        return s;
    };
    auto click = [&](const char* name) {
        auto* button = Child<QAbstractButton>(&dialog, name);
        // Clicks 8 pixels from the left edge at mid-height, where the button's indicator is, so
        // the click toggles it whatever the widget's width.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    };
    QCOMPARE(enabled(), QString("0000000"));  // "User proxy-server" unchecked: all off
    click("cxCheckBox2");
    // Proxy on with automatic detection: both choices and the login box are enabled, while
    // address, port and login fields stay off.
    QCOMPARE(enabled(), QString("1100100"));
    click("cxRadioButton2");
    QVERIFY(Child<QRadioButton>(&dialog, "cxRadioButton2")->isChecked());
    // Specified settings enable address and port.
    QCOMPARE(enabled(), QString("1111100"));
    click("cxCheckBox3");
    // The login box enables user and password.
    QCOMPARE(enabled(), QString("1111111"));
    click("cxRadioButton1");
    // Back to automatic detection: address and port go off, but user and password stay on because
    // they follow only the login box and the master box.
    QCOMPARE(enabled(), QString("1100111"));
    click("cxCheckBox2");
    // The master box turns off all seven, whatever the choices beneath it.
    QCOMPARE(enabled(), QString("0000000"));
    click("cxCheckBox2");  // back on: the choices made before decide
    QCOMPARE(enabled(), QString("1100111"));
}

void SettingsDialogTest::mailLoginEnablingRule() {
    TOptionInfo options;
    // With mail login stored as 1, the user and password boxes must be enabled right after
    // loading.
    options.SMTPAuth = 1;
    TForm3 dialog(options, m_fixture->Info().ODatabasePath);
    dialog.LoadOptions();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* user = Child<QWidget>(&dialog, "cxTextEdit8");
    auto* password = Child<QWidget>(&dialog, "cxTextEdit9");
    QVERIFY(user->isEnabled() && password->isEnabled());
    auto* box = Child<QCheckBox>(&dialog, "cxCheckBox7");
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    QVERIFY(!user->isEnabled() && !password->isEnabled());
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    QVERIFY(user->isEnabled() && password->isEnabled());
}

void SettingsDialogTest::launchOnStartupWritesAndRemovesTheAutostartEntry() {
    // True first, then false: the second pass must remove the entry written by the first.
    for (bool launch : {true, false}) {
        WithModal([&] { m_tray->N19Click(); },
                  [&](TForm3* dialog) {
                      Child<QCheckBox>(dialog, "cxCheckBox5")->setChecked(launch);
                      // Return on the dialog itself activates OK.
                      QTest::keyClick(dialog, Qt::Key_Return);
                  });
        QCOMPARE(m_tray->OptionInfo().RunService, launch ? 1 : 0);
        QCOMPARE(QFile::exists(m_autostartEntry), launch);
        if (launch) {
            QFile entry(m_autostartEntry);
            QVERIFY(entry.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(entry.readAll());
            // The Exec line must name the running binary; the surrounding newlines make it a whole
            // line of the entry.
            QVERIFY2(text.contains("\nExec=" + QCoreApplication::applicationFilePath() + "\n"), qPrintable(text));
        }
    }
}

void SettingsDialogTest::checkSettingsAgainstARealServerAndAClosedPort() {
    std::string failure;
    // A real SMTP server on loopback with default behaviour; `failure` carries the reason if it
    // cannot start.
    auto server = SmtpTestServer::Start({}, failure);
    QVERIFY2(server, failure.c_str());
    // A loopback listener of the Refusing kind supplies the port used as the failing case.
    LoopbackListener closed(LoopbackListener::Kind::Refusing);
    QVERIFY(closed.Port() > 0);
    struct Case {
        std::string address;
        const char* message;
    };
    const Case cases[] = {
        {server->Address(), "Connection ok."},
        {"127.0.0.1:" + std::to_string(closed.Port()), "Connection error."},
    };
    for (const Case& c : cases) {
        QStringList shown;
        WithModal([&] { m_tray->N19Click(); },
                  [&](TForm3* dialog) {
                      // The values as they stand, not saved.
                      Child<QLineEdit>(dialog, "cxTextEdit7")->setText(QString::fromStdString(c.address));
                      Child<QSpinBox>(dialog, "cxSpinEdit3")->setValue(100);
                      // Queued for the result box, which otherwise would wait for a click.
                      MessageBox::SetNextAnswer(MessageBox::Answer::Ok);
                      const int boxes = MessageBox::Count();
                      QTest::mouseClick(Child<QPushButton>(dialog, "cxButton4"), Qt::LeftButton);
                      // The text is taken only when exactly one new box appeared, so no box or two
                      // boxes both fail the comparison below.
                      if (MessageBox::Count() == boxes + 1) shown << MessageBox::LastText();
                      // Checking settings must not close the dialog.
                      QVERIFY(dialog->isVisible());  // the test leaves the dialog open
                  });
        QCOMPARE(shown, QStringList({c.message}));
    }
    // Checking the connection sends no mail to the server.
    QVERIFY(server->Received().empty());  // no mail sent
    // The typed address was never saved.
    QVERIFY(!RowText(*m_fixture).contains("127.0.0.1"));
}

// "Send test mail" sends one real mail with the values as they stand and shows
// the server's answer, or why it failed.
void SettingsDialogTest::sendTestMailShowsTheServersAnswer() {
    std::string failure;
    auto plain = SmtpTestServer::Start({}, failure);
    QVERIFY2(plain, failure.c_str());
    // This server requires a login; the third refuses the named recipient.
    auto login = SmtpTestServer::Start(LoginRequired(), failure);
    QVERIFY2(login, failure.c_str());
    auto refusing = SmtpTestServer::Start(RefusingRecipient("ops@example.org"), failure);
    QVERIFY2(refusing, failure.c_str());
    LoopbackListener closed(LoopbackListener::Kind::Refusing);
    QVERIFY(closed.Port() > 0);
    struct Case {
        std::string server;
        bool login;
        std::string to;
        QString starts;    // how the message begins
        QString contains;  // and what it must say besides
    };
    // Each case gives server, whether to log in, recipient, how the box's text must begin and what
    // it must also contain; the first recipient has a display name, the last is not an address at
    // all.
    const Case cases[] = {
        {plain->Address(), false, "Ops <ops@example.org>", "The test mail was sent to ops@example.org",
         "The server answered: 250"},
        {login->Address(), true, "ops@example.org", "The test mail was sent to ops@example.org",
         "The server answered: 250"},
        {refusing->Address(), false, "ops@example.org", "The test mail was not sent: ", "The server's last answer: 550 5.1.1 Recipient refused"},
        {"127.0.0.1:" + std::to_string(closed.Port()), false, "ops@example.org", "The test mail was not sent: ",
         QString("smtp://127.0.0.1:%1: ").arg(closed.Port())},
        {plain->Address(), false, "ops at example", "The test mail was not sent: ", "\"Mail To\" is not a mail address"},
    };
    for (const Case& c : cases) {
        QString shown;
        WithModal([&] { m_tray->N19Click(); },
                  [&](TForm3* dialog) {
                      Child<QLineEdit>(dialog, "cxTextEdit7")->setText(QString::fromStdString(c.server));
                      if (c.login) {
                          // click() rather than setChecked, so the box's toggled handling runs and
                          // enables the user and password boxes before they are filled.
                          Child<QCheckBox>(dialog, "cxCheckBox7")->click();
                          Child<QLineEdit>(dialog, "cxTextEdit8")->setText(kTestLogin);
                          Child<QLineEdit>(dialog, "cxTextEdit9")->setText(kTestPassword);
                      }
                      // The sender carries a display name; the server must see only the bare
                      // address.
                      Child<QLineEdit>(dialog, "cxTextEdit4")->setText("Orvane <orvane@example.org>");
                      Child<QLineEdit>(dialog, "cxTextEdit5")->setText(QString::fromStdString(c.to));
                      Child<QSpinBox>(dialog, "cxSpinEdit3")->setValue(300);
                      MessageBox::SetNextAnswer(MessageBox::Answer::Ok);
                      const int boxes = MessageBox::Count();
                      QTest::mouseClick(Child<QPushButton>(dialog, "SendTestMailButton"), Qt::LeftButton);
                      if (MessageBox::Count() == boxes + 1) shown = MessageBox::LastText();
                      QVERIFY(dialog->isVisible());
                  });
        QVERIFY2(shown.startsWith(c.starts) && shown.contains(c.contains), qPrintable(shown));
    }
    // Each of these two servers got exactly one mail: the invalid recipient in the last case is
    // rejected before the plain server is contacted.
    for (const auto* server : {plain.get(), login.get()}) {
        const auto mails = server->Received();
        QCOMPARE(mails.size(), size_t(1));
        QCOMPARE(mails[0].mailFrom, std::string("orvane@example.org"));
        // The display name of the first case's recipient is dropped; only the bare address reaches
        // the envelope.
        QCOMPARE(mails[0].rcptTo, std::vector<std::string>{"ops@example.org"});
        QVERIFY2(mails[0].content.find("Subject: Orvane test mail") != std::string::npos, mails[0].content.c_str());
    }
    // The login server records which user logged in.
    QCOMPARE(login->Received()[0].login, std::string(kTestLogin));
    // The refusing server recorded nothing, since its recipient was refused.
    QVERIFY(refusing->Received().empty());
    // Sending a test mail saves none of the typed values.
    QVERIFY(!RowText(*m_fixture).contains("example.org"));  // nothing was saved
}

// Both password boxes show dots until their button shows what is typed.
void SettingsDialogTest::passwordsAreMaskedUntilShown() {
    WithModal([&] { m_tray->N19Click(); },
              [&](TForm3* dialog) {
                  for (const char* name : {"cxTextEdit3", "cxTextEdit9"}) {
                      auto* box = Child<QLineEdit>(dialog, name);
                      // Each password box has a show button named after it with "Show" appended.
                      auto* show = Child<QToolButton>(dialog, (QString(name) + "Show").toLatin1().constData());
                      QVERIFY(box != nullptr && show != nullptr);
                      QCOMPARE(box->echoMode(), QLineEdit::Password);
                      // Each click toggles between dots and plain text.
                      show->click();
                      QCOMPARE(box->echoMode(), QLineEdit::Normal);
                      show->click();
                      QCOMPARE(box->echoMode(), QLineEdit::Password);
                  }
              });
}

void SettingsDialogTest::latin1TextsSurviveASaveThatDidNotTouchThem() {
    // A row kept by an older console holds Latin-1 ("p\xe4ss" is "päss"): not
    // UTF-8, so the boxes show replacement characters. Saving another value
    // must write the untouched texts back as they were stored; a retyped one
    // is stored as typed.
    TOptionInfo& options = m_tray->OptionInfo();
    // Raw Latin-1 bytes placed in the shared record before the dialog loads it.
    options.SMTPPasswd = "p\xe4ss";
    options.SMTPUser = "m\xfcller";
    options.ProxyUser = "j\xf6rg";
    WithModal([&] { m_tray->N19Click(); },
              [&](TForm3* dialog) {
                  // Changes an unrelated value, so OK writes the whole row.
                  Child<QSpinBox>(dialog, "cxSpinEdit4")->setValue(9);
                  // The proxy user is retyped, so its stored bytes become the UTF-8 encoding of
                  // what was typed.
                  Child<QLineEdit>(dialog, "cxTextEdit2")->setText(QString::fromUtf8("j\xc3\xb6rg"));
                  QTest::mouseClick(Child<QPushButton>(dialog, "cxButton1"), Qt::LeftButton);
              });
    auto db = Database::Open(m_fixture->Info().ODatabasePath);
    auto q = db.Prepare("SELECT SMTPPasswd, SMTPUser, ProxyUser, ScanTimeOut FROM 'Options';");
    QVERIFY(q.Step());
    // The untouched password and mail user keep their Latin-1 bytes instead of replacement
    // characters.
    QCOMPARE(q.ColumnText(0), std::string("p\xe4ss"));
    QCOMPARE(q.ColumnText(1), std::string("m\xfcller"));
    QCOMPARE(q.ColumnText(2), std::string("j\xc3\xb6rg"));
    QCOMPARE(q.ColumnInt(3), 9);
    // The shared record keeps the original bytes too.
    QCOMPARE(m_tray->OptionInfo().SMTPPasswd, std::string("p\xe4ss"));
}

void SettingsDialogTest::aNegativePauseIsShownAndSavedAsTheServicesOneMinute() {
    // Written by hand or by another program: the service pauses one minute for
    // it. Saving another setting must not make it 0, which runs cycles back to back.
    m_tray->OptionInfo().ScanTimeOut = -5;
    WithModal([&] { m_tray->N19Click(); },
              [&](TForm3* dialog) {
                  // The negative value is shown as 1.
                  QCOMPARE(Child<QSpinBox>(dialog, "cxSpinEdit4")->value(), 1);
                  // Only the report days are changed; the pause is left as shown.
                  Child<QSpinBox>(dialog, "cxSpinEdit2")->setValue(45);
                  QTest::mouseClick(Child<QPushButton>(dialog, "cxButton1"), Qt::LeftButton);
              });
    auto db = Database::Open(m_fixture->Info().ODatabasePath);
    auto q = db.Prepare("SELECT ScanTimeOut, DaysDeleteReport FROM 'Options';");
    QVERIFY(q.Step());
    // Stored as 1, matching the one-minute pause the service already used for the negative value.
    QCOMPARE(q.ColumnInt(0), 1);
    QCOMPARE(q.ColumnInt(1), 45);
}

namespace {

// The alerting columns of the row, in stored order, joined by '|'.
QString AlertColumnsText(const ConsoleFixture& fixture) {
    auto db = Database::Open(fixture.Info().ODatabasePath);
    auto q = db.Prepare("SELECT AlertMode, AlertRetries, AlertRetryDelay, RemindMinutes, RecoveryNotice, GroupMail, "
                        "UnknownAfter, ConnectivityHost FROM 'Options';");
    QStringList columns;
    // With no row the result is an empty string.
    if (q.Step())
        for (int i = 0; i < q.ColumnCount(); ++i) columns << QString::fromStdString(q.ColumnText(i));
    return columns.join('|');
}

// The record's alerting fields in the same order and format as AlertColumnsText, checks as 0 or 1.
QString AlertFieldsText(const TOptionInfo& o) {
    return QStringList({QString::number(o.AlertMode), QString::number(o.AlertRetries),
                        QString::number(o.AlertRetryDelay), QString::number(o.RemindMinutes),
                        QString::number(o.RecoveryNotice), QString::number(o.GroupMail),
                        QString::number(o.UnknownAfter), QString::fromStdString(o.ConnectivityHost)})
        .join('|');
}

// The same eight values as shown by the alerting page's controls, checks as 1 or 0.
QString AlertControlsText(TForm3* dialog) {
    auto flag = [&](const char* name) { return QString::number(Child<QCheckBox>(dialog, name)->isChecked() ? 1 : 0); };
    auto number = [&](const char* name) { return QString::number(Child<QSpinBox>(dialog, name)->value()); };
    return QStringList({flag("AlertModeCheck"), number("AlertRetriesSpin"), number("AlertRetryDelaySpin"),
                        number("RemindMinutesSpin"), flag("RecoveryNoticeCheck"), flag("GroupMailCheck"),
                        number("UnknownAfterSpin"), Child<QLineEdit>(dialog, "ConnectivityHostEdit")->text()})
        .join('|');
}

// Fills the alerting controls in column order.
void SetAlertControls(TForm3* dialog, bool mode, int retries, int delay, int remind, bool recovery, bool group,
                      int unknown, const QString& host) {
    Child<QCheckBox>(dialog, "AlertModeCheck")->setChecked(mode);
    Child<QSpinBox>(dialog, "AlertRetriesSpin")->setValue(retries);
    Child<QSpinBox>(dialog, "AlertRetryDelaySpin")->setValue(delay);
    Child<QSpinBox>(dialog, "RemindMinutesSpin")->setValue(remind);
    Child<QCheckBox>(dialog, "RecoveryNoticeCheck")->setChecked(recovery);
    Child<QCheckBox>(dialog, "GroupMailCheck")->setChecked(group);
    Child<QSpinBox>(dialog, "UnknownAfterSpin")->setValue(unknown);
    Child<QLineEdit>(dialog, "ConnectivityHostEdit")->setText(host);
}

pid_t ServicePid() {
    try {
        // Any error from the service manager yields -1, which every caller treats as "no process".
        return platform::OpenServiceManager()->Query(kServiceName).Pid;
    } catch (const std::exception&) {
        return -1;
    }
}

}  // namespace

void SettingsDialogTest::alertingPageShowsDefaultsSavesAndReadsBack() {
    // Mode off, no retries, retry delay 10, no reminders, no recovery notice, no grouping, unknown
    // never, empty host, which leaves the trailing bar.
    const QString defaults = "0|0|10|0|0|0|0|";
    QCOMPARE(AlertColumnsText(*m_fixture), defaults);  // as the installer makes the row
    WithModal([&] { m_tray->N19Click(); },
              [&](TForm3* dialog) {
                  dialog->SelectPage(SettingsPage::Alerting);
                  QCOMPARE(dialog->windowTitle(), QString("Settings: Alerting"));
                  // The controls are enabled because this row has the alerting columns.
                  QVERIFY(Child<QWidget>(dialog, "AlertingControls")->isEnabled());
                  QCOMPARE(AlertControlsText(dialog), defaults);
                  // Each default is named beside its control.
                  const std::pair<const char*, const char*> shown[] = {
                      {"AlertModeDefault", "default: off \u2014 every failure alerts at every cycle"},
                      {"AlertRetriesDefault", "default: 0 \u2014 the first failure counts"},
                      {"AlertRetryDelayDefault", "default: 10 s"},
                      {"RemindMinutesDefault", "default: 0 \u2014 no reminders"},
                      {"RecoveryNoticeDefault", "default: off"},
                      {"GroupMailDefault", "default: off \u2014 one mail per notice"},
                      {"UnknownAfterDefault", "default: 0 \u2014 never"},
                      {"ConnectivityHostDefault", "default: empty \u2014 none"},
                  };
                  // Each label is compared in full, dash included.
                  for (const auto& [name, text] : shown) QCOMPARE(Child<QLabel>(dialog, name)->text(), QString(text));
                  SetAlertControls(dialog, true, 2, 15, 240, true, true, 3, "192.0.2.1");
                  QTest::mouseClick(Child<QPushButton>(dialog, "cxButton1"), Qt::LeftButton);
              });
    const QString set = "1|2|15|240|1|1|3|192.0.2.1";
    QCOMPARE(AlertColumnsText(*m_fixture), set);
    // OK also copies the values into the shared record.
    QCOMPARE(AlertFieldsText(m_tray->OptionInfo()), set);  // the shared record too
    TOptionInfo reread;  // as the service reads the row at its start
    // ReadOptions is the service's reading of the row at its start, so what the dialog stores must
    // survive it.
    ReadOptions(m_fixture->Info().ODatabasePath, reread);
    QCOMPARE(AlertFieldsText(reread), set);

    // Opened again it shows what is stored; set back to the defaults, it stores them.
    QString shownAgain;
    WithModal([&] { m_tray->N19Click(); },
              [&](TForm3* dialog) {
                  // Reopened, the page shows the stored values, not the defaults.
                  shownAgain = AlertControlsText(dialog);
                  SetAlertControls(dialog, false, 0, 10, 0, false, false, 0, "");
                  // Return in the host box accepts, as Return in the mail server box does.
                  QTest::keyClick(Child<QLineEdit>(dialog, "ConnectivityHostEdit"), Qt::Key_Return);
              });
    QCOMPARE(shownAgain, set);
    // Setting the defaults back stores them, the empty host included.
    QCOMPARE(AlertColumnsText(*m_fixture), defaults);
}

void SettingsDialogTest::alertingPageIsDisabledOnAStoreWithoutItsColumns() {
    // The Options table as a store made before the alerting columns has it.
    {
        auto db = Database::Open(m_fixture->Info().ODatabasePath);
        // Copies only the 22 base columns into a new table and puts it in place of Options, so the
        // row keeps its values but has no alerting or history columns.
        db.Execute("CREATE TABLE Old AS SELECT MonitorStatus, AutoUpdate, ManualUpdate, UserProxy, AutoProxy, "
                   "ManualProxy, ProxyAddress, ProxyPort, ProxyAuth, ProxyUser, ProxyPass, DeleteReport, RunService, "
                   "DaysDeleteReport, SMTPServer, SMTPUser, SMTPPasswd, SMTPAuth, SMTPFrom, SMTPTo, SMTPTimeOut, "
                   "ScanTimeOut FROM Options;");
        db.Execute("DROP TABLE Options;");
        db.Execute("ALTER TABLE Old RENAME TO Options;");
    }
    const int boxes = MessageBox::Count();
    bool enabled = true;
    QString note;
    WithModal([&] { m_tray->N19Click(); },
              [&](TForm3* dialog) {
                  dialog->SelectPage(SettingsPage::Alerting);
                  // The alerting controls are read while their page is showing.
                  enabled = Child<QWidget>(dialog, "AlertingControls")->isEnabled();
                  note = Child<QLabel>(dialog, "AlertingStoreNote")->text();
                  Child<QLineEdit>(dialog, "cxTextEdit7")->setText("old.example");
                  QTest::mouseClick(Child<QPushButton>(dialog, "cxButton1"), Qt::LeftButton);
              });
    QVERIFY(!enabled);
    QVERIFY2(note.contains("no alerting columns") && note.contains("orvane-setup"), qPrintable(note));
    // No error box, so saving skipped the missing columns rather than failing.
    QCOMPARE(MessageBox::Count(), boxes);  // saved without an error
    // Only the 22 base columns remain: the installer's values with the new mail server.
    QCOMPARE(RowText(*m_fixture), QString("1|1|0|0|0|0||0|0|||0|0|30|old.example|||0|||0|1"));

    // The installer run again adds the columns: the page is there to use.
    InstallSettings settings;
    settings.Folder = m_fixture->InstallFolder().toStdString();
    // Progress messages are discarded.
    Install(settings, [](const std::string&) {});
    WithModal([&] { m_tray->N19Click(); },
              [&](TForm3* dialog) {
                  enabled = Child<QWidget>(dialog, "AlertingControls")->isEnabled();
                  note = Child<QLabel>(dialog, "AlertingStoreNote")->text();
                  Child<QSpinBox>(dialog, "AlertRetriesSpin")->setValue(3);
                  QTest::mouseClick(Child<QPushButton>(dialog, "cxButton1"), Qt::LeftButton);
              });
    QVERIFY(enabled);
    QCOMPARE(note, QString("The service reads these options when it starts."));
    // The added columns take their defaults, apart from the retries just saved as 3.
    QCOMPARE(AlertColumnsText(*m_fixture), QString("0|3|10|0|0|0|0|"));
}

void SettingsDialogTest::restartNoteNamesTheStartTimeOptionsChanged() {
    TOptionInfo options;
    options.SMTPServer = "mail.example";
    // Built directly and never shown modally, so its controls can be changed between checks.
    TForm3 dialog(options, m_fixture->Info().ODatabasePath);
    dialog.LoadOptions();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* note = Child<QLabel>(&dialog, "RestartNote");
    // Hidden at first: nothing differs from the loaded values.
    QVERIFY(!note->isVisible());
    // The console's own options do not concern the service.
    Child<QCheckBox>(&dialog, "cxCheckBox4")->setChecked(true);
    Child<QLineEdit>(&dialog, "cxTextEdit1")->setText("proxy.example");
    QVERIFY(!note->isVisible());
    Child<QLineEdit>(&dialog, "cxTextEdit7")->setText("other.example");
    Child<QSpinBox>(&dialog, "AlertRetriesSpin")->setValue(2);
    // The note shows once an option the service reads only at its start differs from the loaded
    // value.
    QVERIFY(note->isVisible());
    QCOMPARE(note->text(), QString("The service reads these only when it starts: SMTP-server, Retries."));
    // Set back as loaded: nothing left to say.
    Child<QLineEdit>(&dialog, "cxTextEdit7")->setText("mail.example");
    Child<QSpinBox>(&dialog, "AlertRetriesSpin")->setValue(0);
    QVERIFY(!note->isVisible());
    // Applied, the stored values are the new reference.
    Child<QSpinBox>(&dialog, "UnknownAfterSpin")->setValue(4);
    QVERIFY(note->isVisible());
    // Apply makes the stored values the new reference, so the note hides without any value being
    // reverted.
    QTest::mouseClick(Child<QPushButton>(&dialog, "cxButton3"), Qt::LeftButton);
    QVERIFY(!note->isVisible());
    // The applied UnknownAfter of 4 is in the row.
    QCOMPARE(AlertColumnsText(*m_fixture), QString("0|0|10|0|0|0|4|"));
}

void SettingsDialogTest::restartOfferRestartsARunningService_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("Yes restarts") << true;
    QTest::newRow("No keeps it running") << false;
}

void SettingsDialogTest::restartOfferRestartsARunningService() {
    QFETCH(bool, yes);
    // Installs the real service with the fixture's environment, so it uses the fixture's
    // installation.
    QProcess install;
    install.setProcessEnvironment(m_fixture->Environment());
    install.start(ORVANESVC_BIN, {"-install"});
    // Waits up to 20 seconds for the install to finish.
    QVERIFY(install.waitForFinished(20000));
    QCOMPARE(install.exitCode(), 0);
    ServiceControl control;
    QVERIFY(control.StartServiceAndWait(kServiceName));
    // The first process id; a restart must replace it.
    const pid_t first = ServicePid();
    QVERIFY(first > 0);

    // Only the console's own options changed: no question, the service stays.
    int boxes = MessageBox::Count();
    WithModal([&] { m_tray->N19Click(); },
              [&](TForm3* dialog) {
                  // Deleting reports is one of the console's own options.
                  Child<QCheckBox>(dialog, "cxCheckBox4")->setChecked(true);
                  QTest::mouseClick(Child<QPushButton>(dialog, "cxButton1"), Qt::LeftButton);
              });
    // No box and the same process: nothing was restarted.
    QCOMPARE(MessageBox::Count(), boxes);
    QCOMPARE(ServicePid(), first);

    // A start-time option changed: the question, and the answer is done.
    MessageBox::SetNextAnswer(yes ? MessageBox::Answer::Yes : MessageBox::Answer::No);
    WithModal([&] { m_tray->N19Click(); },
              [&](TForm3* dialog) {
                  // Two options the service reads only at its start.
                  Child<QSpinBox>(dialog, "AlertRetriesSpin")->setValue(2);
                  Child<QLineEdit>(dialog, "cxTextEdit5")->setText("admin@example.org");
                  QTest::mouseClick(Child<QPushButton>(dialog, "cxButton1"), Qt::LeftButton);
              });
    QCOMPARE(MessageBox::Count(), boxes + 1);
    // The question lists the changed options by their captions.
    QCOMPARE(MessageBox::LastText(), QString("The service reads these settings only when it starts: Mail To, "
                                             "Retries.\nRestart the service now?"));
    // The row already holds the new value, whatever the answer.
    QCOMPARE(AlertColumnsText(*m_fixture), QString("0|2|10|0|0|0|0|"));  // stored before the restart
    // Running after either answer: "No" leaves it alone, "Yes" restarts it.
    QVERIFY(control.IsServiceRunning(kServiceName));
    if (yes) {
        const pid_t second = ServicePid();
        // A restart gives a new, positive process id.
        QVERIFY2(second > 0 && second != first, qPrintable(QString("%1 -> %2").arg(first).arg(second)));
    } else {
        QCOMPARE(ServicePid(), first);
    }
}

// Creates the application object and runs every test slot in order.
QTEST_MAIN(SettingsDialogTest)
#include "tst_settingsdialog.moc"
