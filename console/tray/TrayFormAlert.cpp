// The tray form's alert window KMAlert2 and the controls it carries.
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "console/common/ClickLabel.h"
#include "console/common/ConsolePictures.h"
#include "console/history/AlertEvidence.h"
#include "console/history/HistoryDatabasePath.h"
#include "console/tray/AlertWindow.h"
#include "console/tray/ConsoleUser.h"
#include "console/tray/TrayForm.h"
#include "store/AlertControl.h"

namespace {

constexpr int kCaptionRight = 92;  // the captions end here
constexpr int kValueLeft = 98;
constexpr int kRowHeight = 17;
// The alert window's size, and where its evidence lines start when it has them
// (below the queue line and "Acknowledge").
constexpr QSize kAlertSize(310, 153);
constexpr int kEvidenceTop = 154;

QLabel* AddLabel(QWidget* face, const char* name, const QString& text, const QRect& geometry,
                 Qt::Alignment alignment, bool bold) {
    auto* label = new QLabel(text, face);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    label->setAlignment(alignment | Qt::AlignVCenter);
    QFont font = label->font();
    font.setBold(bold);
    label->setFont(font);
    return label;
}

void SetTextColor(QWidget* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    label->setPalette(palette);
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

// How long an outage lasted, as the recovery mail says it: "2 h 17 min", "5 min", "40 s".
QString OutageDuration(std::int64_t seconds) {
    if (seconds < 60) return QStringLiteral("%1 s").arg(std::max<std::int64_t>(seconds, 0));
    const std::int64_t minutes = seconds / 60;
    if (minutes < 60) return QStringLiteral("%1 min").arg(minutes);
    const std::int64_t hours = minutes / 60;
    if (hours < 48) return QStringLiteral("%1 h %2 min").arg(hours).arg(minutes % 60);
    return QStringLiteral("%1 d %2 h").arg(hours / 24).arg(hours % 24);
}

// The text whole when it fits, else cut with an ellipsis; whole in the tool tip.
void SetElided(QLabel* label, const QString& text) {
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, label->width()));
    label->setToolTip(text);
}

// The face's colour says what kind of alert it is.
const QColor kFailureFace(Qt::white);
const QColor kReminderFace(0xff, 0xf6, 0xdc);
const QColor kRecoveryFace(0xdf, 0xf4, 0xd8);

}  // namespace

void TForm1::BuildKMAlert2() {
    m_kmAlert2 = new TKMAlert(this);
    m_kmAlert2->setObjectName(QStringLiteral("KMAlert2"));
    m_kmAlert2->SetAlertSize(QSize(310, 153));
    m_kmAlert2->SetCloseDelay(kAlertCloseDelayMs);
    m_kmAlert2->SetForegroundColor(Qt::white);
    QWidget* face = m_kmAlert2->Face();
    const int width = m_kmAlert2->AlertSize().width();

    auto* header = new QLabel(face);
    header->setObjectName(QStringLiteral("Image43"));
    header->setGeometry(0, 0, width, 36);
    header->setPixmap(DrawAlertHeader(header->size()));

    QLabel* title = AddLabel(face, "sStickyLabel22", QStringLiteral("Orvane"), QRect(46, 8, 230, 20),
                             Qt::AlignLeft, true);
    SetTextColor(title, QColor(0xff, 0xf5, 0xd6));

    auto* close = new ClickLabel(face);
    close->setObjectName(QStringLiteral("Image1"));
    close->setGeometry(280, 5, 19, 18);
    close->setPixmap(DrawCloseIcon(close->size()));
    close->setCursor(Qt::PointingHandCursor);
    connect(close, &ClickLabel::clicked, this, &TForm1::Image1Click);

    const struct {
        const char* Caption;
        const char* CaptionText;
        const char* Value;
        int Row;
    } rows[] = {
        {"sStickyLabel20", "Host :", "sStickyLabel45", 40},
        {"sStickyLabel21", "IP Address :", "sStickyLabel51", 59},
        {"sStickyLabel23", "Port :", "sStickyLabel53", 78},
        {"sStickyLabel31", "Check type :", "sStickyLabel54", 97},
        {"sStickyLabel56", "Data :", "sStickyLabel57", 116},
    };
    for (const auto& row : rows) {
        AddLabel(face, row.Caption, QString::fromLatin1(row.CaptionText), QRect(0, row.Row, kCaptionRight, kRowHeight),
                 Qt::AlignRight, false);
        AddLabel(face, row.Value, QString(), QRect(kValueLeft, row.Row, width - kValueLeft - 8, kRowHeight),
                 Qt::AlignLeft, true);
    }

    auto* next = new ClickLabel(QStringLiteral("Next..."), face);
    next->setObjectName(QStringLiteral("sStickyLabel55"));
    QFont font = next->font();
    font.setBold(true);
    font.setUnderline(true);
    next->setFont(font);
    SetTextColor(next, QColor(0x40, 0x40, 0x40));
    next->move(248, 127);
    next->adjustSize();
    next->setCursor(Qt::PointingHandCursor);
    connect(next, &ClickLabel::clicked, this, &TForm1::sStickyLabel55Click);

    // Where the window is in the queue of alerts, "2 of 5", and the
    // acknowledgement of the check it shows.
    QLabel* queue = AddLabel(face, "QueueLabel", QString(), QRect(8, 135, 80, 16), Qt::AlignLeft, false);
    SetTextColor(queue, QColor(0x40, 0x40, 0x40));
    auto* acknowledge = new QPushButton(QStringLiteral("Acknowledge"), face);
    acknowledge->setObjectName(QStringLiteral("AcknowledgeButton"));
    acknowledge->setGeometry(140, 134, 100, 17);
    acknowledge->setFlat(true);
    acknowledge->setCursor(Qt::PointingHandCursor);
    acknowledge->setFocusPolicy(Qt::NoFocus);
    QFont small = acknowledge->font();
    small.setUnderline(true);
    acknowledge->setFont(small);
    SetTextColor(acknowledge, QColor(0x16, 0x2c, 0x5a));
    acknowledge->hide();
    connect(acknowledge, &QPushButton::clicked, this, &TForm1::AcknowledgeButtonClick);

    m_kmAlert2->OnClose = [this](TKMAlert*) { AlertClosing(); };
}

void TForm1::ShowAlerts(std::vector<AlertItem> items) {
    if (items.empty()) return;
    const bool fresh = m_alertQueue.Empty();
    m_alertQueue.Append(std::move(items));
    if (fresh) {
        ShowCurrentAlert();
        m_kmAlert2->SetCloseDelay(kAlertCloseDelayMs);
        m_kmAlert2->ShowAlert();
        return;
    }
    // The window shows an earlier alert: it keeps it as it is (read, and
    // perhaps acknowledged), and only the count grows.
    ShowQueuePosition();
}

void TForm1::ShowQueuePosition() {
    if (QLabel* queue = m_kmAlert2->findChild<QLabel*>(QStringLiteral("QueueLabel")))
        queue->setText(Q(std::to_string(m_alertQueue.Position()) + " of " + std::to_string(m_alertQueue.Size())));
    // The window stays while more alerts wait; the last one closes by itself.
    m_kmAlert2->SetAutoClose(m_alertQueue.AtLast());
}

void TForm1::ShowCurrentAlert() {
    if (m_alertQueue.Empty()) return;
    const AlertItem& item = m_alertQueue.Current();
    const FailureRow& row = item.Row;
    auto label = [this](const char* name) { return m_kmAlert2->findChild<QLabel*>(QString::fromLatin1(name)); };
    auto set = [&](const char* name, const std::string& text) {
        if (QLabel* l = label(name)) l->setText(Q(text));
    };
    if (QLabel* host = label("sStickyLabel45")) SetElided(host, Q(row.Host));
    set("sStickyLabel51", row.IPAddress);
    set("sStickyLabel53", row.Port);
    set("sStickyLabel23", "RMA / Port :");
    set("sStickyLabel54", row.ScanType);
    set("sStickyLabel57", row.ErrorDate);

    QString title = Q(row.ErrorText);
    QColor faceColour = kFailureFace;
    if (item.Kind == AlertKind::Reminder) {
        title = QStringLiteral("Still down: ") + title;
        faceColour = kReminderFace;
    } else if (item.Kind == AlertKind::Recovery) {
        title = QStringLiteral("Recovered after ") + OutageDuration(item.DownSeconds);
        faceColour = kRecoveryFace;
    }
    // The title has the header's width; a longer message ends in "..." and shows whole as a tool tip.
    if (QLabel* l = label("sStickyLabel22")) {
        SetElided(l, title);
        if (item.Kind == AlertKind::Recovery)
            l->setToolTip(title + QStringLiteral(" (%1 failed checks)\nLast failure: ").arg(item.FailedChecks) +
                          Q(row.ErrorText));
    }
    m_kmAlert2->SetForegroundColor(faceColour);

    if (auto* acknowledge = m_kmAlert2->findChild<QPushButton*>(QStringLiteral("AcknowledgeButton"))) {
        // Only a check that is down can be acknowledged, and only where the store keeps states.
        acknowledge->setVisible(item.Kind != AlertKind::Recovery && m_trayFacts.AlertTables);
        acknowledge->setEnabled(true);
        acknowledge->setText(QStringLiteral("Acknowledge"));
        acknowledge->setToolTip(QString());
    }
    // What the failing try saw and the check's last results, below the rows and
    // the "Next..." label, when the history has them (a recovery has none).
    const int evidence = ShowAlertEvidence(
        m_kmAlert2->Face(), kEvidenceTop, kAlertSize.width(),
        item.Kind == AlertKind::Recovery
            ? PopupEvidence{}
            : ReadAlertEvidence(HistoryDatabasePath(m_scannerInfo), row.Host, row.ScanType, row.Port, row.ErrorDate));
    m_kmAlert2->SetAlertSize(evidence > 0 ? QSize(kAlertSize.width(), kEvidenceTop + evidence + 8) : kAlertSize);
    ShowQueuePosition();
}

void TForm1::sStickyLabel55Click() {
    if (m_alertQueue.Empty() || m_alertQueue.AtLast()) {
        m_kmAlert2->HideAlert();
        return;
    }
    m_alertQueue.Next();
    ShowCurrentAlert();
    if (m_alertQueue.AtLast()) m_kmAlert2->CloseTimer()->start();  // the last one stays its full time
    UpdateTray();
}

void TForm1::Image1Click() {
    // The close icon puts the whole queue away; the failures stay in the reports.
    m_alertQueue.Clear();
    m_kmAlert2->HideAlert();
    UpdateTray();
}

void TForm1::AlertClosing() {
    // Closed after its last alert (by the timer or "Next..."): the queue is read.
    if (m_alertQueue.AtLast()) m_alertQueue.Clear();
}

void TForm1::AcknowledgeButtonClick() {
    auto* button = m_kmAlert2->findChild<QPushButton*>(QStringLiteral("AcknowledgeButton"));
    if (m_alertQueue.Empty() || button == nullptr) return;
    const FailureRow& row = m_alertQueue.Current().Row;
    try {
        const bool done = AlertControl(m_scannerInfo.EDatabasePath)
                              .Acknowledge({row.Host, row.ScanType, row.Port}, ConsoleUserName(), std::string(),
                                           std::nullopt, Now());
        button->setText(done ? QStringLiteral("Acknowledged") : QStringLiteral("Not down now"));
        button->setEnabled(false);
        if (done) ReadTrayFacts();
    } catch (const std::exception& error) {
        button->setText(QStringLiteral("Not acknowledged"));
        button->setToolTip(Q(error.what()));
    }
    UpdateTray();
}
