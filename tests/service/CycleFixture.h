#pragma once
// One check module wired to a test installation's databases, with the job
// list and options it reads, as the scheduler would hand them to it.
#include <string>
#include <vector>

#include "service/TJobModule.h"
#include "service/TJobThread.h"
#include "store/TOptionInfo.h"
#include "tests/support/TestInstallation.h"

struct Cycle {
    explicit Cycle(const TestInstallation& install) {
        const auto info = install.Info();
        module.DatabasePath = info.DatabasePath;
        module.EDatabasePath = info.EDatabasePath;
        module.ODatabasePath = info.ODatabasePath;
        module.UDatabasePath = info.UDatabasePath;
        module.HDatabasePath = info.HDatabasePath;
        module.JobList = &jobs;
        module.Options = &options;
    }
    // Hands a scheduler this module, its job list, options and databases.
    void Wire(TJobThread& thread) {
        thread.JobList = &jobs;
        thread.JobModule = &module;
        thread.Options = &options;
        thread.DatabasePath = module.DatabasePath;
        thread.EDatabasePath = module.EDatabasePath;
        thread.ODatabasePath = module.ODatabasePath;
        thread.UDatabasePath = module.UDatabasePath;
        thread.HDatabasePath = module.HDatabasePath;
    }
    TOptionInfo options;
    std::vector<std::string> jobs;
    TJobModule module;
};
