#pragma once
// The update information holder shared by the console's windows. The update
// check fills it; until that check exists it stays empty.
#include <string>
#include <vector>

struct TUpdateInfo {
    std::vector<std::string> Lines;  // the published version file, line by line
    std::vector<std::string> Files;  // files of the published version
};
