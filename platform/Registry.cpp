/*
 * Stores registry-style string values as text files. FileOf maps a hive and a key path to a values
 * file under Root, and OpenExisting loads that file so ReadString can look names up. WriteValues
 * merges new values into the file and replaces it. Both reading paths use ParseValues, so every
 * line WriteValues writes reads back as written.
 */
#include "platform/Registry.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace platform {
namespace {

// Splits each line at its first '=', so a value may itself hold '='. Lines without '=' are
// skipped, and a repeated name keeps its last value.
std::map<std::string, std::string, std::less<>> ParseValues(std::istream& in) {
    std::map<std::string, std::string, std::less<>> values;
    std::string line;
    while (std::getline(in, line)) {
        // Drops a trailing CR, so a file with CRLF line endings gives the same names and values.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

}  // namespace

std::filesystem::path RegistryKey::Root() {
    // An empty variable counts as unset and falls back to the default root.
    if (const char* root = std::getenv("ORVANE_REGISTRY"); root != nullptr && *root != '\0') return root;
    return "/etc/orvane/registry";
}

std::filesystem::path RegistryKey::FileOf(std::string_view hive, std::string_view keyPath) {
    std::filesystem::path path = Root() / std::string(hive);
    std::string part;
    // Both separators split the path and empty parts are skipped, so key path "A\B//C" in hive H
    // maps to Root()/H/A/B/C/values.
    for (char c : keyPath) {
        if (c == '\\' || c == '/') {
            if (!part.empty()) path /= part;
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) path /= part;
    return path / "values";
}

std::optional<RegistryKey> RegistryKey::OpenExisting(std::string_view hive, std::string_view keyPath) {
    std::ifstream in(FileOf(hive, keyPath));
    if (!in) return std::nullopt;
    RegistryKey key;
    key.m_values = ParseValues(in);
    return key;
}

void RegistryKey::WriteValues(std::string_view hive, std::string_view keyPath,
                              const std::map<std::string, std::string>& values) {
    const auto file = FileOf(hive, keyPath);
    // Starts from the file's current values so that names not passed in survive. Comment lines in
    // the old file are not carried over.
    std::map<std::string, std::string, std::less<>> merged;
    if (std::ifstream in(file); in) merged = ParseValues(in);
    for (const auto& [name, value] : values) {
        // A name starting with '#' would read back as a comment line and be lost.
        if (name.empty() || name.front() == '#' || name.find_first_of("=\n\r") != std::string::npos ||
            value.find_first_of("\n\r") != std::string::npos)
            throw std::runtime_error("registry value '" + name + "' cannot be stored as a line");
        merged[name] = value;
    }
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) throw std::runtime_error("cannot create " + file.parent_path().string() + ": " + ec.message());
    // Written beside the target and renamed over it, so a reader sees either the old file or the
    // new one, never a partly written one.
    const auto tmp = file.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        if (!out) throw std::runtime_error("cannot write " + tmp);
        for (const auto& [name, value] : merged) out << name << '=' << value << '\n';
        if (!out.flush()) throw std::runtime_error("cannot write " + tmp);
    }
    std::filesystem::rename(tmp, file, ec);
    if (ec) throw std::runtime_error("cannot replace " + file.string() + ": " + ec.message());
}

std::optional<std::string> RegistryKey::ReadString(std::string_view name) const {
    if (auto it = m_values.find(name); it != m_values.end()) return it->second;
    return std::nullopt;
}

}  // namespace platform
