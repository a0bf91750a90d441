#include "store/TScannerInfo.h"

#include "platform/Registry.h"

bool ReadInstallInfo(TScannerInfo& info) {
    const auto key = platform::RegistryKey::OpenExisting(kInstallHive, kInstallKey);
    if (!key) return false;
    const auto read = [&key](const char* name) { return key->ReadString(name).value_or(std::string()); };
    // Read in this order; each database name is composed from Path as read in this pass.
    info.DisplayName = read("DisplayName");
    info.Path = read("Path");
    info.WebSite = read("WebSite");
    info.DatabasePath = info.Path + read("DatabasePath");
    info.EDatabasePath = info.Path + read("EDatabasePath");
    info.ODatabasePath = info.Path + read("ODatabasePath");
    info.UDatabasePath = info.Path + read("UDatabasePath");
    // Installed before the history came: none, and the service keeps none.
    const std::string history = read("HDatabasePath");
    info.HDatabasePath = history.empty() ? std::string() : info.Path + history;
    info.SupportEmail = read("SupportEmail");
    info.Version = read("Version");
    return true;
}

std::string DescribeInstallKey() {
    return std::string(kInstallHive) + kInstallKey + " (file " +
           platform::RegistryKey::FileOf(kInstallHive, kInstallKey).string() + ")";
}
