/*
 * Turns one cycle's check outcomes into an alert plan and writes it. AlertJobOf reduces each job
 * to the fields alerting needs, keyed by host, check type and either the port or the CheckSend
 * text. PlanAlerts walks jobs and outcomes side by side against the stored states. It yields a
 * state write with an outage step for each check that changed, the notices, and in
 * notify-on-change mode the Errors rows in discovery order. WriteAlertPlan applies the writes in
 * plan order and records the heartbeat last.
 */
#include "service/AlertCycle.h"

#include <algorithm>
#include <unordered_set>

#include "service/CheckTable.h"
#include "service/TJobModuleThread.h"
#include "store/Database.h"

AlertJob AlertJobOf(const TJobsInfo& job) {
    const CheckRow* row = FindCheck(job.CheckType);
    // CheckSend names the check only when its table row says so and the text is not empty;
    // otherwise the port as text does, so port 80 gives "80".
    const bool target = row != nullptr && row->TargetIsCheckSend && !job.CheckSend.empty();
    AlertJob a;
    a.Key = {job.Host, job.CheckType, target ? job.CheckSend : std::to_string(job.CheckPort)};
    a.IP = job.IP;
    a.CheckPort = job.CheckPort;
    a.SendEmail = job.SendEmail == 1;
    a.SendEmailTo = job.SendEmailTo;
    a.RunExternal = job.RunExternal == 1;
    a.RunPath = job.RunPath;
    return a;
}

namespace {

Notice MakeNotice(NoticeKind kind, const AlertJob& job, const CheckStateRow& row, std::int64_t now,
                  bool runProgram) {
    Notice n;
    n.Kind = kind;
    n.Host = job.Key.Host;
    n.IP = job.IP;
    n.CheckType = job.Key.ScanType;
    n.PortText = job.Key.Port;
    n.Port = job.CheckPort;
    n.Message = row.LastMessage;
    n.Since = row.Since;
    n.At = now;
    n.FailedChecks = row.FailCount;
    n.Mail = job.SendEmail;
    n.HostRecipient = job.SendEmailTo;
    // A program runs only when the caller allows it and the job asks for it.
    n.RunProgram = runProgram && job.RunExternal;
    n.RunPath = job.RunPath;
    return n;
}

}  // namespace

AlertPlan PlanAlerts(const std::vector<AlertJob>& jobs, const std::vector<CheckOutcome>& outcomes,
                     const CheckStates& before, const MonitorStateRow& monitor, const TOptionInfo& options,
                     bool notifyOnChange, std::int64_t now) {
    AlertPlan plan;
    const bool muted = monitor.Muted(now);
    // A negative RemindMinutes counts as 0, which turns reminders off; 30 minutes gives 1800
    // seconds.
    const std::int64_t remindAfter = static_cast<std::int64_t>(std::max(options.RemindMinutes, 0)) * 60;
    // Failures with the index of their job, for the rows in the order found.
    std::vector<std::pair<std::uint64_t, std::size_t>> failures;
    std::vector<bool> unseen(jobs.size(), false);
    // Two jobs that name the same check share one state: the first one counts.
    std::unordered_set<CheckKey, CheckKeyHash> seen;
    // Jobs and outcomes pair by index; the loop stops at the shorter of the two.
    for (std::size_t i = 0; i < jobs.size() && i < outcomes.size(); ++i) {
        const CheckOutcome& out = outcomes[i];
        // Counted before the NotRun and duplicate skips, so every outcome cleared by a retry is
        // counted.
        if (out.ClearedByRetry) ++plan.ClearedByRetry;
        if (out.Kind == CheckResultKind::NotRun) continue;
        const AlertJob& job = jobs[i];
        if (out.Kind == CheckResultKind::Failed) {
            ++plan.Failed;
            // A failure is recorded before the duplicate skip, so a second job naming the same
            // check still gets its Errors row, but only the first changes the state.
            failures.emplace_back(out.Order, i);
        }
        if (!seen.insert(job.Key).second) continue;
        const auto found = before.find(job.Key);
        const CheckStateRow* prev = found != before.end() ? &found->second : nullptr;
        // A check that went unknown while down keeps its outage open: it is
        // still down until it is measured again.
        const bool wasDown = prev != nullptr && (prev->State == kStateDown ||
                                                 (prev->State == kStateUnknown && prev->OutageId.has_value()));

        StateWrite w;
        w.Row = prev != nullptr ? *prev : CheckStateRow{};
        CheckStateRow& row = w.Row;
        row.Key = job.Key;
        row.IPAddress = job.IP;
        row.LastResult = out.Result;

        if (out.Kind == CheckResultKind::Unknown) {
            // No row and no outage step: only the state and its count. The
            // notice goes once, at the UnknownAfter-th cycle in a row.
            const bool wasUnknown = prev != nullptr && prev->State == kStateUnknown;
            // UnknownCount counts unknown cycles in a row. With UnknownAfter 3 the notice goes at
            // the third cycle only, because the test is equality.
            row.UnknownCount = wasUnknown ? prev->UnknownCount + 1 : 1;
            // Coming from down or continuing unknown keeps Since, FailCount and LastNotice, so an
            // open outage keeps its start.
            if (!wasUnknown && !wasDown) {
                row.Since = now;
                row.FailCount = 0;
                row.LastNotice.reset();
            }
            row.State = kStateUnknown;
            row.LastMessage = out.Message;
            if (options.UnknownAfter > 0 && row.UnknownCount == options.UnknownAfter && !muted) {
                Notice n = MakeNotice(NoticeKind::Unknown, job, row, now, !row.Acknowledged(now));
                n.FailedChecks = row.UnknownCount;
                n.Evidence.Measured = out.Measured;
                n.Evidence.HasMeasurement = true;
                plan.Notices.push_back(std::move(n));
            }
            plan.Writes.push_back(std::move(w));
            continue;
        }

        if (out.Kind == CheckResultKind::Healthy) {
            // A check that was up and is still up at the same IP gets no write at all.
            if (prev != nullptr && prev->State == kStateUp && prev->IPAddress == job.IP) continue;  // nothing new
            if (wasDown) {
                // A recovery notice needs a notice to have gone out for the outage, recovery
                // notices turned on, notify-on-change mode and no mute.
                if (notifyOnChange && options.RecoveryNotice == 1 && prev->LastNotice && !muted) {
                    // An acknowledged outage still has its recovery mailed, but runs no more programs.
                    plan.Notices.push_back(MakeNotice(NoticeKind::Recovery, job, *prev, now, !prev->Acknowledged(now)));
                }
                if (prev->OutageId) {
                    w.Step = StateWrite::OutageStep::Close;
                    w.Outage.Id = *prev->OutageId;
                }
                // The acknowledgement is cleared only when a down check recovers; a check that was
                // merely unknown keeps it.
                w.ClearAck = true;
            }
            // Since is kept when the check was already up and only its IP changed.
            if (prev == nullptr || prev->State != kStateUp) row.Since = now;
            row.State = kStateUp;
            row.FailCount = 0;
            row.UnknownCount = 0;
            row.LastNotice.reset();
            row.OutageId.reset();
            if (w.ClearAck) {
                row.AckBy.clear();
                row.AckTime.reset();
                row.AckNote.clear();
                row.AckUntil.reset();
            }
            plan.Writes.push_back(std::move(w));
            continue;
        }

        // Failed (confirmed by the retries of this cycle).
        row.LastMessage = out.Message;
        row.UnknownCount = 0;
        row.State = kStateDown;
        std::optional<NoticeKind> notice;
        if (!wasDown) {
            row.Since = now;
            row.FailCount = 1;
            row.LastNotice.reset();
            w.Step = StateWrite::OutageStep::Open;
            w.Outage.Key = job.Key;
            w.Outage.IPAddress = job.IP;
            w.Outage.Started = now;
            w.Outage.Confirmed = now;
            w.Outage.FailedChecks = 1;
            w.Outage.FirstMessage = out.Message;
            w.Outage.LastMessage = out.Message;
            if (!muted) notice = NoticeKind::Down;
        } else {
            row.FailCount = prev->FailCount + 1;
            if (prev->OutageId) {
                w.Step = StateWrite::OutageStep::Count;
                w.Outage.Id = *prev->OutageId;
                w.Outage.LastMessage = out.Message;
            } else {
                // Down without its outage row (removed by hand): start one again.
                w.Step = StateWrite::OutageStep::Open;
                w.Outage.Key = job.Key;
                w.Outage.IPAddress = job.IP;
                // A reopened outage is backdated to when the check went down and carries its
                // failure count so far.
                w.Outage.Started = prev->Since;
                w.Outage.Confirmed = prev->Since;
                w.Outage.FailedChecks = row.FailCount;
                w.Outage.FirstMessage = out.Message;
                w.Outage.LastMessage = out.Message;
            }
            if (!muted) {
                // A Down notice goes when none has gone for this outage. A reminder goes when
                // unacknowledged and remindAfter has passed: with 1800 s and the last notice at
                // 1000, a failure at 2800 sends one.
                if (!prev->LastNotice)
                    notice = NoticeKind::Down;  // held back by a mute that has ended
                else if (remindAfter > 0 && !prev->Acknowledged(now) && now - *prev->LastNotice >= remindAfter)
                    notice = NoticeKind::Reminder;
            }
        }
        // In worker-alert mode LastNotice moves on every unmuted failed cycle, and no notices are
        // planned here.
        if (!notifyOnChange) {
            // The worker has alerted as the job asks, unless muted.
            if (!muted) row.LastNotice = now;
        } else if (notice) {
            row.LastNotice = now;
            plan.Notices.push_back(MakeNotice(*notice, job, row, now, !row.Acknowledged(now)));
            plan.Notices.back().Evidence.Measured = out.Measured;
            plan.Notices.back().Evidence.HasMeasurement = true;
            // Jobs whose failure brought a notice get BuildFailureInsert; all other failures get
            // BuildSeenFailureInsert.
            unseen[i] = true;
        }
        plan.Writes.push_back(std::move(w));
    }
    if (notifyOnChange) {
        // Pairs sort by Order and then by job index, giving the order the failures were found.
        std::sort(failures.begin(), failures.end());
        for (const auto& [order, i] : failures) {
            const AlertJob& job = jobs[i];
            const CheckOutcome& out = outcomes[i];
            plan.ErrorRows.push_back(
                unseen[i] ? BuildFailureInsert(job.Key.Host, job.IP, job.Key.ScanType, job.Key.Port, out.ErrorDate,
                                               out.Message)
                          : BuildSeenFailureInsert(job.Key.Host, job.IP, job.Key.ScanType, job.Key.Port,
                                                   out.ErrorDate, out.Message));
        }
    }
    return plan;
}

void WriteAlertPlan(Database& errors, const AlertPlan& plan, const CycleHeartbeat& beat) {
    CheckStateWriter writer(errors);
    for (const StateWrite& w : plan.Writes) {
        switch (w.Step) {
        // The outage is inserted first so that its new id can go into a copy of the row. The
        // continue skips the generic row write below.
        case StateWrite::OutageStep::Open: {
            CheckStateRow row = w.Row;
            row.OutageId = writer.OpenOutage(w.Outage);
            writer.Write(row, w.ClearAck);
            continue;
        }
        case StateWrite::OutageStep::Count:
            writer.CountOutageFailure(w.Outage.Id, w.Outage.LastMessage);
            break;
        case StateWrite::OutageStep::Close:
            // The outage closes at the end time of the cycle's heartbeat.
            writer.CloseOutage(w.Outage.Id, beat.End);
            break;
        case StateWrite::OutageStep::None:
            break;
        }
        writer.Write(w.Row, w.ClearAck);
    }
    // The heartbeat is written after all states, within the caller's transaction.
    writer.WriteHeartbeat(beat);
}
