#pragma once
// The update information holder that the tray form creates and shares with the
// main window: what the web site offered at the last successful version check.
// The main window's version check fills it; nothing else reads it yet.
#include <cstdint>
#include <string>
#include <vector>

// One file of the offered version.
struct TUpdateFile {
    std::string Name;       // as requested below the web site, e.g. "orvane_setup.exe"
    std::int64_t Size = 0;  // in bytes
};

// The files of the offered version; the list owns its entries.
using TUpdateFiles = std::vector<TUpdateFile>;

struct TUpdateInfo {
    std::vector<std::string> Lines;  // the version file, line by line
    TUpdateFiles Files;
};
