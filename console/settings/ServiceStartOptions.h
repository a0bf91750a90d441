#pragma once
// The options the service reads only when it starts (the pause, the mail server
// and the alerting options), by the names the settings dialog shows them with:
// a change of one of them takes effect at the service's next start.
#include <string>
#include <vector>

#include "store/TOptionInfo.h"

// The dialog's names of the service's start-time options that differ between
// `before` and `after`, in the dialog's order; empty when none does.
std::vector<std::string> ChangedServiceStartOptions(const TOptionInfo& before, const TOptionInfo& after);
