#pragma once
// Creates or completes an installation: the folder, the database files with
// their tables, the single Options and Update rows, and the installation key.
// Never drops or replaces anything that exists: running it again loses no data.
#include <filesystem>
#include <functional>
#include <string>

struct InstallSettings {
    std::filesystem::path Folder;
    std::string DisplayName = "Orvane";
    std::string Version = "1.00";  // four characters
    std::string WebSite = "https://www.orvane.example";
    std::string SupportEmail = "support@orvane.example";
    bool WriteKey = true;  // false: the folder and the databases alone
};

// File names of the four databases, relative to the installation folder.
inline constexpr const char* kJobsDatabaseFile = "jobs.db";
inline constexpr const char* kErrorsDatabaseFile = "errors.db";
inline constexpr const char* kOptionsDatabaseFile = "options.db";
inline constexpr const char* kUpdateDatabaseFile = "update.db";

// Runs the installation (the folder, the databases, then the key); every step is reported through `say`. Throws
// std::runtime_error (or StoreError) with a message naming what failed.
void Install(const InstallSettings& settings, const std::function<void(const std::string&)>& say);

// Writes the installation key for settings.Folder alone: the folder and its
// files are neither created nor opened. For a caller (root) that leaves the
// databases to the service's account.
void WriteInstallKey(const InstallSettings& settings);
