/*
 * Sends the mails and starts the alert programs for a batch of notices. Recipients picks the
 * global and per-host addresses. With GroupMail set to 1, each recipient gets one mail built by
 * GroupedNoticeMail over all its notices. Otherwise each notice gets its own SingleNoticeMail for
 * each recipient. Alert programs run only after all mails are done. The report counts mails
 * attempted and programs started.
 */
#include "alerting/NoticeDelivery.h"

#include <chrono>
#include <map>
#include <set>

#include "alerting/AlertMail.h"
#include "alerting/AlertMessage.h"
#include "alerting/AlertProgram.h"
#include "alerting/VendorWebSite.h"
#include "store/ErrorDate.h"

namespace {

constexpr const char* kLineEnd = "\r\n";

std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

std::string LocalTime(std::int64_t seconds) {
    return ErrorDateText(std::chrono::system_clock::time_point(std::chrono::seconds(seconds)));
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string body;
    for (const auto& line : lines) body += line + kLineEnd;
    return body;
}

std::string Plural(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// No mail for a notice whose job has SendEmail off. The host's own address is added only when it
// differs from the global one, so nobody gets the same mail twice.
std::vector<std::string> Recipients(const Notice& n, const TOptionInfo& options) {
    std::vector<std::string> to;
    if (!n.Mail) return to;
    if (!options.SMTPTo.empty()) to.push_back(options.SMTPTo);
    if (!n.HostRecipient.empty() && n.HostRecipient != options.SMTPTo) to.push_back(n.HostRecipient);
    return to;
}

// Mail results are ignored by the callers below; a failed send still counts in the report.
int Mail(const NoticeMailText& text, const std::string& to, const TOptionInfo& o) {
    return SendNoticeMail(text.Subject, text.Body, o.SMTPServer, o.SMTPUser, o.SMTPPasswd, o.SMTPAuth, o.SMTPFrom, to,
                          o.SMTPTimeOut);
}

}  // namespace

NoticeMailText SingleNoticeMail(const Notice& n) {
    // A first failure keeps the classic alert layout, with the decision time At as its error date.
    if (n.Kind == NoticeKind::Down)
        return {kAlertSubject, BuildAlertBody(AlertFields{n.Host, n.IP, n.CheckType, n.Port, n.Message, LocalTime(n.At)},
                                              n.Evidence)};
    if (n.Kind == NoticeKind::Unknown)
        return {kUnknownSubject,
                Lines({"Hello, ", "", "Cannot measure:", "Host :" + OneLine(n.Host), "IP :" + OneLine(n.IP),
                       "CheckType :" + OneLine(n.CheckType), "Port :" + std::to_string(n.Port),
                       "Target :" + OneLine(n.PortText), "Not measured since :" + LocalTime(n.Since),
                       "Cycles not measured :" + std::to_string(n.FailedChecks), "Reason :" + OneLine(n.Message),
                       "", "", "Best regards.", kVendorWebSite}) +
                    AlertEvidenceLines(n.Evidence)};
    // Time from going down to this decision, e.g. 11520 s gives "3 h 12 min".
    const std::string downFor = DurationText(n.At - n.Since);
    if (n.Kind == NoticeKind::Reminder)
        return {kReminderSubject,
                Lines({"Hello, ", "", "Still down:", "Host :" + OneLine(n.Host), "IP :" + OneLine(n.IP),
                       "CheckType :" + OneLine(n.CheckType), "Port :" + std::to_string(n.Port),
                       "Down since :" + LocalTime(n.Since), "Down for :" + downFor,
                       "Failed checks :" + std::to_string(n.FailedChecks),
                       "Error Description :" + OneLine(n.Message), "", "", "Best regards.", kVendorWebSite}) +
                    AlertEvidenceLines(n.Evidence)};
    // A recovery mail carries no evidence lines, unlike the other three kinds.
    return {kRecoverySubject,
            Lines({"Hello, ", "", "Recovered:", "Host :" + OneLine(n.Host), "IP :" + OneLine(n.IP),
                   "CheckType :" + OneLine(n.CheckType), "Port :" + std::to_string(n.Port),
                   "Down since :" + LocalTime(n.Since), "Recovered :" + LocalTime(n.At), "Down for :" + downFor,
                   "Failed checks :" + std::to_string(n.FailedChecks), "Last error :" + OneLine(n.Message), "", "",
                   "Best regards.", kVendorWebSite})};
}

NoticeMailText GroupedNoticeMail(const std::vector<const Notice*>& notices) {
    std::size_t down = 0, recovered = 0, unknown = 0;
    std::set<std::string> downHosts;
    std::vector<std::string> lines{"Hello, ", ""};
    for (const Notice* n : notices) {
        // The check is named by PortText, the target as the Errors rows hold it, rather than by
        // the numeric port.
        const std::string check = OneLine(n->Host) + " (" + OneLine(n->IP) + ") " + OneLine(n->CheckType) + " " +
                                  OneLine(n->PortText);
        switch (n->Kind) {
        case NoticeKind::Down:
            lines.push_back("DOWN " + check + ": " + OneLine(n->Message) + " since " + LocalTime(n->Since));
            break;
        case NoticeKind::Reminder:
            lines.push_back("STILL DOWN " + check + ": " + OneLine(n->Message) + " since " + LocalTime(n->Since) +
                            " (" + DurationText(n->At - n->Since) + ", " + std::to_string(n->FailedChecks) +
                            " failed checks)");
            break;
        case NoticeKind::Recovery:
            lines.push_back("RECOVERED " + check + " after " + DurationText(n->At - n->Since) + " (" +
                            std::to_string(n->FailedChecks) + " failed checks)");
            break;
        case NoticeKind::Unknown:
            lines.push_back("CANNOT MEASURE " + check + ": " + OneLine(n->Message) + " (" +
                            std::to_string(n->FailedChecks) + " cycles)");
            break;
        }
        // What the failing try saw, under its check's line.
        std::string evidence = AlertEvidenceLines(n->Evidence, "    ");
        // Each evidence line ends with CR LF, so splitting on it turns them back into plain lines;
        // Lines adds the endings again.
        for (std::size_t at = 0; at < evidence.size();) {
            const std::size_t end = evidence.find(kLineEnd, at);
            lines.push_back(evidence.substr(at, end - at));
            at = end + 2;
        }
        if (n->Kind == NoticeKind::Recovery) {
            ++recovered;
        } else if (n->Kind == NoticeKind::Unknown) {
            ++unknown;
        } else {
            ++down;
            // A set, so that several failing checks on one host count it once in the subject.
            downHosts.insert(n->Host);
        }
    }
    lines.insert(lines.end(), {"", "", "Best regards.", kVendorWebSite});
    // The first part counts checks, the others only their number.
    std::vector<std::string> parts;
    // Empty categories are skipped. Only the first part present names "check(s)". For example, 3
    // down on 2 hosts and 1 recovered give "Orvane: 3 checks down on 2 hosts, 1 recovered".
    const auto part = [&parts](std::size_t count, const std::string& what) {
        if (count == 0) return;
        parts.push_back(parts.empty() ? Plural(count, "check", "checks") + " " + what
                                      : std::to_string(count) + " " + what);
    };
    part(down, "down on " + Plural(downHosts.size(), "host", "hosts"));
    part(recovered, "recovered");
    part(unknown, "cannot be measured");
    std::string subject = "Orvane: ";
    for (std::size_t i = 0; i < parts.size(); ++i) subject += (i == 0 ? "" : ", ") + parts[i];
    return {subject, Lines(lines)};
}

DeliveryReport DeliverNotices(const std::vector<Notice>& notices, const TOptionInfo& options) {
    DeliveryReport report;
    // Only exactly 1 groups; any other value sends one mail per notice and recipient.
    if (options.GroupMail == 1) {
        // Recipients in the order their first notice came.
        std::vector<std::string> order;
        // The map gathers each recipient's notices, while `order` keeps the order in which
        // recipients first appeared. The stored pointers point into `notices`, which outlives this
        // call.
        std::map<std::string, std::vector<const Notice*>> byRecipient;
        for (const Notice& n : notices) {
            for (const auto& to : Recipients(n, options)) {
                auto& list = byRecipient[to];
                if (list.empty()) order.push_back(to);
                list.push_back(&n);
            }
        }
        for (const auto& to : order) {
            (void)Mail(GroupedNoticeMail(byRecipient[to]), to, options);
            // Counts mails attempted, whatever the server answered.
            ++report.Mails;
        }
    } else {
        for (const Notice& n : notices) {
            const auto recipients = Recipients(n, options);
            // Notices with no recipient are not even formatted.
            if (recipients.empty()) continue;
            const auto text = SingleNoticeMail(n);
            for (const auto& to : recipients) {
                (void)Mail(text, to, options);
                ++report.Mails;
            }
        }
    }
    // As with the alert of one failure: the mail first, then the program.
    for (const Notice& n : notices) {
        if (!n.RunProgram) continue;
        // Counts only programs whose start succeeded; a program runs for a notice whether or not
        // its mail was sent.
        if (RunAlertProgram(n.RunPath, AlertProgramEnvironment(n)) == 0) ++report.Programs;
    }
    return report;
}
