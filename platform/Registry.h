#pragma once
// Read access to string values of registry keys, kept as plain text files so
// the programs find their installation the same way on Linux as on Windows.
//
// Layout: <root>/<HIVE>/<key path with '/' for '\'>/values, one "Name=Value"
// per line; lines starting with '#' and blank lines are ignored. A key exists
// exactly when its values file exists. The root is $ORVANE_REGISTRY when set,
// else /etc/orvane/registry.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class RegistryKey {
public:
    // Opens an existing key; never creates one. std::nullopt when the key is absent
    // or its file cannot be read.
    static std::optional<RegistryKey> OpenExisting(std::string_view hive, std::string_view keyPath);

    // Creates the key if needed and writes (replacing) the given values, keeping the
    // values that are not named. Throws std::runtime_error, writing nothing, for a
    // name that is empty, starts with '#' or holds '=', CR or LF, or a value that
    // holds CR or LF; and when the file cannot be written.
    static void WriteValues(std::string_view hive, std::string_view keyPath,
                            const std::map<std::string, std::string>& values);

    // Value of a string entry; std::nullopt when absent.
    std::optional<std::string> ReadString(std::string_view name) const;

    // Where keys are looked up, and the file that holds a given key.
    static std::filesystem::path Root();
    static std::filesystem::path FileOf(std::string_view hive, std::string_view keyPath);

private:
    std::map<std::string, std::string, std::less<>> m_values;
};

}  // namespace platform
