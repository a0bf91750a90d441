/*
 * Checks the web site for a new console version and downloads its installer. CheckVersion fetches
 * the version file into memory, ParseVersionFile reads the version and installer size from it, and
 * UpdateInfoOf turns the result into lines and a file list. DownloadInstaller fetches the
 * installer into a partial file, retrying up to kAttempts times, and renames it into place only
 * when it is flushed and, without a Content-Length, matches OfferedSize. Both fetches clear
 * m_cancelled and record the running client in m_client, so Cancel can raise that client's Stop
 * flag mid-transfer.
 */
#include "console/update/UpdateCommands.h"

#include "console/update/HttpClient.h"
#include "console/update/HttpFailure.h"
#include "platform/Process.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Strips bytes up to the space, CR and LF among them, from both ends.
std::string TrimmedOfBlanks(const std::string& text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
    return text.substr(first, last - first);
}

// Flushes a written file to the disk before it is renamed into place.
bool SyncFile(const fs::path& file) {
    // The file is opened again read-only just for fsync; a failed open counts as a failed flush.
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    return fd && ::fsync(fd.Get()) == 0;
}

// True when `folder` exists or could be made, and this process may create files
// in it. Write permission alone would not tell: a read-only mount refuses root too.
bool WritableFolder(const fs::path& folder) {
    std::error_code ec;
    // create_directory leaves an existing folder alone without an error, so only a folder that
    // neither exists nor can be made fails here.
    fs::create_directory(folder, ec);
    // AT_EACCESS checks with the effective ids, and X_OK is needed besides W_OK to create entries
    // in a folder.
    return !ec && ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// Makes `folder` and every missing folder above it; a new one is the user's
// alone (0700), as cache folders should be.
void MakePrivateFolders(const fs::path& folder) {
    fs::path path;
    // Each prefix of the path is made in turn; EEXIST, the root's included, is no error, and
    // folders that exist keep their mode.
    for (const auto& part : folder) {
        path /= part;
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            throw std::runtime_error("Cannot create the download folder " + folder.string() + ": " +
                                     std::strerror(errno));
    }
    // mkdir also gives EEXIST for a plain file, so the last part is checked to be a folder.
    if (!fs::is_directory(folder))
        throw std::runtime_error("Cannot create the download folder " + folder.string() + ": " +
                                 std::strerror(ENOTDIR));
}

std::string HomeFolder() {
    // HOME counts only when absolute; otherwise the home folder of the real user's password entry
    // is taken.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
    // Room for the strings getpwuid_r copies into the entry.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return found->pw_dir;
    throw std::runtime_error("No download folder: HOME is not set and this user has no home folder.");
}

std::string Untrusted(const THTTPClient& client) {
    return "The update was stopped because the connection to the web site is not trusted: " + client.TlsError();
}

}  // namespace

UpdateCommands::UpdateCommands(std::string webSite, std::string consoleFolder)
    : m_webSite(std::move(webSite)), m_consoleFolder(std::move(consoleFolder)) {}

void UpdateCommands::Prepare(THTTPClient& client, const std::string& path) const {
    // An address that cannot be split leaves the host empty: Get then fails to connect.
    client.SetURL(m_webSite + path);
    // Each client gets the current CAFile and TimeOut, so a change applies from the next fetch.
    client.CAFile = CAFile;
    client.TimeOut = TimeOut;
}

UpdateCommands::CheckResult UpdateCommands::CheckVersion(const Waiting& waiting) {
    THTTPClient client;
    std::ostringstream body;
    Prepare(client, kVersionPath);
    client.BodyStream = &body;
    client.OnWait = [&](THTTPClient&) {
        if (waiting) waiting();
    };
    m_cancelled = false;
    // m_client lets Cancel stop this Get; it is cleared again before the client goes out of scope.
    m_client = &client;
    m_running = true;
    const bool done = client.Get();
    m_client = nullptr;
    m_running = false;
    if (!done) {
        CheckResult result;
        // A trust failure is its own outcome; other failures keep CheckResult's default outcome,
        // with the reason in words.
        if (client.ErrorCode() == THTTPClient::kErrorTls) {
            result.Result = CheckResult::Outcome::Untrusted;
            result.Message = Untrusted(client);
        } else {
            result.Message = HttpFailureReason(client);
        }
        return result;
    }
    return ParseVersionFile(body.str());
}

UpdateCommands::CheckResult UpdateCommands::ParseVersionFile(const std::string& text) {
    CheckResult result;
    result.Text = text;
    // The first four characters are the version; everything from the sixth on, trimmed, must be
    // digits: "1234 5678900\r\n" gives version "1234" and size 5678900, and any further text makes
    // the file invalid.
    result.Version = text.substr(0, 4);
    const std::string sizeText = TrimmedOfBlanks(text.size() > 5 ? text.substr(5) : std::string());
    std::int64_t size = 0;
    // At most 18 digits keep the size below the int64_t limit, so the sum cannot overflow.
    bool number = !sizeText.empty() && sizeText.size() <= 18;
    for (const char c : sizeText) {
        if (c < '0' || c > '9') number = false;
        if (!number) break;
        size = size * 10 + (c - '0');
    }
    if (!number) {
        result.Result = CheckResult::Outcome::BadVersionFile;
        result.Message = "The version file of the web site is not valid: the installer size \"" + sizeText +
                         "\" is not a whole number.";
        return result;
    }
    result.Result = CheckResult::Outcome::Offered;
    result.Size = size;
    return result;
}

TUpdateInfo UpdateCommands::UpdateInfoOf(const CheckResult& offered) {
    TUpdateInfo info;
    std::string_view text = offered.Text;
    // Lines end at LF or CR LF, and a last line without LF is kept.
    while (!text.empty()) {
        const size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        info.Lines.emplace_back(line);
        if (lf == std::string_view::npos) break;
        text.remove_prefix(lf + 1);
    }
    // The installer is the only file, with the size the version file offered.
    info.Files.push_back({kInstallerName, offered.Size});
    return info;
}

std::string UpdateCommands::ProgressCaption(std::int64_t received, std::int64_t size) {
    // With the size unknown, whole kilobytes received are shown: 5000 bytes give "Updated 4 KB".
    if (size <= 0) return "Updated " + std::to_string(received / 1024) + " KB";
    const double percent = static_cast<double>(received) / static_cast<double>(size) * 100.0;
    // Rounded and held to 0..100: 512 of 2048 gives 25%, and more than the size gives 100%.
    return "Updated " + std::to_string(std::clamp<long long>(std::llround(percent), 0, 100)) + "%";
}

void UpdateCommands::Cancel() {
    // The flag stops further attempts; the Stop flag ends the Get in progress at its next check.
    m_cancelled = true;
    if (m_client != nullptr) m_client->Connection().Stop = true;
}

UpdateCommands::DownloadResult UpdateCommands::DownloadInstaller(const Progress& progress, const Waiting& waiting) {
    DownloadResult result;
    m_cancelled = false;
    fs::path folder;
    try {
        // Finding or making the folder may throw, and that becomes a file error.
        folder = DownloadFolder(m_consoleFolder);
    } catch (const std::exception& error) {
        result.Result = DownloadResult::Outcome::FileError;
        result.Message = error.what();
        return result;
    }
    std::error_code ec;
    const fs::path target = folder / kInstallerName;
    const fs::path partial = folder / (std::string(kInstallerName) + kPartialSuffix);
    // Every file error also removes the partial file, so no half-written installer stays behind.
    const auto fileError = [&](const std::string& what) {
        fs::remove(partial, ec);
        result.Result = DownloadResult::Outcome::FileError;
        result.Message = what;
        return result;
    };

    m_running = true;
    // Clears m_running and m_client on every way out of this function, returns and exceptions
    // alike.
    struct RunningReset {
        UpdateCommands& Commands;
        ~RunningReset() {
            Commands.m_running = false;
            Commands.m_client = nullptr;
        }
    } runningReset{*this};

    for (int attempt = 1; attempt <= kAttempts && !m_cancelled; ++attempt) {
        result.Attempts = attempt;
        // Each attempt truncates the partial file and fetches from the first byte.
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!out) return fileError("Cannot write " + partial.string() + ": " + std::strerror(errno));
        THTTPClient client;
        Prepare(client, kInstallerPath);
        client.BodyStream = &out;
        client.OnProgress = [&](THTTPClient&, std::int64_t received, int, std::int64_t length, std::int64_t) {
            if (progress) progress(received, length);
        };
        client.OnWait = [&](THTTPClient&) {
            if (waiting) waiting();
        };
        m_client = &client;
        const bool done = client.Get();
        m_client = nullptr;
        out.close();
        // A stop ends the attempts at once; the partial file is removed after the loop.
        if (client.Stopped() || m_cancelled) break;
        // An untrusted site is not retried.
        if (client.ErrorCode() == THTTPClient::kErrorTls) {
            fs::remove(partial, ec);
            result.Result = DownloadResult::Outcome::Untrusted;
            result.Message = Untrusted(client);
            return result;
        }
        if (!done) continue;
        // A write error of the stream or a failed flush counts as a file error, not as a failed
        // download.
        if (out.fail() || !SyncFile(partial)) return fileError("Cannot write " + partial.string());
        // A server that announces no length ends the body by closing; that the
        // installer is whole only the offered size can tell.
        if (client.ContentLength() < 0 && OfferedSize > 0 && fs::file_size(partial, ec) != std::uintmax_t(OfferedSize))
            continue;
        // rwxr-xr-x, so the installer can be run.
        fs::permissions(partial, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec, ec);
        // Renaming within the one folder replaces an older installer in one step, so target does
        // not show a half-written file.
        if (!ec) fs::rename(partial, target, ec);
        if (ec) return fileError("Cannot store " + target.string() + ": " + ec.message());
        result.Result = DownloadResult::Outcome::Downloaded;
        result.InstallerPath = target.string();
        return result;
    }
    // Reached when every attempt failed or the download was cancelled.
    fs::remove(partial, ec);
    if (m_cancelled) {
        result.Result = DownloadResult::Outcome::Cancelled;
        return result;
    }
    result.Result = DownloadResult::Outcome::Failed;
    result.Message = kDownloadFailed;
    return result;
}

// Starts the installer without waiting for it; its result is not reported.
void UpdateCommands::StartInstaller(const std::string& path) { platform::SpawnDetached({path}, {}, std::string()); }

std::string UpdateCommands::ConsoleFolder() {
    // The folder of the running executable.
    return fs::path(platform::SelfExecutable()).parent_path().string();
}

std::string UpdateCommands::DownloadFolder(const std::string& consoleFolder) {
    const fs::path own = fs::path(consoleFolder) / kDownloadFolder;
    // The folder beside the console is preferred whenever this process can write there.
    if (WritableFolder(own)) return own.string();
    // An installed console (/usr/bin/orvane): the user cannot write beside it.
    const fs::path user = UserDownloadFolder();
    MakePrivateFolders(user);
    return user.string();
}

std::string UpdateCommands::UserDownloadFolder() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    // An empty or relative XDG_CACHE_HOME is invalid and ignored.
    const fs::path base = cache != nullptr && cache[0] == '/' ? fs::path(cache) : fs::path(HomeFolder()) / ".cache";
    return (base / "orvane" / kDownloadFolder).string();
}
