/*
 * Reads a check's last results up to a failure's recorded time and lays them out as three
 * caption-and-value label rows on the alert's face. ReadAlertEvidence finds the check, fetches up
 * to kAlertLastResults results newest first, and takes the newest unhealthy one as the failing
 * try; any exception from the reader leaves nothing found. ShowAlertEvidence looks its labels up
 * by objectName before making them, so calling it again on the same face moves and refills the
 * same labels instead of adding new ones.
 */
#include "console/history/AlertEvidence.h"

#include <QDateTime>
#include <QLabel>
#include <QWidget>

#include "console/history/HistoryText.h"

namespace {

// The failure row is written when the cycle ends, after the try: a try up to
// this long after the recorded time still belongs to it.
constexpr std::int64_t kRecordSlackSeconds = 60;
// Captions end at this x and values start at kValueLeft; a value gets the rest of `width` less 8
// pixels.
constexpr int kCaptionRight = 92;
constexpr int kValueLeft = 98;
constexpr int kRowHeight = 17;

QLabel* Label(QWidget* face, const char* name) {
    auto* label = face->findChild<QLabel*>(QString::fromLatin1(name));
    if (label == nullptr) {
        label = new QLabel(face);
        label->setObjectName(QString::fromLatin1(name));
    }
    return label;
}

// Walks the list from its end, so the oldest result is leftmost and the failure rightmost; result
// 0 gets one colour and sign, 1 another, any other value a third colour and "?".
QString ColouredResults(const std::vector<SampleResult>& newestFirst) {
    QString html;
    for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it) {
        const char* colour = it->Result == 0 ? "#1a8a1a" : it->Result == 1 ? "#d02020" : "#808080";
        const QChar sign = it->Result == 0 ? QChar(0x2713) : it->Result == 1 ? QChar(0x2717) : QChar('?');
        html += QStringLiteral("<span style=\"color:%1\">%2</span>").arg(QLatin1String(colour), sign);
    }
    return html;
}

}  // namespace

PopupEvidence ReadAlertEvidence(const std::string& historyDatabase, const std::string& host,
                                const std::string& scanType, const std::string& port, const std::string& errorDate) {
    PopupEvidence evidence;
    if (historyDatabase.empty()) return evidence;
    const QDateTime recorded =
        QDateTime::fromString(QString::fromStdString(errorDate), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // An errorDate that does not parse leaves no upper bound, so the newest results are read
    // whatever their time. Example: a failure recorded at 10:00:00 reads tries up to 10:01:00.
    const std::int64_t upTo = recorded.isValid() ? recorded.toSecsSinceEpoch() + kRecordSlackSeconds : INT64_MAX;
    try {
        const HistoryReader reader(historyDatabase);
        const auto check = reader.FindCheck(host, scanType, port);
        if (!check) return evidence;
        evidence.LastResults = reader.LastResults(check->Id, kAlertLastResults, upTo);
    } catch (const std::exception&) {
        return evidence;
    }
    // The failing try: the newest one that was not healthy.
    for (const SampleResult& result : evidence.LastResults) {
        // Any result but 0, unknown included, is taken as the failing try.
        if (result.Result == 0) continue;
        evidence.Found = true;
        evidence.Evidence = QString::fromStdString(result.Evidence);
        evidence.Phases = PhaseText(result);
        break;
    }
    return evidence;
}

int ShowAlertEvidence(QWidget* face, int top, int width, const PopupEvidence& evidence) {
    const struct {
        const char* Caption;
        const char* CaptionText;
        const char* Value;
    } rows[] = {
        {"EvidenceCaption", "Received :", "EvidenceLabel"},
        {"PhaseCaption", "Times :", "PhaseLabel"},
        {"LastResultsCaption", "Last 10 :", "LastResultsLabel"},
    };
    int row = top;
    for (const auto& r : rows) {
        QLabel* caption = Label(face, r.Caption);
        caption->setText(QString::fromLatin1(r.CaptionText));
        caption->setGeometry(0, row, kCaptionRight, kRowHeight);
        caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Every call lays out the rows and sets their visibility, so a face that showed evidence
        // before hides it when none is found.
        caption->setVisible(evidence.Found);
        QLabel* value = Label(face, r.Value);
        value->setGeometry(kValueLeft, row, width - kValueLeft - 8, kRowHeight);
        value->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        value->setVisible(evidence.Found);
        row += kRowHeight;
    }
    if (!evidence.Found) return 0;
    QLabel* received = Label(face, "EvidenceLabel");
    const QString text = evidence.Evidence.isEmpty() ? QStringLiteral("(nothing)") : evidence.Evidence;
    // Elided to the label's width set in the loop above; the full text stays in the tooltip.
    received->setText(received->fontMetrics().elidedText(text, Qt::ElideRight, received->width()));
    received->setToolTip(text);
    QLabel* phases = Label(face, "PhaseLabel");
    phases->setText(phases->fontMetrics().elidedText(evidence.Phases, Qt::ElideRight, phases->width()));
    phases->setToolTip(evidence.Phases);
    QLabel* results = Label(face, "LastResultsLabel");
    results->setTextFormat(Qt::RichText);
    results->setText(ColouredResults(evidence.LastResults));
    results->setToolTip(ResultsLine(evidence.LastResults));
    // Three rows of kRowHeight, so 51 pixels.
    return row - top;
}
