#pragma once
// Where the history database of the installation is: the installation key's
// "HDatabasePath" joined to Path, as the other database names are. Empty for an
// installation made before the history existed (no such value): the console
// then shows no history.
#include <string>

#include "store/TScannerInfo.h"

std::string HistoryDatabasePath(const TScannerInfo& info);
