/*
 * Shows a modal report for one host: its failures between the two chosen days, with check boxes
 * and delete commands, and below them that range's outages and the availability of each check.
 * Changing either date, opening the window and the Refresh command all go through RefreshList.
 * RefreshList first rebuilds the outage panel from OutageReport and then the failure list from
 * ReportStore. The delete commands rebuild ReportRows from the items, using the rowid and the
 * stored host and date bytes kept in item data roles, and hand them to ReportStore. The History
 * button opens the history window for the same host.
 */
#include "console/reports/ReportsWindow.h"

#include <QAction>
#include <QDate>
#include <QDateEdit>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "console/common/DialogKeys.h"
#include "console/common/DialogPictures.h"
#include "console/common/MessageBox.h"
#include "console/history/HistoryWindow.h"
#include "console/reports/OutageReport.h"
#include "store/Database.h"
#include "store/HistoryTables.h"

namespace {

// Caption of every message box this window shows.
const QString kBoxCaption = QStringLiteral("Orvane");
// Holds the failure's rowid on column 0; ListedRows reads it back so that a delete names the exact
// row.
constexpr int kRowIdRole = Qt::UserRole;
// The row's host and date as stored (QByteArray): text that is not UTF-8 shows
// with replacement characters, and the delete must name the stored bytes.
constexpr int kStoredHostRole = Qt::UserRole + 1;
constexpr int kStoredDateRole = Qt::UserRole + 2;
// The value a column sorts by where its text would sort wrongly (numbers,
// durations, "ongoing").
constexpr int kSortRole = Qt::UserRole + 3;

// An item that sorts by kSortRole where its column has one, else by text.
class SortableItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // The tree's sort column is used; an item not yet in a tree compares column 0. Values are
    // compared as numbers only when both items carry kSortRole in that column; otherwise the texts
    // are compared by locale. So "45 s" and "3 h 05 min" sort as 45 and 11100 seconds rather than
    // by their first characters.
    bool operator<(const QTreeWidgetItem& other) const override {
        const int column = treeWidget() != nullptr ? treeWidget()->sortColumn() : 0;
        const QVariant mine = data(column, kSortRole);
        const QVariant theirs = other.data(column, kSortRole);
        if (mine.isValid() && theirs.isValid()) return mine.toDouble() < theirs.toDouble();
        return text(column).localeAwareCompare(other.text(column)) < 0;
    }
};

// Sortable by a click on a header; the rows stay in the order they were
// added until then.
void MakeSortable(QTreeWidget* list) {
    // With the sort indicator on no column, enabling sorting reorders nothing yet.
    list->header()->setSortIndicator(-1, Qt::AscendingOrder);
    list->setSortingEnabled(true);
}

// The window's three lists share its height by their layouts' stretch, not by
// what each would like.
void ShareHeight(QTreeWidget* list, int minimum) {
    // The Ignored policy removes the list's size hint from the layout, so only the stretch factors
    // and this minimum decide its height.
    list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    list->setMinimumHeight(minimum);
}

// Fills `list`: sorted by the column last clicked, or in the given order while
// none was (items added to a list that sorts by no column land anywhere).
void AddItems(QTreeWidget* list, const QList<QTreeWidgetItem*>& items) {
    // Sorting is switched off while the items go in, so they are not placed one at a time.
    // Switching it back on sorts the whole list once by the indicator column.
    list->setSortingEnabled(false);
    list->addTopLevelItems(items);
    list->setSortingEnabled(true);
}

// Shown in the local time zone.
QString LocalTime(std::int64_t seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Gives the check type alone when there is no port.
QString CheckName(const std::string& scanType, const std::string& port) {
    return port.empty() ? QString::fromStdString(scanType)
                        : QString::fromStdString(scanType) + QStringLiteral(" ") + QString::fromStdString(port);
}

QTreeWidget* SortableList(const char* name, const QStringList& headers, QWidget* parent) {
    auto* list = new QTreeWidget(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setColumnCount(static_cast<int>(headers.size()));
    list->setHeaderLabels(headers);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    MakeSortable(list);
    return list;
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The label is fixed to the pixmap's size so the layouts never stretch it.
QLabel* Picture(const QPixmap& pixmap, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(pixmap);
    label->setFixedSize(pixmap.size());
    return label;
}

}  // namespace

// The panels are built first and then found by object name. Stretch factors 5 and 4 give the
// failure panel five ninths and the outage panel four ninths of the spare height, while Panel1,
// with no stretch, keeps its own height. The 8 point font is set before building so every child
// inherits it.
TForm7::TForm7(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TForm7"));
    setWindowTitle(QString::fromLatin1(kReportsCaption));
    // Room for the failures and, below them, the outages and the availability.
    setMinimumSize(560, 520);
    resize(660, 640);
    QFont small = font();
    small.setPointSize(8);
    setFont(small);
    BuildPanel2();
    BuildOutagePanel();
    BuildPanel1();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(findChild<QWidget*>(QStringLiteral("Panel2")), 5);
    layout->addWidget(findChild<QWidget*>(QStringLiteral("OutagePanel")), 4);
    layout->addWidget(findChild<QWidget*>(QStringLiteral("Panel1")));
    (new DialogKeys(this))->AttachToAll();  // FormKeyPress: on the form, the buttons, the date edits and the list
}

void TForm7::BuildPanel2() {
    auto* panel2 = new QWidget(this);
    panel2->setObjectName(QStringLiteral("Panel2"));

    auto* title = new QLabel(QStringLiteral("Reports : Host"), panel2);
    title->setObjectName(QStringLiteral("sLabel1"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);

    // Today is only a starting value: showEvent sets both dates to today again at every opening.
    m_sDateEdit1 = new QDateEdit(QDate::currentDate(), panel2);
    m_sDateEdit1->setObjectName(QStringLiteral("sDateEdit1"));
    m_sDateEdit2 = new QDateEdit(QDate::currentDate(), panel2);
    m_sDateEdit2->setObjectName(QStringLiteral("sDateEdit2"));
    for (QDateEdit* edit : {m_sDateEdit1, m_sDateEdit2}) {
        edit->setDisplayFormat(QString::fromLatin1(kDateFormat));
        edit->setCalendarPopup(true);
        // Any date change reads both the outages and the failures again.
        connect(edit, &QDateEdit::dateChanged, this, &TForm7::RefreshList);
    }

    m_popupActionBar1 = new QMenu(this);
    m_popupActionBar1->setObjectName(QStringLiteral("PopupActionBar1"));
    QAction* n1 = m_popupActionBar1->addAction(QStringLiteral("Refresh"));
    n1->setObjectName(QStringLiteral("N1"));
    m_popupActionBar1->addSeparator()->setObjectName(QStringLiteral("N3"));
    QAction* n2 = m_popupActionBar1->addAction(QStringLiteral("Clear all..."));
    n2->setObjectName(QStringLiteral("N2"));
    QAction* n4 = m_popupActionBar1->addAction(QStringLiteral("Delete checked..."));
    n4->setObjectName(QStringLiteral("N4"));
    connect(n1, &QAction::triggered, this, &TForm7::N1Click);
    connect(n2, &QAction::triggered, this, &TForm7::N2Click);
    connect(n4, &QAction::triggered, this, &TForm7::N4Click);

    m_cxButton1 = new QPushButton(QStringLiteral("Actions"), panel2);
    m_cxButton1->setObjectName(QStringLiteral("cxButton1"));
    // The same menu also opens as the list's context menu, so both lead to the same three
    // commands.
    m_cxButton1->setMenu(m_popupActionBar1);  // a drop-down button
    m_cxButton1->setAutoDefault(false);
    m_cxButton1->setMinimumWidth(90);

    // RefreshList gives each failure a check box in column 0, which Delete checked relies on.
    m_sListView1 = new QTreeWidget(panel2);
    m_sListView1->setObjectName(QStringLiteral("sListView1"));
    m_sListView1->setColumnCount(3);
    m_sListView1->setHeaderLabels({QStringLiteral("Check type"), QStringLiteral("Date"), QStringLiteral("Error")});
    m_sListView1->setRootIsDecorated(false);
    m_sListView1->setUniformRowHeights(true);
    m_sListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    MakeSortable(m_sListView1);
    ShareHeight(m_sListView1, 100);
    m_sListView1->header()->setStretchLastSection(true);
    m_sListView1->setColumnWidth(0, 151);
    m_sListView1->setColumnWidth(1, 130);
    m_sListView1->setColumnWidth(2, 201);
    m_sListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    // The point arrives in viewport coordinates and is mapped to the screen before the menu pops
    // up.
    connect(m_sListView1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        m_popupActionBar1->popup(m_sListView1->viewport()->mapToGlobal(at));
    });

    auto* head = new QHBoxLayout;
    head->addWidget(Picture(DrawReportPicture(32), panel2));
    head->addSpacing(6);
    head->addWidget(title);
    head->addStretch(1);

    auto* dates = new QHBoxLayout;
    dates->addWidget(Picture(DrawCalendarPicture(16), panel2));
    dates->addSpacing(4);
    dates->addWidget(new QLabel(QStringLiteral("From :"), panel2));
    dates->addWidget(m_sDateEdit1);
    dates->addSpacing(10);
    dates->addWidget(new QLabel(QStringLiteral("To :"), panel2));
    dates->addWidget(m_sDateEdit2);
    dates->addStretch(1);
    dates->addWidget(m_cxButton1);

    auto* layout = new QVBoxLayout(panel2);
    layout->setContentsMargins(10, 8, 10, 4);
    layout->addLayout(head);
    layout->addLayout(dates);
    layout->addWidget(m_sListView1, 1);
}

void TForm7::BuildOutagePanel() {
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("OutagePanel"));
    QFont bold = font();
    bold.setBold(true);
    auto* outagesTitle = new QLabel(QStringLiteral("Outages"), panel);
    outagesTitle->setFont(bold);
    m_outagesList = SortableList("OutagesList",
                                 {QStringLiteral("Check"), QStringLiteral("Start"), QStringLiteral("End"),
                                  QStringLiteral("Duration"), QStringLiteral("Failures"), QStringLiteral("Last message")},
                                 panel);
    m_outagesList->setColumnWidth(0, 104);
    m_outagesList->setColumnWidth(1, 128);
    m_outagesList->setColumnWidth(2, 128);
    m_outagesList->setColumnWidth(3, 76);
    m_outagesList->setColumnWidth(4, 56);

    auto* availabilityTitle = new QLabel(QStringLiteral("Availability"), panel);
    availabilityTitle->setFont(bold);
    m_availabilityList = SortableList("AvailabilityList",
                                      {QStringLiteral("Check"), QStringLiteral("Up"), QStringLiteral("Down"),
                                       QStringLiteral("Not checking")},
                                      panel);
    m_availabilityList->setColumnWidth(0, 160);
    m_availabilityList->setColumnWidth(1, 90);
    m_availabilityList->setColumnWidth(2, 110);

    // Says why the outage lists are empty, or how not-checking time was counted when they were
    // filled.
    m_outagesNote = new QLabel(panel);
    m_outagesNote->setObjectName(QStringLiteral("OutagesNote"));
    m_outagesNote->setWordWrap(true);

    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(10, 2, 10, 2);
    layout->setSpacing(3);
    layout->addWidget(outagesTitle);
    ShareHeight(m_outagesList, 70);
    ShareHeight(m_availabilityList, 60);
    layout->addWidget(m_outagesList, 1);
    layout->addWidget(availabilityTitle);
    layout->addWidget(m_availabilityList, 1);
    layout->addWidget(m_outagesNote);
}

// Ok and Cancel only close the dialog; neither writes anything. The History button is not
// auto-default, so Enter still triggers Ok. It reads the history file and host at the moment it is
// clicked.
void TForm7::BuildPanel1() {
    auto* panel1 = new QWidget(this);
    panel1->setObjectName(QStringLiteral("Panel1"));
    auto* help = new QLabel(QStringLiteral("Help"), panel1);  // inert
    help->setObjectName(QStringLiteral("sLabel4"));
    QFont font = help->font();
    font.setBold(true);
    font.setUnderline(true);
    help->setFont(font);

    m_cxButton2 = new QPushButton(QStringLiteral("Ok"), panel1);
    m_cxButton2->setObjectName(QStringLiteral("cxButton2"));
    m_cxButton3 = new QPushButton(QStringLiteral("Cancel"), panel1);
    m_cxButton3->setObjectName(QStringLiteral("cxButton3"));
    m_cxButton2->setDefault(true);
    connect(m_cxButton2, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cxButton3, &QPushButton::clicked, this, &QDialog::reject);
    auto* history = new QPushButton(QStringLiteral("History..."), panel1);
    history->setObjectName(QStringLiteral("HistoryButton"));
    history->setAutoDefault(false);
    connect(history, &QPushButton::clicked, this, [this] { HistoryWindow::Open(this, m_historyDatabase, m_host); });

    auto* layout = new QHBoxLayout(panel1);
    layout->setContentsMargins(10, 4, 10, 10);
    layout->addWidget(Picture(DrawHelpPicture(16), panel1));
    layout->addWidget(help);
    layout->addStretch(1);
    layout->addWidget(history);
    layout->addWidget(m_cxButton2);
    layout->addWidget(m_cxButton3);
}

// A history file is derived only when none is set yet and an errors file is named: it is the
// errors file's folder joined with kHistoryDatabaseFile. An empty errors file leaves the history
// file unchanged.
void TForm7::SetErrorsDatabase(std::string file) {
    if (m_historyDatabase.empty() && !file.empty())
        m_historyDatabase = (std::filesystem::path(file).parent_path() / kHistoryDatabaseFile).string();
    m_errorsDatabase = std::move(file);
}

void TForm7::SetHost(std::string host) {
    m_host = std::move(host);
    setWindowTitle(QString::fromLatin1(kReportsCaption) + QStringLiteral(": ") + QString::fromStdString(m_host));
}

// SetErrorsDatabase keeps a history file that is already set, so the explicit one goes in first
// and the derived one is used only when none is given. The dialog is destroyed by the unique_ptr
// when Open returns, even though it has a parent.
void TForm7::Open(QWidget* owner, const std::string& errorsDatabase, const std::string& host,
                  const std::string& historyDatabase) {
    auto form = std::make_unique<TForm7>(owner);
    // The installation's history database when the key names one; else the
    // one beside the errors database.
    if (!historyDatabase.empty()) form->SetHistoryDatabase(historyDatabase);
    form->SetErrorsDatabase(errorsDatabase);
    form->SetHost(host);
    form->exec();  // the dates and the list are set as it is shown; closing writes nothing
}

void TForm7::showEvent(QShowEvent* event) {
    // Every opening starts with today's failures of the host.
    {
        // The blockers stop each setDate call from running RefreshList on its own. They are
        // released at the end of the block, and the single call below then reads both dates
        // together.
        const QSignalBlocker block1(m_sDateEdit1);
        const QSignalBlocker block2(m_sDateEdit2);
        m_sDateEdit1->setDate(QDate::currentDate());
        m_sDateEdit2->setDate(QDate::currentDate());
    }
    RefreshList();
    QDialog::showEvent(event);
}

// The outages are rebuilt first and do not depend on this query. A store error here shows a box
// and leaves the failure list empty, while the outage panel keeps what it read.
void TForm7::RefreshList() {
    RefreshOutages();
    m_sListView1->clear();
    std::vector<ReportRow> rows;
    try {
        rows = ReportStore(m_errorsDatabase)
                   .List(m_host, m_sDateEdit1->date().toString(QString::fromLatin1(kDateFormat)).toStdString(),
                         m_sDateEdit2->date().toString(QString::fromLatin1(kDateFormat)).toStdString());
    } catch (const StoreError& error) {
        ShowStoreError(error);
        return;
    }
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (const ReportRow& row : rows) {
        auto* item = new SortableItem(QStringList{Q(row.ScanType), Q(row.ErrorDate), Q(row.ErrorText)});
        // Each item is checkable in column 0 and starts unchecked; CheckedRows reads that state.
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
        item->setData(0, kRowIdRole, QVariant::fromValue<qlonglong>(row.RowId));
        item->setData(0, kStoredHostRole, QByteArray::fromStdString(row.Host));
        item->setData(0, kStoredDateRole, QByteArray::fromStdString(row.ErrorDate));
        // The full error text appears as a tooltip for when the column is too narrow to show it.
        item->setToolTip(2, Q(row.ErrorText));
        items << item;
    }
    AddItems(m_sListView1, items);
}

// `from` and `to` are local midnights, so both edits set to one day give [midnight, next
// midnight), which is 86400 s on most days. When the store lacks the outage tables or a read
// fails, the note explains it and both lists stay empty. RefreshList fills the failure list either
// way.
void TForm7::RefreshOutages() {
    m_outagesList->clear();
    m_availabilityList->clear();
    // The days of the date edits, from the first second of the first to the
    // first second after the last, in local time.
    const std::int64_t from = QDateTime(m_sDateEdit1->date(), QTime(0, 0)).toSecsSinceEpoch();
    const std::int64_t to = QDateTime(m_sDateEdit2->date().addDays(1), QTime(0, 0)).toSecsSinceEpoch();
    // `now` ends ongoing outages and cuts off any part of the range that lies in the future.
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    const OutageReport report(m_errorsDatabase, m_historyDatabase);
    std::vector<HostOutage> outages;
    std::vector<CheckAvailability> availability;
    bool history = false;
    try {
        if (!report.HasOutageTables()) {
            m_outagesNote->setText(QStringLiteral("This store keeps no outages yet: run orvane-setup on this "
                                                  "installation (as an upgrade does) to add them."));
            return;
        }
        outages = report.Outages(m_host, from, to);
        availability = report.Availability(m_host, from, to, now);
        history = report.HasCycleHistory();
    } catch (const StoreError& error) {
        m_outagesNote->setText(QStringLiteral("The outages could not be read: ") + Q(error.what()));
        return;
    }
    m_outagesNote->setText(history ? QStringLiteral("Not checking: time without a cycle of the service, counted "
                                                    "neither up nor down.")
                                   : QStringLiteral("No history database: the time the service was not checking "
                                                    "is not known and counts as checked."));

    QList<QTreeWidgetItem*> items;
    for (const HostOutage& outage : outages) {
        // An ongoing outage's duration runs until now.
        const std::int64_t duration = outage.Ended.value_or(now) - outage.Started;
        auto* item = new SortableItem(QStringList{
            CheckName(outage.ScanType, outage.Port), LocalTime(outage.Started),
            outage.Ended ? LocalTime(*outage.Ended) : QStringLiteral("ongoing"), Q(OutageDurationText(duration)),
            QString::number(outage.FailedChecks), Q(outage.LastMessage)});
        // Start, duration and failure count sort by their numbers rather than by the text shown.
        item->setData(1, kSortRole, QVariant::fromValue<qlonglong>(outage.Started));
        // An ongoing outage sorts after every ended one.
        item->setData(2, kSortRole, QVariant::fromValue<qlonglong>(outage.Ended.value_or(INT64_MAX)));
        item->setData(3, kSortRole, QVariant::fromValue<qlonglong>(duration));
        item->setData(4, kSortRole, QVariant::fromValue<qlonglong>(outage.FailedChecks));
        item->setToolTip(5, Q(outage.LastMessage));
        items << item;
    }
    AddItems(m_outagesList, items);

    items.clear();
    for (const CheckAvailability& check : availability) {
        // With no checked time a dash is shown, and its sort value of -1 places it below every
        // real percentage from 0 to 100.
        const std::optional<double> up = check.UpPercent();
        auto* item = new SortableItem(QStringList{
            CheckName(check.ScanType, check.Port),
            up ? QString::number(*up, 'f', 2) + QStringLiteral(" %") : QStringLiteral("\u2014"),
            Q(OutageDurationText(check.DownSeconds)), Q(OutageDurationText(check.NotCheckingSeconds))});
        item->setData(1, kSortRole, up ? *up : -1.0);
        item->setData(2, kSortRole, QVariant::fromValue<qlonglong>(check.DownSeconds));
        item->setData(3, kSortRole, QVariant::fromValue<qlonglong>(check.NotCheckingSeconds));
        items << item;
    }
    AddItems(m_availabilityList, items);
}

void TForm7::N1Click() { RefreshList(); }

// DeleteRows shows any store error itself and returns false, and in that case the store still
// holds every listed row.
void TForm7::N2Click() {
    if (!Confirm(QStringLiteral("Do you want to delete all error messages?"))) return;
    // Only the rows shown go, not the whole table; the list is emptied without a new query.
    if (DeleteRows(ListedRows()))
        m_sListView1->clear();
    else
        RefreshList();  // show what is left after the failed statement
}

// The list is read again whether or not the delete worked, which also clears every check mark.
// With no row checked, Delete returns at once and only the re-read happens.
void TForm7::N4Click() {
    if (!Confirm(QStringLiteral("Do you want to delete checked error messages?"))) return;
    DeleteRows(CheckedRows());
    RefreshList();
}

// Only a Yes answer confirms.
bool TForm7::Confirm(const QString& question) {
    return MessageBox::Show(this, kBoxCaption, question, MessageBox::Icon::Question, MessageBox::Buttons::YesNo) ==
           MessageBox::Answer::Yes;
}

// Uses a new ReportStore for each call with the default busy wait. Returns true only when every
// row was deleted.
bool TForm7::DeleteRows(const std::vector<ReportRow>& rows) {
    try {
        ReportStore(m_errorsDatabase).Delete(rows);
        return true;
    } catch (const StoreError& error) {
        ShowStoreError(error);
        return false;
    }
}

// Rows come in the list's current order, after any header sort. The rowid and the stored host and
// date come from the item data. The check type and error text are read back from the shown text;
// DeleteSql does not use them.
std::vector<ReportRow> TForm7::ListedRows() const {
    std::vector<ReportRow> rows;
    for (int i = 0; i < m_sListView1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_sListView1->topLevelItem(i);
        rows.push_back({item->data(0, kRowIdRole).toLongLong(), item->data(0, kStoredHostRole).toByteArray().toStdString(),
                        item->text(0).toStdString(), item->data(0, kStoredDateRole).toByteArray().toStdString(),
                        item->text(2).toStdString()});
    }
    return rows;
}

// ListedRows walks the items in the same order, so listed[i] is the row of item i.
std::vector<ReportRow> TForm7::CheckedRows() const {
    std::vector<ReportRow> rows;
    const std::vector<ReportRow> listed = ListedRows();
    for (int i = 0; i < m_sListView1->topLevelItemCount(); ++i) {
        if (m_sListView1->topLevelItem(i)->checkState(0) == Qt::Checked) rows.push_back(listed[static_cast<size_t>(i)]);
    }
    return rows;
}

// Shows the exception's text in an error box.
void TForm7::ShowStoreError(const std::exception& error) {
    MessageBox::Show(this, kBoxCaption, Q(error.what()), MessageBox::Icon::Error, MessageBox::Buttons::Ok);
}
