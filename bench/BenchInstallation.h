#pragma once
// What the console's benches share: the number of runs from "--runs N", the
// offscreen platform unless QT_QPA_PLATFORM says otherwise, and an
// installation of their own in a temporary folder (its key in that folder).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "store/Installer.h"
#include "store/TScannerInfo.h"

inline int BenchRuns(int argc, char** argv, int runs = 7) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return runs;
}

// The folder is /tmp/NAME.PID; the caller removes it at the end. Empty, with a
// line on stderr, when the installation failed.
inline std::optional<TScannerInfo> BenchInstall(const std::string& name, std::filesystem::path& folder) {
    folder = std::filesystem::temp_directory_path() / (name + "." + std::to_string(getpid()));
    setenv("ORVANE_REGISTRY", (folder / "registry").c_str(), 1);
    InstallSettings settings;
    settings.Folder = folder / "install";
    Install(settings, [](const std::string&) {});
    TScannerInfo info;
    if (!ReadInstallInfo(info)) {
        std::fprintf(stderr, "%s: the installation failed\n", name.c_str());
        return std::nullopt;
    }
    return info;
}
