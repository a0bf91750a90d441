// The reports window on a real errors database: the list by host and dates,
// "Refresh", "Clear all...", "Delete checked...", the keys and the opener; the
// columns sorting; the host's outages and its checks' availability (with a
// history database that the test writes).
#include <sqlite3.h>

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <filesystem>
#include <functional>
#include <memory>

#include "console/common/MessageBox.h"
#include "console/mainwindow/MainWindow.h"
#include "console/reports/OutageReport.h"
#include "console/reports/ReportsWindow.h"
#include "store/Database.h"
#include "store/HistoryTables.h"
#include "tests/console/ConsoleFixture.h"

namespace {

// A date relative to today in the yyyy-MM-dd form the failures are stored with: Day(-1) is
// yesterday. At appends a time to it.
QString Day(int offset) { return QDate::currentDate().addDays(offset).toString("yyyy-MM-dd"); }
std::string At(int dayOffset, const char* time) { return (Day(dayOffset) + ' ' + time).toStdString(); }

// Runs `inside` on the modal window that `open` shows; the window is closed
// afterwards whatever `inside` did, so a failing check never hangs the test.
void WithModal(const std::function<void()>& open, const std::function<void(QDialog*)>& inside) {
    // The zero-delay timer fires only once an event loop runs, which the modal exec in open()
    // starts, so the callback finds the dialog as the active modal widget. If no modal appears,
    // ran stays false and the check below fails.
    bool ran = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ran = dialog != nullptr;
        if (dialog != nullptr) inside(dialog);
        // Rejects only a dialog that is still shown. If `inside` closed it (for example with
        // Enter), its own result is kept.
        if (dialog != nullptr && dialog->isVisible()) dialog->reject();
    });
    open();
    QVERIFY2(ran, "no modal window was shown");
}

}  // namespace

// init and cleanup run around every test slot. Each test therefore gets a fresh installation and a
// new reports form on its errors database, set to host web1.
class ReportsWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void listsTodaysFailuresOfTheHostAndFollowsTheDates();
    void deleteCheckedTakesOnlyTheTickedRow();
    void clearAllDeletesTheListedRowsOnly();
    void answeringNoDeletesNothing();
    void keysCloseTheWindow_data();
    void keysCloseTheWindow();
    void reportOfTheFocusedHost_data();
    void reportOfTheFocusedHost();
    void storeErrorIsShownAndTheListStaysEmpty();
    void twentyThousandFailuresListAndClear();
    void columnsSortByAClickOnTheirHeader();
    void outagesAndAvailabilityOfTheDays();
    void aStoreWithoutOutagesSaysSoAndStillListsFailures();

private:
    QStringList ListTexts(const char* list = "sListView1") const;
    void Outage(const std::string& type, const std::string& port, std::int64_t started, const std::string& ended,
                const std::string& host = "web1");
    int Count(const std::string& where = "1") const;
    QAction* Action(const char* name) const { return m_form->findChild<QAction*>(name); }
    std::unique_ptr<ConsoleFixture> m_fixture;
    std::unique_ptr<TForm7> m_form;
};

void ReportsWindowTest::init() {
    m_fixture = std::make_unique<ConsoleFixture>();
    QVERIFY(m_fixture->Ok());
    // The form is created after the fixture, so the errors database path it is given already
    // exists.
    m_form = std::make_unique<TForm7>();
    m_form->SetErrorsDatabase(m_fixture->ErrorsDatabase().toStdString());
    m_form->SetHost("web1");
}

void ReportsWindowTest::cleanup() {
    // Drops any preset answer a test left unused, so it cannot answer a box in the next test.
    MessageBox::ClearAnswers();
    // The form goes before the fixture, so the window is destroyed before the installation it
    // reads.
    m_form.reset();
    m_fixture.reset();
}

// Flattens a tree into one string per top-level row, columns joined by " | ", the shape the
// expectations are written in.
QStringList ReportsWindowTest::ListTexts(const char* name) const {
    auto* list = m_form->findChild<QTreeWidget*>(name);
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        QStringList columns;
        for (int c = 0; c < list->columnCount(); ++c) columns << item->text(c);
        texts << columns.join(" | ");
    }
    return texts;
}

// Writes an outage and a state row for its check. INSERT OR IGNORE lets several outages of one
// check share a state row without failing on a conflict.
void ReportsWindowTest::Outage(const std::string& type, const std::string& port, std::int64_t started,
                               const std::string& ended, const std::string& host) {
    auto db = Database::Open(m_fixture->ErrorsDatabase().toStdString());
    db.Execute("INSERT INTO Outages (Host, ScanType, Port, Started, Confirmed, Ended, FailedChecks, LastMessage) "
               "VALUES ('" + host + "','" + type + "','" + port + "'," + std::to_string(started) + "," +
               std::to_string(started) + "," + ended + ",4,'" + type + " Server Error.');");
    db.Execute("INSERT OR IGNORE INTO CheckState (Host, ScanType, Port, State) VALUES ('" + host + "','" + type +
               "','" + port + "','up');");
}

// The where clause is spliced in as SQL; the default "1" counts every row. A query that yields no
// row gives -1, which no expectation accepts.
int ReportsWindowTest::Count(const std::string& where) const {
    auto db = Database::Open(m_fixture->ErrorsDatabase().toStdString());
    auto q = db.Prepare("SELECT COUNT(*) FROM Errors WHERE " + where + ";");
    return q.Step() ? q.ColumnInt(0) : -1;
}

// The failures sit on both sides of today's borders (yesterday 23:59:59, tomorrow 00:00:00) plus
// one of another host, so today's list must show exactly two rows.
void ReportsWindowTest::listsTodaysFailuresOfTheHostAndFollowsTheDates() {
    m_fixture->InsertFailure("web1", "HTTP", At(-1, "23:59:59"), "HTTP Server Error: Service Unavailable.");
    m_fixture->InsertFailure("web1", "FTP", At(0, "00:00:00"), "FTP Server Error.");
    m_fixture->InsertFailure("web1", "TCP", At(0, "23:59:59"), "TCP Server Error.");
    m_fixture->InsertFailure("web1", "TCP", At(1, "00:00:00"), "TCP Server Error.");
    m_fixture->InsertFailure("web2", "TCP", At(0, "12:00:00"), "TCP Server Error.");

    // The columns: the check type stands under "Check type"; the title names the host.
    auto* list = m_form->findChild<QTreeWidget*>("sListView1");
    QVERIFY(list != nullptr);
    QCOMPARE(list->headerItem()->text(0), QString("Check type"));
    QCOMPARE(list->headerItem()->text(1), QString("Date"));
    QCOMPARE(list->headerItem()->text(2), QString("Error"));
    QCOMPARE(list->columnWidth(0), 151);
    QCOMPARE(list->columnWidth(1), 130);
    QVERIFY(list->header()->sectionsClickable());
    QCOMPARE(m_form->windowTitle(), QString("Reports: web1"));
    QStringList menu;
    for (QAction* a : m_form->findChild<QMenu*>("PopupActionBar1")->actions())
        menu << (a->isSeparator() ? QString("-") : a->objectName() + "=" + a->text());
    QCOMPARE(menu, QStringList({"N1=Refresh", "-", "N2=Clear all...", "N4=Delete checked..."}));
    QCOMPARE(m_form->findChild<QPushButton*>("cxButton1")->text(), QString("Actions"));
    QCOMPARE(m_form->findChild<QPushButton*>("cxButton2")->text(), QString("Ok"));
    QCOMPARE(m_form->findChild<QPushButton*>("cxButton3")->text(), QString("Cancel"));
    QCOMPARE(m_form->findChild<QLabel*>("sLabel1")->text(), QString("Reports : Host"));

    // Shown, it lists today's failures, the last second of the day included.
    m_form->show();
    auto* from = m_form->findChild<QDateEdit*>("sDateEdit1");
    auto* to = m_form->findChild<QDateEdit*>("sDateEdit2");
    QCOMPARE(from->date(), QDate::currentDate());
    QCOMPARE(to->date(), QDate::currentDate());
    QCOMPARE(from->text(), Day(0));
    QCOMPARE(ListTexts(), QStringList({"FTP | " + Day(0) + " 00:00:00 | FTP Server Error.",
                                       "TCP | " + Day(0) + " 23:59:59 | TCP Server Error."}));
    QVERIFY(list->topLevelItem(0)->flags() & Qt::ItemIsUserCheckable);
    QCOMPARE(list->topLevelItem(0)->checkState(0), Qt::Unchecked);

    // A changed date reruns the query.
    from->setDate(QDate::currentDate().addDays(-1));
    QCOMPARE(ListTexts().size(), 3);
    to->setDate(QDate::currentDate().addDays(1));
    QCOMPARE(ListTexts().size(), 4);
    from->setDate(QDate::currentDate().addDays(2));  // after To
    QVERIFY(ListTexts().isEmpty());

    // Typed in the shown form, too.
    from->setFocus();
    from->setSelectedSection(QDateTimeEdit::YearSection);
    from->clear();
    QTest::keyClicks(from, Day(-1));
    QCOMPARE(from->date(), QDate::currentDate().addDays(-1));
    QCOMPARE(ListTexts().size(), 4);

    // "Refresh" picks up what the service wrote meanwhile.
    m_fixture->InsertFailure("web1", "SSH", At(0, "10:00:00"), "SSH Server Error.");
    Action("N1")->trigger();
    QCOMPARE(ListTexts().size(), 5);
}

void ReportsWindowTest::deleteCheckedTakesOnlyTheTickedRow() {
    // Two failures in the same second, as when two checks of a host fail together.
    m_fixture->InsertFailure("web1", "HTTP", At(0, "08:00:00"), "HTTP Server Error.");
    m_fixture->InsertFailure("web1", "FTP", At(0, "08:00:00"), "FTP Server Error.");
    m_fixture->InsertFailure("web1", "TCP", At(0, "09:00:00"), "TCP Server Error.");
    m_form->show();
    auto* list = m_form->findChild<QTreeWidget*>("sListView1");
    QCOMPARE(list->topLevelItemCount(), 3);
    list->topLevelItem(1)->setCheckState(0, Qt::Checked);

    // The preset answer replies to the next question box, so no real dialog blocks the test.
    MessageBox::SetNextAnswer(MessageBox::Answer::Yes);
    Action("N4")->trigger();
    QCOMPARE(MessageBox::LastText(), QString("Do you want to delete checked error messages?"));
    QCOMPARE(ListTexts(), QStringList({"HTTP | " + Day(0) + " 08:00:00 | HTTP Server Error.",
                                       "TCP | " + Day(0) + " 09:00:00 | TCP Server Error."}));
    QCOMPARE(Count(), 2);
    QCOMPARE(Count("ScanType='FTP'"), 0);

    // Nothing ticked: the question, no delete, a fresh list.
    m_fixture->InsertFailure("web1", "SSH", At(0, "10:00:00"), "SSH Server Error.");
    MessageBox::SetNextAnswer(MessageBox::Answer::Yes);
    const int boxes = MessageBox::Count();
    Action("N4")->trigger();
    QCOMPARE(MessageBox::Count(), boxes + 1);
    QCOMPARE(Count(), 3);
    QCOMPARE(ListTexts().size(), 3);
}

// Only the two rows listed for today are deleted. Web1's row from three days ago and web2's row
// must stay.
void ReportsWindowTest::clearAllDeletesTheListedRowsOnly() {
    m_fixture->InsertFailure("web1", "HTTP", At(0, "08:00:00"), "HTTP Server Error.");
    m_fixture->InsertFailure("web1", "FTP", At(0, "08:00:00"), "FTP Server Error.");
    m_fixture->InsertFailure("web1", "TCP", At(-3, "09:00:00"), "TCP Server Error.");
    m_fixture->InsertFailure("web2", "TCP", At(0, "09:00:00"), "TCP Server Error.");
    m_form->show();
    QCOMPARE(ListTexts().size(), 2);
    MessageBox::SetNextAnswer(MessageBox::Answer::Yes);
    Action("N2")->trigger();
    QCOMPARE(MessageBox::LastText(), QString("Do you want to delete all error messages?"));
    QVERIFY(ListTexts().isEmpty());
    QCOMPARE(Count(), 2);
    QCOMPARE(Count("Host='web1' AND ScanType='TCP'"), 1);
    QCOMPARE(Count("Host='web2'"), 1);

    // On the empty list: the question, and nothing deleted.
    MessageBox::SetNextAnswer(MessageBox::Answer::Yes);
    const int boxes = MessageBox::Count();
    Action("N2")->trigger();
    QCOMPARE(MessageBox::Count(), boxes + 1);
    QCOMPARE(Count(), 2);
}

// With a row ticked, answering No to either "Clear all..." or "Delete checked..." must leave both
// the database and the list unchanged.
void ReportsWindowTest::answeringNoDeletesNothing() {
    m_fixture->InsertFailure("web1", "HTTP", At(0, "08:00:00"), "HTTP Server Error.");
    m_form->show();
    m_form->findChild<QTreeWidget*>("sListView1")->topLevelItem(0)->setCheckState(0, Qt::Checked);
    for (const char* action : {"N2", "N4"}) {
        MessageBox::SetNextAnswer(MessageBox::Answer::No);
        Action(action)->trigger();
        QCOMPARE(Count(), 1);
        QCOMPARE(ListTexts().size(), 1);
    }
}

// For each of six controls, Enter should accept the window and Esc reject it. Each row is named
// after the control and the key.
void ReportsWindowTest::keysCloseTheWindow_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("result");
    for (const char* control : {"TForm7", "sDateEdit1", "sDateEdit2", "sListView1", "cxButton2", "cxButton3"}) {
        QTest::addRow("%s Enter", control) << QString(control) << int(Qt::Key_Return) << int(QDialog::Accepted);
        QTest::addRow("%s Esc", control) << QString(control) << int(Qt::Key_Escape) << int(QDialog::Rejected);
    }
}

void ReportsWindowTest::keysCloseTheWindow() {
    QFETCH(QString, control);
    QFETCH(int, key);
    QFETCH(int, result);
    m_fixture->InsertFailure("web1", "HTTP", At(0, "08:00:00"), "HTTP Server Error.");
    int closedWith = -1;
    WithModal([&] { m_form->exec(); },
              [&](QDialog* dialog) {
                  // "TForm7" stands for the dialog itself; the other names are looked up as its
                  // children by object name.
                  QWidget* target = control == "TForm7" ? dialog : dialog->findChild<QWidget*>(control);
                  QVERIFY(target != nullptr);
                  QTest::keyClick(target, Qt::Key(key));
                  // -1 if the key left the window open, so a key that did not close it fails the
                  // comparison.
                  closedWith = dialog->isVisible() ? -1 : dialog->result();
              });
    QCOMPARE(closedWith, result);
    QCOMPARE(Count(), 1);  // closing writes nothing
}

// Focusing the host node or one of its check-type children must both open the report for web1.
void ReportsWindowTest::reportOfTheFocusedHost_data() {
    QTest::addColumn<QString>("focus");  // the node focused in the host list
    QTest::newRow("host node") << "web1";
    QTest::newRow("check-type node") << "HTTP";
}

void ReportsWindowTest::reportOfTheFocusedHost() {
    QFETCH(QString, focus);
    {
        // Two jobs of web1 make the main window's host list show web1 with HTTP and FTP under it.
        // The scope ends the database object before the window opens the file.
        auto db = Database::Open((m_fixture->InstallFolder() + "/jobs.db").toStdString());
        for (const char* check : {"HTTP", "FTP"})
            db.Execute(std::string("INSERT INTO Jobs (Folder,ActiveCheck,Host,IP,CheckType,CheckPort) VALUES "
                                   "('Folders\\',1,'web1','10.0.0.1','") + check + "',80);");
    }
    m_fixture->InsertFailure("web1", "HTTP", At(0, "08:00:00"), "HTTP Server Error.");
    m_fixture->InsertFailure("web1", "FTP", At(0, "08:00:01"), "FTP Server Error.");
    // The web2 failure has the same time as web1's FTP row and must not be listed.
    m_fixture->InsertFailure("web2", "FTP", At(0, "08:00:01"), "FTP Server Error.");
    TScannerInfo info = m_fixture->Info();
    TOptionInfo options;
    TJobsInfo job;
    TUpdateInfo update;
    TForm9 window(info, options, job, update);
    window.show();
    // The expectation below requires that, with "Folders" current, the host list holds one host,
    // web1.
    window.sTreeView1()->setCurrentItem(window.sTreeView1()->topLevelItem(0));  // "Folders"
    QTreeWidget* hosts = window.cxTreeList1();
    QCOMPARE(hosts->topLevelItemCount(), 1);
    QTreeWidgetItem* node = hosts->topLevelItem(0);
    if (focus != "web1") {
        node->setExpanded(true);
        node = hosts->findItems(focus, Qt::MatchExactly | Qt::MatchRecursive).value(0);
        QVERIFY(node != nullptr);
    }
    hosts->setCurrentItem(node);
    auto* n5 = window.findChild<QAction*>("N5");
    QVERIFY(n5 != nullptr);
    QString caption;
    QString host;
    QStringList listed;
    QWidget* owner = nullptr;
    // N5 opens the reports window modally. The callback reads its title, host, listed rows and
    // parent, then closes it with Enter.
    WithModal([&] { n5->trigger(); },
              [&](QDialog* dialog) {
                  auto* form = qobject_cast<TForm7*>(dialog);
                  QVERIFY(form != nullptr);
                  caption = dialog->windowTitle();
                  host = QString::fromStdString(form->Host());
                  for (const ReportRow& row : form->ListedRows()) listed << QString::fromStdString(row.ErrorText);
                  owner = dialog->parentWidget();
                  QTest::keyClick(dialog, Qt::Key_Return);
              });
    QCOMPARE(caption, QString("Reports: web1"));
    QCOMPARE(host, QString("web1"));
    QCOMPARE(listed, QStringList({"HTTP Server Error.", "FTP Server Error."}));
    // The window's parent is the main window, and no TForm7 child remains after it closes, so
    // closing also frees it.
    QVERIFY(owner == &window);
    QVERIFY(window.findChildren<TForm7*>().isEmpty());  // freed after closing
    QCOMPARE(Count(), 3);                               // closing writes nothing

    // With no node focused the item does nothing (a window it opened would be
    // closed by the guard and counted).
    hosts->setCurrentItem(nullptr);
    bool opened = false;
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, [&] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            opened = true;
            dialog->close();
        }
    });
    guard.start(0);
    window.N5Click();
    QTRY_VERIFY(!guard.isActive());
    QVERIFY(!opened);
}

// Renaming the table makes Refresh fail. An error box carrying SQLite's message must appear, and
// the list must be emptied rather than keep the old rows.
void ReportsWindowTest::storeErrorIsShownAndTheListStaysEmpty() {
    m_fixture->InsertFailure("web1", "HTTP", At(0, "08:00:00"), "HTTP Server Error.");
    m_form->show();
    QCOMPARE(ListTexts().size(), 1);
    {
        auto db = Database::Open(m_fixture->ErrorsDatabase().toStdString());
        db.Execute("ALTER TABLE Errors RENAME TO ErrorsAside;");
    }
    MessageBox::SetNextAnswer(MessageBox::Answer::Ok);
    const int boxes = MessageBox::Count();
    m_form->N1Click();
    QCOMPARE(MessageBox::Count(), boxes + 1);
    QVERIFY2(MessageBox::LastText().contains("no such table"), qPrintable(MessageBox::LastText()));
    QVERIFY(ListTexts().isEmpty());
}

// All rows go in one transaction, four seconds apart: 20000 × 4 = 80000 s, still before midnight,
// so every row is today's. The web2 row must survive the clear. The timings are only printed,
// never asserted.
void ReportsWindowTest::twentyThousandFailuresListAndClear() {
    // A host that failed every few seconds all day: the list holds them all, and
    // "Clear all..." deletes them all at once, not one disk write per row.
    constexpr int kRows = 20000;
    {
        auto db = Database::Open(m_fixture->ErrorsDatabase().toStdString());
        db.Execute("BEGIN;");
        for (int i = 0; i < kRows; ++i) {
            const QString time = QTime(0, 0).addSecs(i * 4).toString("HH:mm:ss");
            db.Execute("INSERT INTO Errors (Host,IPAddress,ScanType,Port,ErrorText,ErrorDate,Checked) VALUES "
                       "('web1','127.0.0.1','TCP','80','TCP Server Error.','" +
                       (Day(0) + ' ' + time).toStdString() + "','1');");
        }
        db.Execute("INSERT INTO Errors (Host,ErrorText,ErrorDate) VALUES ('web2','kept','" + At(0, "12:00:00") + "');");
        db.Execute("COMMIT;");
    }
    QElapsedTimer clock;
    clock.start();
    m_form->show();
    QCOMPARE(m_form->findChild<QTreeWidget*>("sListView1")->topLevelItemCount(), kRows);
    const qint64 listed = clock.restart();

    MessageBox::SetNextAnswer(MessageBox::Answer::Yes);
    Action("N2")->trigger();
    const qint64 cleared = clock.elapsed();
    qInfo("%d failures: listed in %lld ms, cleared in %lld ms", kRows, listed, cleared);
    QVERIFY(ListTexts().isEmpty());
    QCOMPARE(Count("Host='web1'"), 0);
    QCOMPARE(Count(), 1);
}

namespace {

// Clicks the header of `column` in `list`.
void ClickHeader(QTreeWidget* list, int column) {
    // Clicks 10 pixels into the column's section, halfway down the header.
    QHeaderView* header = list->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 10, header->height() / 2));
}

// Formats epoch seconds in local time, the way the outage list shows its start and end.
QString Local(std::int64_t seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds).toString("yyyy-MM-dd HH:mm:ss");
}

// The up share as the window prints it, e.g. checked 172800 s and down 3600 s give 97.92 %.
QString Percent(double checked, double down) { return QString::number(100.0 * (checked - down) / checked, 'f', 2) + " %"; }

}  // namespace

// Stored order is SSH 08:00, FTP 09:00, HTTP 07:00. The first header click sorts by type
// ascending, a second click reverses it, and a click on Date orders the rows 07, 08, 09.
void ReportsWindowTest::columnsSortByAClickOnTheirHeader() {
    m_fixture->InsertFailure("web1", "SSH", At(0, "08:00:00"), "SSH Server Error.");
    m_fixture->InsertFailure("web1", "FTP", At(0, "09:00:00"), "FTP Server Error.");
    m_fixture->InsertFailure("web1", "HTTP", At(0, "07:00:00"), "HTTP Server Error.");
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    auto* list = m_form->findChild<QTreeWidget*>("sListView1");
    auto column = [&](int c) {
        QStringList texts;
        for (int i = 0; i < list->topLevelItemCount(); ++i) texts << list->topLevelItem(i)->text(c);
        return texts;
    };
    QCOMPARE(column(0), QStringList({"SSH", "FTP", "HTTP"}));  // as stored until a header is clicked
    ClickHeader(list, 0);
    QCOMPARE(column(0), QStringList({"FTP", "HTTP", "SSH"}));
    ClickHeader(list, 0);
    QCOMPARE(column(0), QStringList({"SSH", "HTTP", "FTP"}));
    ClickHeader(list, 1);
    QCOMPARE(column(0), QStringList({"HTTP", "SSH", "FTP"}));

    // A tick in the sorted list deletes the row it stands beside.
    list->topLevelItem(0)->setCheckState(0, Qt::Checked);  // HTTP
    MessageBox::SetNextAnswer(MessageBox::Answer::Yes);
    Action("N4")->trigger();
    QCOMPARE(Count("ScanType='HTTP'"), 0);
    QCOMPARE(Count(), 2);
    QCOMPARE(column(0), QStringList({"SSH", "FTP"}));  // refilled, still by date
}

// The range is [from, to), two local midnights apart, ten days back, so every outage in it lies in
// the past.
void ReportsWindowTest::outagesAndAvailabilityOfTheDays() {
    // Two days in the past: [from, to) in local time.
    const QDate first = QDate::currentDate().addDays(-10);
    const std::int64_t from = QDateTime(first, QTime(0, 0)).toSecsSinceEpoch();
    const std::int64_t to = QDateTime(first.addDays(2), QTime(0, 0)).toSecsSinceEpoch();
    Outage("HTTP", "80", from + 3600, std::to_string(from + 7200));
    Outage("FTP", "21", from + 30 * 3600, "NULL");  // ongoing
    Outage("HTTP", "80", from - 3 * 86400, std::to_string(from - 2 * 86400));  // before the days
    Outage("TCP", "443", from + 3600, std::to_string(from + 7200), "web2");
    // An installation from before the history: the installer made none.
    std::filesystem::remove((m_fixture->InstallFolder() + "/" + kHistoryDatabaseFile).toStdString());
    m_form->show();
    auto* fromEdit = m_form->findChild<QDateEdit*>("sDateEdit1");
    auto* toEdit = m_form->findChild<QDateEdit*>("sDateEdit2");
    // Today only the ongoing one.
    QCOMPARE(ListTexts("OutagesList").size(), 1);
    QVERIFY(ListTexts("OutagesList")[0].startsWith("FTP 21 | "));
    // The To date counts as a whole day, so the range becomes [from, to).
    fromEdit->setDate(first);
    toEdit->setDate(first.addDays(1));

    auto* outages = m_form->findChild<QTreeWidget*>("OutagesList");
    QVERIFY(outages != nullptr);
    QStringList headers;
    for (int c = 0; c < outages->columnCount(); ++c) headers << outages->headerItem()->text(c);
    QCOMPARE(headers, QStringList({"Check", "Start", "End", "Duration", "Failures", "Last message"}));
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    const QStringList listed = ListTexts("OutagesList");
    QCOMPARE(listed.size(), 2);
    // HTTP ran from from+1 h to from+2 h, shown as "1 h 00 min", with the 4 failures the Outage
    // helper writes.
    QCOMPARE(listed[0], "HTTP 80 | " + Local(from + 3600) + " | " + Local(from + 7200) + " | 1 h 00 min | 4 | HTTP "
                        "Server Error.");
    // Only the first two words of the ongoing duration are compared, since its smaller unit can
    // change between this clock read and the window's own.
    const QString ongoingFor = QString::fromStdString(OutageDurationText(now - (from + 30 * 3600)));
    QVERIFY2(listed[1].startsWith("FTP 21 | " + Local(from + 30 * 3600) + " | ongoing | " +
                                  ongoingFor.section(' ', 0, 1)),
             qPrintable(listed[1]));

    // Without a history database every moment of the days counts as checked.
    const double range = double(to - from);
    // Without history, FTP is down from from+30 h to to, which is 18 h = 64800 s: (172800 − 64800)
    // / 172800 = 62.50 %. HTTP is down 3600 s, giving 97.92 %. Neither has time not checking.
    QCOMPARE(ListTexts("AvailabilityList"),
             QStringList({"FTP 21 | " + Percent(range, double(to - from - 30 * 3600)) + " | " +
                              QString::fromStdString(OutageDurationText(to - from - 30 * 3600)) + " | 0 s",
                          "HTTP 80 | " + Percent(range, 3600) + " | 1 h 00 min | 0 s"}));
    QVERIFY(m_form->findChild<QLabel*>("OutagesNote")->text().contains("No history database"));

    // The service's cycles, every 5 minutes, with none for the first 3 hours of
    // the first day: that time is not checking, and the HTTP outage in it is no
    // down time.
    {
        const std::string file = (m_fixture->InstallFolder() + "/" + kHistoryDatabaseFile).toStdString();
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
        std::string sql = std::string(kHistoryCyclesTable) + "BEGIN;";
        // Cycles run from an hour before the range to an hour after it, skipping those after
        // `from` and before from+3 h. The cycle at `from` ends at from+10 and the next starts at
        // from+10800, so 10790 s, shown as "2 h 59 min", are not checking. The HTTP outage lies
        // wholly inside that gap, so HTTP shows 100.00 % and 0 s down.
        for (std::int64_t start = from - 3600; start < to + 3600; start += 300)
            if (start <= from || start >= from + 3 * 3600)
                sql += "INSERT INTO Cycles VALUES (" + std::to_string(start) + "," + std::to_string(start + 10) +
                       ",2,290);";
        sql += "COMMIT;";
        QCOMPARE(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    // Refresh rereads the history file, which now exists.
    Action("N1")->trigger();
    const double notChecking = double(3 * 3600 - 10);  // from the end of the cycle at midnight
    QCOMPARE(ListTexts("AvailabilityList"),
             QStringList({"FTP 21 | " + Percent(range - notChecking, double(to - from - 30 * 3600)) + " | " +
                              QString::fromStdString(OutageDurationText(to - from - 30 * 3600)) + " | 2 h 59 min",
                          "HTTP 80 | 100.00 % | 0 s | 2 h 59 min"}));
    QVERIFY(m_form->findChild<QLabel*>("OutagesNote")->text().startsWith("Not checking"));

    // Sorted by a click on "Failures"'s neighbour "Duration": the ongoing one is longer.
    ClickHeader(outages, 3);
    QVERIFY(outages->topLevelItem(0)->text(0) == "HTTP 80");
    ClickHeader(outages, 3);
    QVERIFY(outages->topLevelItem(0)->text(0) == "FTP 21");
    auto* availability = m_form->findChild<QTreeWidget*>("AvailabilityList");
    // Ascending by up share puts FTP's lower share first; a second click puts HTTP first.
    ClickHeader(availability, 1);  // by up share: FTP's is the lower
    QCOMPARE(availability->topLevelItem(0)->text(0), QString("FTP 21"));
    ClickHeader(availability, 1);
    QCOMPARE(availability->topLevelItem(0)->text(0), QString("HTTP 80"));
}

// Without the Outages and CheckState tables, failures are still listed, both outage lists stay
// empty, the note explains why, and no error box appears.
void ReportsWindowTest::aStoreWithoutOutagesSaysSoAndStillListsFailures() {
    {
        auto db = Database::Open(m_fixture->ErrorsDatabase().toStdString());
        db.Execute("DROP TABLE Outages;");
        db.Execute("DROP TABLE CheckState;");
    }
    m_fixture->InsertFailure("web1", "HTTP", At(0, "08:00:00"), "HTTP Server Error.");
    const int boxes = MessageBox::Count();
    m_form->show();
    QCOMPARE(ListTexts(), QStringList({"HTTP | " + Day(0) + " 08:00:00 | HTTP Server Error."}));
    QVERIFY(ListTexts("OutagesList").isEmpty());
    QVERIFY(ListTexts("AvailabilityList").isEmpty());
    const QString note = m_form->findChild<QLabel*>("OutagesNote")->text();
    QVERIFY2(note.contains("keeps no outages") && note.contains("orvane-setup"), qPrintable(note));
    QCOMPARE(MessageBox::Count(), boxes);  // no error box
}

QTEST_MAIN(ReportsWindowTest)
#include "tst_reportswindow.moc"
