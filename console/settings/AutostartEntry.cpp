/*
 * Builds, writes and removes the console's desktop autostart entry. AutostartFolder picks the
 * folder from an absolute XDG_CONFIG_HOME, else from HOME. AutostartEntryText fills a fixed entry
 * whose Exec line is the program path passed through ExecArgument's quoting and escaping.
 * InstallAutostartEntry writes that text to a temporary file beside the entry and renames it into
 * place, and RemoveAutostartEntry deletes the entry. Every failure is thrown as an exception that
 * names the path and gives the system's reason.
 */
#include "console/settings/AutostartEntry.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// One argument of an Exec line: quoted when it holds a reserved character, with
// '"', '`', '$' and '\' escaped inside the quotes; then the string escape of
// the file (backslash doubled) and the field-code escape ('%' doubled).
std::string ExecArgument(const std::string& argument) {
    // A line break would end the Exec line early and begin a new key, so such a path is refused
    // rather than escaped.
    if (argument.find_first_of("\n\r") != std::string::npos)
        throw std::invalid_argument("a line break in the program's path cannot stand in an autostart entry");
    // An empty argument is quoted too, so it stays one empty argument; e.g. /opt/my app/console
    // has a space and becomes "/opt/my app/console".
    const bool quote = argument.empty() || argument.find_first_of(" \t\"'\\><~|&;$*?#()`") != std::string::npos;
    std::string quoted;
    if (quote) quoted += '"';
    for (char c : argument) {
        // Inside the quotes only these four characters get a backslash; e.g. /x/a$b becomes
        // "/x/a\$b" before the second pass.
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
        quoted += c;
    }
    if (quote) quoted += '"';
    std::string escaped;
    // The second pass runs over the quoted text, so the backslashes just added are doubled too:
    // "/x/a\$b" goes into the file as "/x/a\\$b", and 100% becomes 100%%.
    for (char c : quoted) {
        if (c == '\\') escaped += '\\';
        if (c == '%') escaped += '%';
        escaped += c;
    }
    return escaped;
}

std::string Reason(const std::error_code& error) { return error.message(); }

}  // namespace

fs::path AutostartFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is invalid and ignored.
    if (config != nullptr && config[0] == '/') return fs::path(config) / "autostart";
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset, since it would give the relative path .config/autostart.
    if (home == nullptr || home[0] == '\0')
        throw std::runtime_error("Neither XDG_CONFIG_HOME nor HOME is set: no autostart folder.");
    return fs::path(home) / ".config" / "autostart";
}

fs::path AutostartEntryPath() { return AutostartFolder() / kAutostartFileName; }

std::string AutostartEntryText(const std::string& program) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Orvane\n"
           "Comment=Orvane console: host monitor tray\n"
           "Exec=" + ExecArgument(program) + "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

void InstallAutostartEntry(const std::string& program) {
    const std::string text = AutostartEntryText(program);
    const fs::path folder = AutostartFolder();
    std::error_code error;
    // create_directories reports no error for a folder that already exists, so a second install
    // goes through here.
    fs::create_directories(folder, error);
    if (error) throw std::runtime_error("Cannot create " + folder.string() + ": " + Reason(error));
    // Written aside and renamed, so a session never reads half an entry.
    const fs::path entry = folder / kAutostartFileName;
    // The temporary file is in the same folder as the entry, so the rename stays on one file
    // system.
    const fs::path temporary = folder / (std::string(kAutostartFileName) + ".new");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        // A failed flush in close() sets failbit, so this one test covers both the write and the
        // close. errno is saved first because the remove that follows may change it.
        if (!out) {
            const int saved = errno;
            fs::remove(temporary, error);
            throw std::runtime_error("Cannot write " + temporary.string() + ": " + std::strerror(saved));
        }
    }
    // rename replaces an existing entry in one step, so an earlier install is overwritten and no
    // session sees it missing.
    fs::rename(temporary, entry, error);
    if (error) {
        std::error_code ignored;
        // The rename's error is the one reported; a failure to clean up the temporary file is
        // ignored.
        fs::remove(temporary, ignored);
        throw std::runtime_error("Cannot write " + entry.string() + ": " + Reason(error));
    }
}

void RemoveAutostartEntry() {
    const fs::path entry = AutostartEntryPath();
    std::error_code error;
    fs::remove(entry, error);  // no entry: nothing to do
    if (error) throw std::runtime_error("Cannot remove " + entry.string() + ": " + Reason(error));
}
