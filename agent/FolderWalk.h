#pragma once
// Adds up the sizes of every regular file below a folder. The walk never
// follows a symbolic link, stays on the folder's own file system (mount points
// below it are skipped, as "du -x" does) and goes at most kMaxFolderDepth
// levels deep.
#include <atomic>
#include <cstdint>
#include <stop_token>

inline constexpr int kMaxFolderDepth = 256;

// `folderFd` may be an O_PATH descriptor. `bytes` grows while the walk runs, so
// another thread can read the count so far. Returns true when the whole tree
// was walked, false when stopped or when the folder cannot be read at all.
bool WalkFolder(int folderFd, std::atomic<std::uint64_t>& bytes, std::stop_token stop);
