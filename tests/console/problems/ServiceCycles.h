#pragma once
// The alerting tables written as the service's cycle writes them: the states
// stored are read, the service's own planning decides the new states, outages
// and notices for the results given, and its own writer stores them in one
// transaction. The problems view's tests get their outages from this, and see
// in the notices what the service makes of an acknowledgement.
#include <cstdint>
#include <string>
#include <vector>

#include "alerting/Notice.h"
#include "service/CheckOutcome.h"
#include "store/CheckState.h"
#include "store/TOptionInfo.h"

struct CheckResult {
    CheckKey Key;
    CheckResultKind Kind = CheckResultKind::Failed;
    std::string Message = "TCP Server Error.";
};

class ServiceCycles {
public:
    // Notify on a change of state with a reminder every hour.
    explicit ServiceCycles(std::string errorsDatabase);

    // One cycle at `now` (seconds since 1970); returns the notices it planned.
    std::vector<Notice> Run(std::int64_t now, const std::vector<CheckResult>& results) const;

    TOptionInfo Options;

private:
    std::string m_file;
};

// How many notices of a kind.
int CountNotices(const std::vector<Notice>& notices, NoticeKind kind);
