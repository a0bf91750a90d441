#pragma once
// The commands of the main window's Update page without the window: ask the web
// site which version it offers ("/version.txt"), download its installer
// ("/orvane_setup.exe") into a download folder, and start it. TForm9 shows the
// outcomes; tests call this class directly.
//
// The download folder is "Download/" below the console's folder when the user
// can write there (an installation of one's own), else the user's cache folder,
// as for a console installed in /usr/bin (see DownloadFolder).
//
// A download is written to a temporary name in that folder and renamed only
// when it is complete, so a broken transfer never leaves a truncated installer
// behind. Complete means: the announced length reached, or, without one, an
// orderly end of the connection (over https with close_notify) after as many
// bytes as the version file offered. Over https nothing is downloaded from a server whose certificate does
// not verify.
#include <cstdint>
#include <functional>
#include <string>

#include "console/update/UpdateInfo.h"

class THTTPClient;

class UpdateCommands {
public:
    static constexpr const char* kVersionPath = "/version.txt";
    static constexpr const char* kInstallerPath = "/orvane_setup.exe";
    static constexpr const char* kDownloadFolder = "Download";
    static constexpr const char* kInstallerName = "orvane_setup.exe";
    static constexpr const char* kPartialSuffix = ".part";
    static constexpr int kAttempts = 3;
    static constexpr const char* kDownloadFailed = "Error in downloading proccess";

    struct CheckResult {
        enum class Outcome {
            Offered,         // Version and Size hold what the web site offers
            NoAnswer,        // unreachable, wrong status, incomplete or timed out (Message says which)
            Untrusted,       // https: the certificate did not verify (Message)
            BadVersionFile,  // Version holds the offered version, the size was no number (Message)
        };
        Outcome Result = Outcome::NoAnswer;
        std::string Version;
        std::int64_t Size = 0;
        std::string Message;
        std::string Text;  // the version file as read
    };

    struct DownloadResult {
        enum class Outcome {
            Downloaded,  // InstallerPath is complete and executable
            Cancelled,   // the stop flag was raised: nothing to show
            Failed,      // every attempt failed (Message is kDownloadFailed)
            Untrusted,   // https: the certificate did not verify (Message)
            FileError,   // the download folder or file could not be written (Message)
        };
        Outcome Result = Outcome::Failed;
        std::string InstallerPath;
        std::string Message;
        int Attempts = 0;
    };

    // Bytes received so far and the content length (-1 when not announced).
    using Progress = std::function<void(std::int64_t Received, std::int64_t ContentLength)>;
    using Waiting = std::function<void()>;

    // webSite: the installation's WebSite; consoleFolder: the folder of the
    // console program.
    UpdateCommands(std::string webSite, std::string consoleFolder);

    // waiting is called while nothing arrives (it may call Cancel).
    CheckResult CheckVersion(const Waiting& waiting = {});
    // Up to kAttempts tries. progress is called for every block received,
    // waiting while nothing arrives (both may call Cancel).
    DownloadResult DownloadInstaller(const Progress& progress, const Waiting& waiting);
    // Raises the stop flag of the running check or download.
    void Cancel();
    // A check or download is under way.
    bool Running() const { return m_running; }

    // The version file: characters 1 to 4 the version, 5 a separator, then the
    // installer's size in bytes; white space around the size is ignored.
    static CheckResult ParseVersionFile(const std::string& text);
    // What an offered version file tells: its lines and the installer with its size.
    static TUpdateInfo UpdateInfoOf(const CheckResult& offered);
    // "Updated N%" with N the nearest whole percentage of received in size
    // (at most 100); "Updated N KB" when no size is known.
    static std::string ProgressCaption(std::int64_t received, std::int64_t size);
    // Starts the installer as a detached process with the console's environment
    // and current directory. Throws std::runtime_error when it cannot be started.
    static void StartInstaller(const std::string& path);
    // The folder of the running console program.
    static std::string ConsoleFolder();
    // The folder a download goes to, made when missing: "Download/" below
    // `consoleFolder` when this user can create files there, else
    // UserDownloadFolder(). Throws std::runtime_error, naming the folder, when
    // neither can be made.
    static std::string DownloadFolder(const std::string& consoleFolder);
    // The user's own download folder (XDG cache rules): $XDG_CACHE_HOME/orvane/
    // Download, or ~/.cache/orvane/Download when XDG_CACHE_HOME is unset, empty
    // or not absolute. Not made here. Throws std::runtime_error when the user
    // has no home folder either.
    static std::string UserDownloadFolder();

    // Authorities to trust for https, a PEM file; empty: the system's store.
    std::string CAFile;
    // Longest wait without a received byte, in milliseconds.
    int TimeOut = 30000;
    // The installer's size the version file offered; 0 or less when unknown.
    // An installer the server sends without a length must be this long.
    std::int64_t OfferedSize = 0;

private:
    void Prepare(THTTPClient& client, const std::string& path) const;

    std::string m_webSite;
    std::string m_consoleFolder;
    THTTPClient* m_client = nullptr;  // the client of the running command
    bool m_running = false;
    bool m_cancelled = false;
};
