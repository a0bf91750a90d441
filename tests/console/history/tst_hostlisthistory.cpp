// The host list's history columns: each check's last response time and its
// 24-hour sparkline, painted; and the main window's list with them, with its
// "History..." item opening the history window on the focused check.
#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include "HistoryFile.h"
#include "console/history/HistoryWindow.h"
#include "console/history/HostListHistory.h"
#include "console/history/SparklineDelegate.h"
#include "console/mainwindow/MainWindow.h"
#include "console/reports/ReportsWindow.h"
#include "platform/Registry.h"
#include "store/Database.h"
#include "tests/console/ConsoleFixture.h"

namespace {

constexpr std::int64_t kNow = 1'800'000'000;
// The role under which each host node keeps its bare name. The fill functions are given it so they
// can tell which host a check row belongs to.
constexpr int kHostRole = Qt::UserRole + 2;

// web1: HTTP healthy (40..46 ms) and SSH without history; db1: MySql failing
// at its last try and twice in the day.
void WriteHistory(HistoryFile& file, std::int64_t now) {
    const std::int64_t http = file.AddCheck("web1", "HTTP", "80");
    const std::int64_t mysql = file.AddCheck("db1", "MySql", "3306");
    file.Begin();
    for (std::int64_t t = now - 2 * 86'400; t <= now; t += 600) {
        file.AddSample(http, t, 0, 40 + static_cast<int>(t / 600 % 7));
        const bool failed = t == now || t == now - 6 * 3600;
        file.AddSample(mysql, t, failed ? 1 : 0, failed ? std::optional<int>() : std::optional<int>(5));
    }
    file.Commit();
}

// Adds a host node whose text carries more than the name, so the bare name goes under kHostRole;
// it gets one child per check type.
QTreeWidgetItem* Host(QTreeWidget& list, const char* name, std::initializer_list<const char*> checks) {
    auto* host = new QTreeWidgetItem(&list, QStringList(QString::fromLatin1(name) + " (127.0.0.1)"));
    host->setData(0, kHostRole, QByteArray(name));
    for (const char* check : checks) new QTreeWidgetItem(host, QStringList(QString::fromLatin1(check)));
    return host;
}

// Pixels of the cell that are clearly red, and clearly blue.
std::pair<int, int> RedAndBlue(const QImage& image, const QRect& cell) {
    int red = 0, blue = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 150 && c.green() < 110 && c.blue() < 110) ++red;
            if (c.blue() > 120 && c.red() < 110) ++blue;
        }
    return {red, blue};
}

}  // namespace

class TestHostListHistory : public QObject {
    Q_OBJECT
private slots:
    void fills_the_response_and_the_day_of_each_check() {
        QTemporaryDir dir;
        HistoryFile file(dir.filePath("history.db").toStdString());
        WriteHistory(file, kNow);
        QTreeWidget list;
        InstallHistoryColumns(&list);
        QTreeWidgetItem* web1 = Host(list, "web1", {"HTTP", "SSH"});
        QTreeWidgetItem* db1 = Host(list, "db1", {"MySql"});
        // Two rows are filled: web1's HTTP and db1's MySql. SSH has no history.
        QCOMPARE(FillHistoryColumns(&list, file.Path(), kHostRole, kNow), 2);

        // The last sample is at kNow: 1,800,000,000 / 600 is 3,000,000, and 3,000,000 % 7 is 3,
        // which gives 43 ms.
        QCOMPARE(web1->child(0)->text(kResponseColumn), QStringLiteral("%1 ms").arg(40 + kNow / 600 % 7));
        QCOMPARE(web1->child(1)->text(kResponseColumn), QString());  // no history: left empty
        QVERIFY(!web1->child(1)->data(kSparklineColumn, kSparklineRole).isValid());
        QCOMPARE(db1->child(0)->text(kResponseColumn), QStringLiteral("failed"));
        QCOMPARE(web1->text(kResponseColumn), QString());  // host nodes carry no figure

        const auto http = web1->child(0)->data(kSparklineColumn, kSparklineRole).value<CheckSummary>();
        // 24 hours at ten-minute steps make 144 intervals, so 145 points with both ends included.
        QCOMPARE(http.Points.size(), 24u * 6u + 1);  // every ten minutes, both ends included
        QVERIFY(http.Failures.empty());
        const auto mysql = db1->child(0)->data(kSparklineColumn, kSparklineRole).value<CheckSummary>();
        QCOMPARE(mysql.Failures, (std::vector<std::int64_t>{kNow - 6 * 3600, kNow}));

        // The line spans the cell: the day's first point at the left, the slowest at the top.
        const QRectF area(0, 0, 80, 20);
        // Line maps the first point to x = 0 and the last to the cell's width, and puts the
        // slowest response at the top edge, y = 0.
        const QPolygonF line = SparklineDelegate::Line(http, area);
        QCOMPARE(line.size(), qsizetype(http.Points.size()));
        QCOMPARE(line.first().x(), 0.0);
        QCOMPARE(line.last().x(), 80.0);
        double highest = area.bottom();
        for (const QPointF& p : line) highest = std::min(highest, p.y());
        QCOMPARE(highest, 0.0);

        // A missing or broken file leaves the columns empty.
        QCOMPARE(FillHistoryColumns(&list, dir.filePath("none.db").toStdString(), kHostRole, kNow), 0);
        QCOMPARE(FillHistoryColumns(&list, std::string(), kHostRole, kNow), 0);
    }

    void fills_only_the_checks_in_view_and_the_others_when_they_come_into_view() {
        QTemporaryDir dir;
        HistoryFile file(dir.filePath("history.db").toStdString());
        // Forty hosts in a list 160 px high, so only the first few check rows are visible at once.
        constexpr int kHosts = 40;
        file.Begin();
        for (int h = 0; h < kHosts; ++h) {
            const std::int64_t id = file.AddCheck("host" + std::to_string(h), "HTTP", "80");
            for (std::int64_t t = kNow - 3600; t <= kNow; t += 600) file.AddSample(id, t, 0, 10 + h);
        }
        file.Commit();
        QTreeWidget list;
        InstallHistoryColumns(&list);
        for (int h = 0; h < kHosts; ++h) Host(list, ("host" + std::to_string(h)).c_str(), {"HTTP"});
        list.expandAll();
        list.resize(400, 160);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        // The path is passed as a function, so it is looked up again on every refresh.
        HistoryColumnsInView inView(&list, kHostRole, [&file] { return file.Path(); });

        const auto inViewNow = HistoryColumnsInView::CheckNodesInView(&list);
        QVERIFY(!inViewNow.empty());
        QVERIFY(inViewNow.size() < static_cast<std::size_t>(kHosts));
        // Refresh reads only the visible check rows and returns how many it filled.
        QCOMPARE(inView.Refresh(kNow), static_cast<int>(inViewNow.size()));
        QTreeWidgetItem* first = list.topLevelItem(0)->child(0);
        QTreeWidgetItem* last = list.topLevelItem(kHosts - 1)->child(0);
        QCOMPARE(first->text(kResponseColumn), QStringLiteral("10 ms"));
        QCOMPARE(last->text(kResponseColumn), QString());  // out of view: not read

        // Scrolled to the end, the last check is read.
        list.scrollToItem(last);
        // QTRY waits, because the rows coming into view are filled through events after the
        // scroll.
        QTRY_COMPARE(last->text(kResponseColumn), QStringLiteral("%1 ms").arg(10 + kHosts - 1));
    }

    void paints_the_failures_red_and_the_line_blue() {
        QTemporaryDir dir;
        HistoryFile file(dir.filePath("history.db").toStdString());
        WriteHistory(file, kNow);
        QTreeWidget list;
        InstallHistoryColumns(&list);
        list.resize(400, 200);
        Host(list, "web1", {"HTTP"});
        Host(list, "db1", {"MySql"});
        list.expandAll();
        FillHistoryColumns(&list, file.Path(), kHostRole, kNow);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        // Grabs the painted viewport and measures each check's sparkline cell from the header's
        // section position and size.
        const QImage image = list.viewport()->grab().toImage();
        const QRect http = list.visualItemRect(list.topLevelItem(0)->child(0));
        const QRect mysql = list.visualItemRect(list.topLevelItem(1)->child(0));
        const int left = list.header()->sectionPosition(kSparklineColumn);
        const int width = list.header()->sectionSize(kSparklineColumn);
        // HTTP has no failures, so it must show no red but a blue line. MySql's two failures must
        // show some red.
        const auto [httpRed, httpBlue] = RedAndBlue(image, QRect(left, http.top(), width, http.height()));
        const auto [mysqlRed, mysqlBlue] = RedAndBlue(image, QRect(left, mysql.top(), width, mysql.height()));
        QCOMPARE(httpRed, 0);
        QVERIFY2(httpBlue > 20, qPrintable(QString::number(httpBlue)));
        QVERIFY2(mysqlRed > 5, qPrintable(QString::number(mysqlRed)));
    }

    void the_main_windows_host_list_shows_them_and_opens_the_history() {
        ConsoleFixture fixture;
        QVERIFY(fixture.Ok());
        const std::int64_t now = QDateTime::currentSecsSinceEpoch();
        HistoryFile file((fixture.InstallFolder() + "/history.db").toStdString());
        // The history ends 60 s before the real time, so the main window's 24-hour view includes
        // it. The installation key then names this file.
        WriteHistory(file, now - 60);
        platform::RegistryKey::WriteValues(kInstallHive, kInstallKey, {{"HDatabasePath", "history.db"}});
        {
            auto db = Database::Open(fixture.Info().DatabasePath);
            for (const char* row : {"'web1','127.0.0.1','HTTP',80", "'web1','127.0.0.1','SSH',22",
                                    "'db1','127.0.0.2','MySql',3306"})
                db.Execute(std::string("INSERT INTO Jobs (Folder, ActiveCheck, Host, IP, CheckType, CheckPort) "
                                       "VALUES ('Folders\\', 1, ") + row + ");");
        }
        TScannerInfo info = fixture.Info();
        TOptionInfo options;
        TJobsInfo jobs;
        TUpdateInfo update;
        TForm9 window(info, options, jobs, update);
        window.show();
        window.sTreeView1()->setCurrentItem(window.sTreeView1()->topLevelItem(0));
        window.sTreeView1Click();
        QTreeWidget* list = window.cxTreeList1();
        QCOMPARE(list->topLevelItemCount(), 2);
        QTreeWidgetItem* web1 = list->topLevelItem(0);
        QCOMPARE(web1->child(0)->text(0), QStringLiteral("HTTP"));
        // The checks of a host are read when the host is opened, not before.
        if (!web1->isExpanded()) QCOMPARE(web1->child(0)->text(kResponseColumn), QString());
        list->expandAll();
        QTRY_VERIFY(web1->child(0)->text(kResponseColumn).endsWith(" ms"));
        QCOMPARE(web1->child(1)->text(kResponseColumn), QString());
        QCOMPARE(list->topLevelItem(1)->child(0)->text(kResponseColumn), QStringLiteral("failed"));

        // A try of the service after the list was filled shows at the next poll.
        {
            // Adds a failed try dated five seconds before `now`, later than the list's last read.
            // The poll timer is cut to 50 ms so that the next poll comes quickly.
            auto db = Database::Open(file.Path());
            db.Execute("INSERT INTO Samples (CheckId, Time, Result) SELECT Id, " + std::to_string(now - 5) +
                       ", 1 FROM Checks WHERE Host = 'web1' AND ScanType = 'HTTP';");
        }
        window.findChild<QTimer*>(QStringLiteral("StatePoll"))->setInterval(50);
        QTRY_COMPARE(web1->child(0)->text(kResponseColumn), QStringLiteral("failed"));

        // "History..." on the focused MySql check opens the window on it.
        list->setCurrentItem(list->topLevelItem(1)->child(0));
        // The popup's "History..." action, which is shown only while a check row has focus.
        auto* item = window.PopupActionBar2()->findChild<QAction*>("HistoryItem");
        QVERIFY(item != nullptr);
        QVERIFY(item->isVisible());
        std::string shownHost, shownType;
        // The zero-delay timer fires inside the modal loop started by trigger. It records the
        // history window's host and check, then rejects the window so that trigger returns.
        QTimer::singleShot(0, [&] {
            if (auto* history = qobject_cast<HistoryWindow*>(QApplication::activeModalWidget())) {
                shownHost = history->Checks().empty() ? "" : history->Checks().front().Host;
                shownType = history->CurrentCheck() ? history->CurrentCheck()->ScanType : "";
                history->reject();
            }
        });
        item->trigger();
        QCOMPARE(shownHost, std::string("db1"));
        QCOMPARE(shownType, std::string("MySql"));

        // With no focused row, the action is hidden.
        list->setCurrentItem(nullptr);
        QVERIFY(!item->isVisible());
    }

    void the_reports_windows_button_opens_the_hosts_history() {
        QTemporaryDir dir;
        HistoryFile file(dir.filePath("history.db").toStdString());
        WriteHistory(file, kNow);
        // The reports window is given a host and a history file directly, without an installation.
        TForm7 reports;
        reports.SetHost("db1");
        reports.SetHistoryDatabase(file.Path());
        auto* button = reports.findChild<QPushButton*>("HistoryButton");
        QVERIFY(button != nullptr);
        std::vector<HistoryCheck> shown;
        bool modal = false;
        QTimer::singleShot(0, [&] {
            if (auto* history = qobject_cast<HistoryWindow*>(QApplication::activeModalWidget())) {
                modal = true;
                shown = history->Checks();
                history->reject();
            }
        });
        button->click();
        QVERIFY(modal);
        // Only db1's single MySql check is listed; web1's check is not.
        QCOMPARE(shown.size(), 1u);
        QCOMPARE(shown[0].Host, std::string("db1"));
        QCOMPARE(shown[0].ScanType, std::string("MySql"));
    }
};

QTEST_MAIN(TestHostListHistory)
#include "tst_hostlisthistory.moc"
