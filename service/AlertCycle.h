#pragma once
// The alerting that follows a check cycle: from what the workers found and
// the states kept in the errors database, the new state of every check, its
// outages, the Errors rows (in notify-on-change mode) and the notices to send.
// A plain computation; the cycle writes and sends what it returns.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "alerting/Notice.h"
#include "service/CheckOutcome.h"
#include "store/CheckState.h"
#include "store/TJobsInfo.h"
#include "store/TOptionInfo.h"

class Database;

// The fields of a job the alerting needs.
struct AlertJob {
    CheckKey Key;
    std::string IP;
    int CheckPort = 0;
    bool SendEmail = false;
    std::string SendEmailTo;
    bool RunExternal = false;
    std::string RunPath;
};

AlertJob AlertJobOf(const TJobsInfo& job);

struct StateWrite {
    enum class OutageStep { None, Open, Count, Close };
    CheckStateRow Row;
    bool ClearAck = false;
    OutageStep Step = OutageStep::None;
    OutageRow Outage;  // for Open: the new outage; for Count and Close: its Id
};

struct AlertPlan {
    std::vector<std::string> ErrorRows;  // INSERT texts, in the order the failures were found
    std::vector<StateWrite> Writes;
    std::vector<Notice> Notices;
    std::size_t Failed = 0;
    std::size_t ClearedByRetry = 0;
};

// now: seconds since 1970. notifyOnChange: AlertMode 1; otherwise the workers
// have alerted and queued their rows, and only the states are kept.
AlertPlan PlanAlerts(const std::vector<AlertJob>& jobs, const std::vector<CheckOutcome>& outcomes,
                     const CheckStates& before, const MonitorStateRow& monitor, const TOptionInfo& options,
                     bool notifyOnChange, std::int64_t now);

// The plan's state and outage writes and the heartbeat, on a connection
// whose transaction the caller holds.
void WriteAlertPlan(Database& errors, const AlertPlan& plan, const CycleHeartbeat& beat);
