#pragma once
// What the alert window gets from one poll of the errors database: the unseen
// failures (marked seen, as FailureStore does), and, when the service notifies
// on a change of state, which of them are reminders and the outages that have
// ended since the last poll (the recoveries; the service writes no Errors row
// for those). Plain store code. Throws StoreError.
#include <cstdint>
#include <string>
#include <vector>

#include "console/tray/AlertQueue.h"

struct AlertFeedOptions {
    bool NotifyOnChange = false;  // AlertMode 1
    bool Reminders = false;       // RemindMinutes > 0
    bool RecoveryNotice = false;  // RecoveryNotice 1
};

class AlertFeed {
public:
    explicit AlertFeed(std::string errorsDatabase) : m_file(std::move(errorsDatabase)) {}

    // Outages that ended before `now` are not news: called when the console starts.
    void StartAt(std::int64_t now);
    std::vector<AlertItem> Poll(const AlertFeedOptions& options);

private:
    std::string m_file;
    std::int64_t m_lastEnded = 0;           // the latest end time handed on
    std::vector<std::int64_t> m_idsAtLast;  // outages with that end time already handed on
};
