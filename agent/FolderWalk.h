#pragma once
// Adds up the sizes of every regular file below a folder. The walk never
// follows a symbolic link, stays on the folder's own file system (mount points
// below it are skipped, as "du -x" does) and goes at most kMaxFolderDepth
// levels deep.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <stop_token>

inline constexpr int kMaxFolderDepth = 256;

enum class WalkResult {
    Complete,    // every file below the folder was counted
    Stopped,     // asked to stop
    Unreadable,  // the folder itself cannot be read
    Partial,     // some subfolder or entry could not be read (no permission,
                 // no descriptor left, gone meanwhile, too deep) or the time
                 // ran out: the count is only a lower bound
};

// `folderFd` may be an O_PATH descriptor. `bytes` grows while the walk runs, so
// another thread can read the count so far. The walk gives up (Partial) at
// `deadline`.
WalkResult WalkFolder(int folderFd, std::atomic<std::uint64_t>& bytes, std::stop_token stop,
                      std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());
