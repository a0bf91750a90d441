#pragma once
// The alert window's evidence lines: what the failing try saw (the reply,
// banner or status line, or the error in words), its phase times, and the
// check's last 10 results ending with it, read from the history database.
#include <QString>
#include <string>
#include <vector>

#include "console/history/HistoryReader.h"

class QWidget;

struct PopupEvidence {
    bool Found = false;  // the check has history up to the failure
    QString Evidence;
    QString Phases;
    std::vector<SampleResult> LastResults;  // newest first, at most 10
};

inline constexpr int kAlertLastResults = 10;

// The failure of `host`'s `scanType` check (on `port`) recorded at `errorDate`
// (the failure table's local "yyyy-MM-dd HH:mm:ss"). Nothing is found for an
// empty or unreadable history file, or a check without history; the alert then
// shows what it always did.
PopupEvidence ReadAlertEvidence(const std::string& historyDatabase, const std::string& host,
                                const std::string& scanType, const std::string& port, const std::string& errorDate);

// Puts the lines (EvidenceLabel, PhaseLabel, LastResultsLabel, each after its
// caption) on the alert's face from `top` down, `width` wide, or hides them
// when nothing was found. Returns the height they take (0 when hidden).
int ShowAlertEvidence(QWidget* face, int top, int width, const PopupEvidence& evidence);
