/*
 * Turns a list of check results into one service alert cycle on the errors database. Each result
 * becomes a job and an outcome, the stored check and monitor states are loaded, PlanAlerts decides
 * the new states, outages and notices, and WriteAlertPlan stores the plan in one immediate
 * transaction. Options, set in the constructor, may be changed by a test before any Run.
 */
#include "tests/console/problems/ServiceCycles.h"

#include <algorithm>

#include "service/AlertCycle.h"
#include "store/Database.h"

// Alerting on, one reminder per 60 minutes, and recovery notices sent.
ServiceCycles::ServiceCycles(std::string errorsDatabase) : m_file(std::move(errorsDatabase)) {
    Options.AlertMode = 1;
    Options.RemindMinutes = 60;
    Options.RecoveryNotice = 1;
}

std::vector<Notice> ServiceCycles::Run(std::int64_t now, const std::vector<CheckResult>& results) const {
    std::vector<AlertJob> jobs;
    std::vector<CheckOutcome> outcomes;
    // Jobs and outcomes are pushed in pairs, so index i of each belongs to the same result, and
    // Order counts 1, 2, 3 in the order the results are given.
    std::uint64_t order = 0;
    for (const CheckResult& r : results) {
        AlertJob job;
        job.Key = r.Key;
        job.IP = "127.0.0.1";
        job.SendEmail = true;
        jobs.push_back(job);
        CheckOutcome out;
        out.Kind = r.Kind;
        out.Result = r.Kind == CheckResultKind::Failed ? 1 : 0;
        out.Message = r.Message;
        out.ErrorDate = "2026-12-13 10:00:00";
        out.Order = ++order;
        outcomes.push_back(out);
    }
    auto db = Database::Open(m_file);
    const CheckStates before = LoadCheckStates(db);
    const MonitorStateRow monitor = LoadMonitorState(db);
    const AlertPlan plan = PlanAlerts(jobs, outcomes, before, monitor, Options, true, now);
    // The states are read before the transaction; BEGIN IMMEDIATE takes the write lock before the
    // plan is written.
    db.Execute("BEGIN IMMEDIATE;");
    WriteAlertPlan(db, plan, CycleHeartbeat{now, static_cast<std::int64_t>(jobs.size()),
                                            static_cast<std::int64_t>(plan.Failed), 5, false});
    db.Execute("COMMIT;");
    return plan.Notices;
}

int CountNotices(const std::vector<Notice>& notices, NoticeKind kind) {
    return static_cast<int>(
        std::count_if(notices.begin(), notices.end(), [kind](const Notice& n) { return n.Kind == kind; }));
}
