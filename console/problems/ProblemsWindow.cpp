/*
 * Shows the problems list in a top-level window of its own and keeps it current. Two stores read
 * the same errors database: m_store waits out a busy database for reads and commands the user
 * starts, while m_pollStore waits for nothing and serves the timer, so a held database only delays
 * the list to the next tick. Every read goes through ReadStore, which saves the selection by
 * outage id, replaces the model's rows, restores the selection, and then updates the status line
 * and buttons. Acknowledge and Unacknowledge act on the selected open rows and end with a full
 * Refresh.
 */
#include "console/problems/ProblemsWindow.h"

#include <QApplication>
#include <QDateTime>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "console/common/MessageBox.h"
#include "console/common/WindowFinder.h"
#include "console/problems/AcknowledgeDialog.h"
#include "console/problems/ProblemsModel.h"
#include "store/Database.h"

namespace {

const QString kBoxCaption = QStringLiteral("Orvane");

// Wall-clock seconds. Each read and each store call takes a reading of its own.
std::int64_t Now() { return QDateTime::currentSecsSinceEpoch(); }

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Every button gets an objectName so it can be looked up by name.
QPushButton* Button(const char* name, const QString& caption, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

}  // namespace

ProblemsWindow::ProblemsWindow(std::string errorsDatabase, QWidget* parent)
    : QWidget(parent, Qt::Window), m_store(errorsDatabase), m_pollStore(errorsDatabase, BusyWait{0}) {
    setObjectName(QStringLiteral("ProblemsWindow"));
    setWindowTitle(QString::fromLatin1(kProblemsCaption));
    resize(1100, 460);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("ProblemsStatus"));

    m_model = new ProblemsModel(this);
    m_list = new QTreeView(this);
    m_list->setObjectName(QStringLiteral("ProblemsList"));
    m_list->setModel(m_model);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);  // ten thousand rows are laid out without measuring each
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setAllColumnsShowFocus(true);
    // The columns of fixed form as wide as their longest text; the others as
    // wide as a usual value (the tool tip shows a longer one whole).
    const QFontMetrics metrics(m_list->font());
    // Adds a fixed 18 pixels to the measured text width; a sample 100 px wide gives a column of
    // 118.
    const auto fit = [&metrics](const char* longest) { return metrics.horizontalAdvance(QLatin1String(longest)) + 18; };
    // One sample text per column, in Column order. The samples only set widths and are never
    // shown.
    const int widths[ProblemsModel::ColumnCount] = {
        fit("web-server-01"), fit("Free Disk Space /srv"), fit("acknowledged"), fit("2026-12-13 06:15"),
        fit("23 h 59 min"),           fit("Failures"),             fit("TCP Server Error."),
        fit("alice, until recovery"), fit("disk replaced tonight")};
    for (int c = 0; c < ProblemsModel::ColumnCount; ++c) m_list->setColumnWidth(c, widths[c]);

    m_acknowledge = Button("AcknowledgeButton", QStringLiteral("Acknowledge..."), this);
    m_unacknowledge = Button("UnacknowledgeButton", QStringLiteral("Unacknowledge"), this);
    QPushButton* refresh = Button("RefreshButton", QStringLiteral("Refresh"), this);
    QPushButton* close = Button("CloseButton", QStringLiteral("Close"), this);
    connect(m_acknowledge, &QPushButton::clicked, this, &ProblemsWindow::AcknowledgeClick);
    connect(m_unacknowledge, &QPushButton::clicked, this, &ProblemsWindow::UnacknowledgeClick);
    connect(refresh, &QPushButton::clicked, this, &ProblemsWindow::Refresh);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    // Selection changes drive the buttons; ReadStore also calls UpdateButtons after it restores a
    // selection.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, &ProblemsWindow::UpdateButtons);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_acknowledge);
    buttons->addWidget(m_unacknowledge);
    buttons->addStretch();
    buttons->addWidget(refresh);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("ProblemsTimer"));
    m_timer->setInterval(kProblemsRefreshMs);
    connect(m_timer, &QTimer::timeout, this, &ProblemsWindow::RefreshTimerTick);
    m_timer->start();

    // The first read runs in the constructor with the waiting store, so the window opens filled or
    // with the error in its status line.
    Refresh();
}

ProblemsWindow* ProblemsWindow::Open(const std::string& errorsDatabase) {
    // Only a visible window is reused; a hidden one is skipped, and a new window is made.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* open = qobject_cast<ProblemsWindow*>(widget);
        if (open != nullptr && open->isVisible()) {
            open->Refresh();
            BringToFront(open);
            return open;
        }
    }
    // No owner: it stays open beside the main window, and the tray can open it alone.
    auto* window = new ProblemsWindow(errorsDatabase);
    // Deleted when closed, so the next Open after a close builds a fresh window with a new timer.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    BringToFront(window);
    return window;
}

void ProblemsWindow::Refresh() { ReadStore(m_store); }

void ProblemsWindow::RefreshTimerTick() { ReadStore(m_pollStore); }

void ProblemsWindow::ReadStore(const ProblemsStore& store) {
    // The selection goes by outage, not by row: rows move as outages come and go.
    std::set<std::int64_t> selected;
    for (int row : SelectedRows()) selected.insert(m_model->Row(row).OutageId);
    // The current row is saved apart from the selection because the focus row need not be
    // selected.
    const int current = m_list->currentIndex().isValid() ? m_list->currentIndex().row() : -1;
    const std::int64_t currentOutage = current >= 0 ? m_model->Row(current).OutageId : -1;
    try {
        const std::int64_t now = Now();
        if (auto list = store.List(now)) {
            m_model->SetRows(std::move(*list), now);
            m_storeProblem.clear();
        } else {
            m_storeProblem = QStringLiteral("The errors database has no alerting tables: run orvane-setup.");
            // Without alerting tables the list is emptied, and the message stands in for the
            // counts.
            m_model->SetRows({}, now);
        }
    } catch (const StoreError& error) {
        // After a read error the model keeps its previous rows, so the last good list stays shown
        // beneath the error. m_storeProblem stays set until a later read succeeds.
        m_storeProblem = QStringLiteral("The problems could not be read: ") + Q(error.what());
    }
    QItemSelection keep;
    // Stops at once when nothing was selected. A selected outage that has gone leaves no row in
    // keep.
    for (int row = 0; row < m_model->rowCount() && !selected.empty(); ++row) {
        if (selected.count(m_model->Row(row).OutageId) > 0)
            keep.select(m_model->index(row, 0), m_model->index(row, ProblemsModel::ColumnCount - 1));
    }
    // ClearAndSelect applies even an empty keep, so the selections of outages that have gone are
    // cleared.
    m_list->selectionModel()->select(keep, QItemSelectionModel::ClearAndSelect);
    if (currentOutage >= 0) {
        if (const int row = m_model->RowOfOutage(currentOutage); row >= 0)
            m_list->selectionModel()->setCurrentIndex(m_model->index(row, 0), QItemSelectionModel::NoUpdate);
    }
    ShowStatus();
    UpdateButtons();
}

std::vector<int> ProblemsWindow::SelectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& index : m_list->selectionModel()->selectedRows()) rows.push_back(index.row());
    // Sorted, so open rows come before recovered ones, in list order.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void ProblemsWindow::UpdateButtons() {
    // Acknowledge needs any selected open row; Unacknowledge needs a selected open row that is
    // acknowledged now. Recovered rows enable neither.
    bool canAcknowledge = false;
    bool canUnacknowledge = false;
    for (int row : SelectedRows()) {
        if (m_model->IsRecovered(row)) continue;
        canAcknowledge = true;  // a new note or time replaces the one given
        canUnacknowledge = canUnacknowledge || m_model->Row(row).Acknowledged;
    }
    m_acknowledge->setEnabled(canAcknowledge);
    m_unacknowledge->setEnabled(canUnacknowledge);
}

QString ProblemsWindow::StatusText() const { return m_status->text(); }

void ProblemsWindow::ShowStatus() {
    const int open = m_model->OpenCount();
    const int acknowledged = m_model->AcknowledgedCount();
    QString text = open == 0 ? QStringLiteral("Nothing is down.")
                             : QStringLiteral("%1 down, %2 of them acknowledged.").arg(open).arg(acknowledged);
    text += QStringLiteral(" %1 recovered in the last 24 hours.").arg(m_model->RecoveredCount());
    text += QStringLiteral(" Read at ") + QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss")) + '.';
    // A store problem replaces the whole text, counts and read time included.
    if (!m_storeProblem.isEmpty()) text = m_storeProblem;
    m_status->setText(text);
}

// Returns how many checks the store acknowledged: 0 when no open row was selected, the dialog was
// cancelled, or the store refused every check.
int ProblemsWindow::AcknowledgeClick() {
    std::vector<CheckKey> checks;
    QStringList names;
    for (int row : SelectedRows()) {
        if (m_model->IsRecovered(row)) continue;
        const ProblemRow& r = m_model->Row(row);
        checks.push_back(r.Key);
        names << Q(r.Key.Host) + ' ' + Q(r.Key.ScanType) + ' ' + Q(r.Key.Port);
    }
    if (checks.empty()) return 0;
    // Up to three checks are named in full. Five checks give "5 checks, from " followed by the
    // first check's name.
    const QString what = names.size() <= 3 ? names.join(QStringLiteral(", "))
                                           : QStringLiteral("%1 checks, from %2").arg(names.size()).arg(names.front());
    AcknowledgeDialog dialog(QStringLiteral("Acknowledge ") + what, this);
    if (dialog.exec() != QDialog::Accepted) return 0;
    int done = 0;
    try {
        const std::string by = ProblemsStore::CurrentUser();
        // One store call per check. A call that returns false is not counted. An exception stops
        // the checks still left, while those already acknowledged stay so.
        for (const CheckKey& key : checks)
            if (m_store.Acknowledge(key, by, dialog.Note(), dialog.Until(), Now())) ++done;
    } catch (const StoreError& error) {
        ShowStoreError(error);
    }
    // Refresh runs even after an error, so the list shows what was done before it.
    Refresh();
    return done;
}

int ProblemsWindow::UnacknowledgeClick() {
    int done = 0;
    try {
        for (int row : SelectedRows()) {
            // Skips rows not shown as acknowledged; the store's answer decides whether a row
            // counts.
            if (m_model->IsRecovered(row) || !m_model->Row(row).Acknowledged) continue;
            if (m_store.Unacknowledge(m_model->Row(row).Key)) ++done;
        }
    } catch (const StoreError& error) {
        ShowStoreError(error);
    }
    Refresh();
    return done;
}

// Takes any std::exception, though both callers pass a StoreError.
void ProblemsWindow::ShowStoreError(const std::exception& error) {
    MessageBox::Show(this, kBoxCaption, Q(error.what()), MessageBox::Icon::Error, MessageBox::Buttons::Ok);
}
