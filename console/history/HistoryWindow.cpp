/*
 * Builds and drives the history dialog for one host. The constructor lays out the controls and
 * loads the host's checks once. After that, each choice of check or range goes through Redraw,
 * which reads a fresh HistorySeries for the current check and range and hands it to DrawHistory
 * and AvailabilityText. Each read opens its own HistoryReader with the shared busy wait. When
 * there is no store, the store cannot be read, or the host has no check in it, ShowMessage puts a
 * line of text in place of the chart and disables the controls.
 */
#include "console/history/HistoryWindow.h"

#include <QButtonGroup>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "console/common/DialogKeys.h"
#include "console/common/StoreBusyWait.h"
#include "console/history/HistoryChart.h"
#include "console/history/HistoryText.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

QString CheckCaption(const HistoryCheck& check) {
    // The port is added only when the check has one, for example "http (port 8080)".
    return check.Port.empty() ? Q(check.ScanType) : Q(check.ScanType) + QStringLiteral(" (port ") + Q(check.Port) + ')';
}

// Each button's id in the group is its HistoryRange cast to int, so idClicked and ShowRange map a
// button straight back to its range.
const struct {
    const char* Name;
    const char* Caption;
    HistoryRange Range;
} kRangeButtons[] = {
    {"Range24h", "24 hours", HistoryRange::Day},
    {"Range7d", "7 days", HistoryRange::Week},
    {"Range30d", "30 days", HistoryRange::Month},
    {"Range1y", "Year", HistoryRange::Year},
};

}  // namespace

HistoryWindow::HistoryWindow(std::string historyDatabase, std::string host, QWidget* parent)
    : QDialog(parent), m_file(std::move(historyDatabase)), m_host(std::move(host)) {
    setObjectName(QStringLiteral("HistoryWindow"));
    setWindowTitle(QString::fromLatin1(kHistoryCaption) + QStringLiteral(" - ") + Q(m_host));
    resize(760, 480);
    // This is the default clock; SetClock can replace it so that the ranges end at a fixed time.
    m_now = [] { return QDateTime::currentSecsSinceEpoch(); };
    BuildControls();
    LoadChecks();
}

void HistoryWindow::BuildControls() {
    m_checkCombo = new QComboBox(this);
    m_checkCombo->setObjectName(QStringLiteral("CheckCombo"));
    m_checkCombo->setMinimumWidth(180);

    m_ranges = new QButtonGroup(this);
    m_ranges->setExclusive(true);
    auto* head = new QHBoxLayout;
    head->addWidget(new QLabel(QStringLiteral("Check :"), this));
    head->addWidget(m_checkCombo);
    head->addStretch(1);
    for (const auto& button : kRangeButtons) {
        auto* b = new QPushButton(QString::fromLatin1(button.Caption), this);
        b->setObjectName(QString::fromLatin1(button.Name));
        b->setCheckable(true);
        b->setAutoDefault(false);
        m_ranges->addButton(b, static_cast<int>(button.Range));
        head->addWidget(b);
    }
    // Day is checked to match the initial m_range. Nothing is drawn until SelectCheck, ShowRange
    // or a change of check.
    m_ranges->button(static_cast<int>(HistoryRange::Day))->setChecked(true);

    auto* chart = new QChart;
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(4, 4, 4, 4));
    m_chartView = new QChartView(chart, this);
    m_chartView->setObjectName(QStringLiteral("HistoryChart"));
    m_chartView->setRenderHint(QPainter::Antialiasing);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("HistoryMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->hide();

    m_availability = new QLabel(this);
    m_availability->setObjectName(QStringLiteral("AvailabilityLabel"));
    m_availability->setWordWrap(true);

    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("CloseButton"));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* foot = new QHBoxLayout;
    foot->addWidget(m_availability, 1);
    foot->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addWidget(m_chartView, 1);
    // The chart view and the message label take the same stretch; ShowMessage hides the one and
    // shows the other.
    layout->addWidget(m_message, 1);
    layout->addLayout(foot);

    connect(m_ranges, &QButtonGroup::idClicked, this, [this](int id) { ShowRange(static_cast<HistoryRange>(id)); });
    // Only the user's changes reach Redraw here, because LoadChecks and SelectCheck block the
    // combo's signals while they set it.
    connect(m_checkCombo, &QComboBox::currentIndexChanged, this, [this] { Redraw(); });
    (new DialogKeys(this))->AttachToAll();
}

void HistoryWindow::ShowMessage(const QString& text) {
    m_message->setText(text);
    m_message->show();
    m_chartView->hide();
    m_availability->clear();
    // With the combo and the range buttons disabled, no further read is tried once the message
    // stands.
    for (QAbstractButton* b : m_ranges->buttons()) b->setEnabled(false);
    m_checkCombo->setEnabled(false);
}

void HistoryWindow::LoadChecks() {
    // An empty path means no history store is configured, so no reader is made.
    if (m_file.empty()) {
        ShowMessage(QStringLiteral("This installation keeps no history yet: run orvane-setup to add the history "
                                   "database."));
        return;
    }
    try {
        m_checks = HistoryReader(m_file, kStoreBusyWait).ChecksOfHost(m_host);
    } catch (const std::exception& error) {
        ShowMessage(QStringLiteral("The history cannot be read: ") + QString::fromUtf8(error.what()));
        return;
    }
    if (m_checks.empty()) {
        ShowMessage(QStringLiteral("No check of ") + Q(m_host) + QStringLiteral(" has been sampled yet."));
        return;
    }
    // Blocked so that adding the first item, which becomes current, does not start a read before a
    // check is chosen.
    const QSignalBlocker block(m_checkCombo);
    for (const HistoryCheck& check : m_checks) m_checkCombo->addItem(CheckCaption(check));
}

std::optional<HistoryCheck> HistoryWindow::CurrentCheck() const {
    const int index = m_checkCombo->currentIndex();
    // The index is -1 when the combo is empty.
    if (index < 0 || index >= static_cast<int>(m_checks.size())) return std::nullopt;
    return m_checks[static_cast<std::size_t>(index)];
}

QChart* HistoryWindow::Chart() const { return m_chartView->chart(); }

bool HistoryWindow::SelectCheck(const std::string& scanType) {
    if (m_checks.empty()) return false;
    // Falls back to index 0 when the type has no history or the lookup throws. Matching by Id
    // places FindCheck's result, which may be on another port, in the combo's list.
    int index = 0;
    try {
        if (const auto found = HistoryReader(m_file, kStoreBusyWait).FindCheck(m_host, scanType)) {
            for (std::size_t i = 0; i < m_checks.size(); ++i)
                if (m_checks[i].Id == found->Id) index = static_cast<int>(i);
        }
    } catch (const std::exception&) {
        // The first check is shown; Redraw says what the store met.
    }
    {
        const QSignalBlocker block(m_checkCombo);
        m_checkCombo->setCurrentIndex(index);
    }
    Redraw();
    // A fallback to the first check returns false even though it is drawn, unless that check has
    // the asked type.
    return m_checks[static_cast<std::size_t>(index)].ScanType == scanType;
}

void HistoryWindow::ShowRange(HistoryRange range) {
    m_range = range;
    if (QAbstractButton* b = m_ranges->button(static_cast<int>(range))) b->setChecked(true);
    Redraw();
}

void HistoryWindow::Redraw() {
    const auto check = CurrentCheck();
    if (!check) return;
    try {
        m_series = HistoryReader(m_file, kStoreBusyWait).Read(check->Id, m_range, m_now());
    } catch (const std::exception& error) {
        // The old series and chart are cleared, so Series() and the chart do not show the earlier
        // data beside the error.
        m_series = HistorySeries{};
        Chart()->removeAllSeries();
        m_availability->setText(QStringLiteral("The history cannot be read: ") + QString::fromUtf8(error.what()));
        return;
    }
    DrawHistory(Chart(), m_series);
    m_availability->setText(AvailabilityText(m_range, m_series.Available));
}

void HistoryWindow::Open(QWidget* owner, const std::string& historyDatabase, const std::string& host,
                         const std::string& scanType) {
    auto window = std::make_unique<HistoryWindow>(historyDatabase, host, owner);
    window->SelectCheck(scanType);
    // exec blocks until the dialog closes; the unique_ptr then destroys the window.
    window->exec();
}
