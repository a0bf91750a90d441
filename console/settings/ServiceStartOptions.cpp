/*
 * Compares two options records over a fixed table of the service's start-time options and returns
 * the dialog labels of those that differ. Each table entry pairs a label with a Differs instance
 * bound to one TOptionInfo member, so the result keeps the table's order.
 */
#include "console/settings/ServiceStartOptions.h"

namespace {

// One instance per member pointer, each comparing that single field with !=; e.g.
// Differs<&TOptionInfo::SMTPUser> is true when the user names differ, whatever else changed.
template <auto Member>
bool Differs(const TOptionInfo& a, const TOptionInfo& b) {
    return a.*Member != b.*Member;
}

// A plain function pointer, not std::function, so that kStartOptions can be constexpr.
struct StartOption {
    const char* Name;  // as the dialog labels it
    bool (*Changed)(const TOptionInfo&, const TOptionInfo&);
};

// Everything else in the row (monitor switch, update, proxy, reports, start
// with the session) is the console's alone or not acted on.
constexpr StartOption kStartOptions[] = {
    {"Check every", &Differs<&TOptionInfo::ScanTimeOut>},
    {"SMTP-server", &Differs<&TOptionInfo::SMTPServer>},
    {"Use authentification", &Differs<&TOptionInfo::SMTPAuth>},
    {"User name", &Differs<&TOptionInfo::SMTPUser>},
    {"Password", &Differs<&TOptionInfo::SMTPPasswd>},
    {"Mail From", &Differs<&TOptionInfo::SMTPFrom>},
    {"Mail To", &Differs<&TOptionInfo::SMTPTo>},
    {"TimeOut", &Differs<&TOptionInfo::SMTPTimeOut>},
    {"Notify on change", &Differs<&TOptionInfo::AlertMode>},
    {"Retries", &Differs<&TOptionInfo::AlertRetries>},
    {"Retry delay", &Differs<&TOptionInfo::AlertRetryDelay>},
    {"Remind every", &Differs<&TOptionInfo::RemindMinutes>},
    {"Recovery notice", &Differs<&TOptionInfo::RecoveryNotice>},
    {"One mail per cycle", &Differs<&TOptionInfo::GroupMail>},
    {"Unknown after", &Differs<&TOptionInfo::UnknownAfter>},
    {"Connectivity address", &Differs<&TOptionInfo::ConnectivityHost>},
};

}  // namespace

// A change to a field that has no entry in kStartOptions never appears in the result; e.g. only a
// new proxy address gives an empty vector.
std::vector<std::string> ChangedServiceStartOptions(const TOptionInfo& before, const TOptionInfo& after) {
    std::vector<std::string> changed;
    for (const StartOption& option : kStartOptions)
        if (option.Changed(before, after)) changed.emplace_back(option.Name);
    return changed;
}
