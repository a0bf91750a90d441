#pragma once
// Sends the notices that one check cycle decided: a mail per notice, or with
// grouping one mail per recipient for the whole cycle, then the alert program
// of every notice that asks for one. Runs on the scheduler thread after the
// cycle's rows and states are written.
#include <cstddef>
#include <string>
#include <vector>

#include "alerting/Notice.h"
#include "store/TOptionInfo.h"

struct NoticeMailText {
    std::string Subject;
    std::string Body;  // lines ended by CR LF
};

inline constexpr const char* kReminderSubject = "Orvane Reminder";
inline constexpr const char* kRecoverySubject = "Orvane Recovery";
inline constexpr const char* kUnknownSubject = "Orvane: cannot measure";

// A notice's own mail: the alert mail for a check gone down, a reminder, a
// recovery that says how long the check was down and how many cycles failed,
// or "cannot measure" with the reason and how many cycles it could not.
NoticeMailText SingleNoticeMail(const Notice& notice);
// One mail for several notices: a subject that counts them ("Orvane: 23 checks
// down on 9 hosts, 2 recovered, 1 cannot be measured") and one line per check.
NoticeMailText GroupedNoticeMail(const std::vector<const Notice*>& notices);

struct DeliveryReport {
    std::size_t Mails = 0;     // mails handed to the SMTP server (or tried)
    std::size_t Programs = 0;  // alert programs started
};

// Recipients of a notice's mail: the options' SMTPTo and, when not empty and
// different, the host's own address.
DeliveryReport DeliverNotices(const std::vector<Notice>& notices, const TOptionInfo& options);
