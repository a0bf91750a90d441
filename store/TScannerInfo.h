#pragma once
// The installation record: where the product lives and where its four database
// files are. Filled once at start by ReadInstallInfo and read-only afterwards.
#include <string>

struct TScannerInfo {
    std::string Path;
    std::string DisplayName;
    std::string WebSite;
    std::string DatabasePath;   // jobs database: Jobs, Folders
    std::string EDatabasePath;  // errors database: Errors
    std::string ODatabasePath;  // options database: Options
    std::string UDatabasePath;  // update database: Update (the change flag)
    std::string HDatabasePath;  // history database (HistoryTables.h); empty when the key names none
    std::string SupportEmail;
    std::string Version;
};

// Hive and key of the installation key.
inline constexpr const char* kInstallHive = "HKEY_LOCAL_MACHINE";
inline constexpr const char* kInstallKey = "\\SOFTWARE\\Kestrane\\Orvane\\";

// Fills the record from the installation key. When the key cannot be opened the
// record is left as it was and false is returned; no error is raised here.
bool ReadInstallInfo(TScannerInfo& info);

// "HKEY_LOCAL_MACHINE\SOFTWARE\Kestrane\Orvane\ (file <path>)", for messages that
// must say where the key was looked for.
std::string DescribeInstallKey();
