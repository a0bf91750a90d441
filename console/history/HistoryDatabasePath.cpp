#include "console/history/HistoryDatabasePath.h"

#include <filesystem>

#include "platform/Registry.h"

std::string HistoryDatabasePath(const TScannerInfo& info) {
    const auto key = platform::RegistryKey::OpenExisting(kInstallHive, kInstallKey);
    if (!key) return {};
    const auto name = key->ReadString("HDatabasePath");
    if (!name || name->empty()) return {};
    const std::string path = info.Path + *name;
    // A key that names a file the installer never made: no history either.
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) ? path : std::string();
}
