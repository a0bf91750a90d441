#pragma once
// Turns one understood request into the text sent back: a bare number, or an
// error line. Units: GetCPUUsage percent with one decimal; GetDiskFreeSize
// gigabytes (2^30 bytes) free for unprivileged users, rounded down;
// GetFolderSize megabytes (2^20 bytes) and GetFileSize kilobytes (2^10 bytes),
// both rounded up, so that "more than the limit" holds exactly when the size
// in bytes exceeds the limit's bytes. Safe to call from many threads.
#include "agent/AgentRequest.h"
#include "agent/FolderSizeCache.h"
#include "agent/PathRefusalLog.h"
#include "agent/PathRoots.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

class AgentAnswers {
public:
    AgentAnswers(const PathRoots& roots, std::chrono::milliseconds cpuWindow, std::chrono::milliseconds folderBudget,
                 std::size_t maxFolderWalks);

    std::string Answer(const AgentRequest& request);
    // Writes the count of refused paths held back from the log, when due.
    void FlushHeldBackRefusals();

private:
    std::string DiskFree(const std::string& path);
    std::string FileSize(const std::string& path);
    std::string FolderSize(const std::string& path);

    const PathRoots& m_roots;
    const std::chrono::milliseconds m_cpuWindow;
    PathRefusalLog m_refusals;
    FolderSizeCache m_folders;
};

// Whole units of 2^shift bytes, rounded up or down.
std::uint64_t UnitsRoundedUp(std::uint64_t bytes, int shift);
std::uint64_t UnitsRoundedDown(std::uint64_t bytes, int shift);
