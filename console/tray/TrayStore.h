#pragma once
// The tray's reading of the errors database at every poll: how many checks are
// down, acknowledged or not measured, and the monitor's heartbeat and mute.
// Plain store code; one open per call, no wait on a busy database (the next
// poll comes soon). Throws StoreError.
#include <cstdint>
#include <string>

#include "console/tray/TrayStatus.h"

class TrayStore {
public:
    explicit TrayStore(std::string errorsDatabase) : m_file(std::move(errorsDatabase)) {}

    // Fills the store's part of `facts` (all but ServiceState and PauseMinutes).
    // A store without the alerting tables leaves AlertTables false.
    void Read(TrayFacts& facts, std::int64_t now) const;

private:
    std::string m_file;
};
