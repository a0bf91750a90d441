#pragma once
// Folder sizes that answer in time however large the folder. A request starts
// a walk of the folder in the background (unless one is already running for
// it) and waits for it up to the answer budget. When the walk ends in time the
// answer is that fresh size; otherwise it is the size of the folder's last
// complete walk, or, before any walk of it has completed, the bytes counted so
// far (a lower bound that grows with every request). Walks are owned here and
// stopped and joined on destruction.
#include "agent/FolderWalk.h"
#include "platform/UniqueFd.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

class FolderSizeCache {
public:
    // How a folder is walked: WalkFolder, or a stand-in of a test that must
    // control when a walk ends.
    using Walker = std::function<bool(int folderFd, std::atomic<std::uint64_t>& bytes, std::stop_token stop)>;

    FolderSizeCache(std::chrono::milliseconds answerBudget, std::size_t maxWalks, Walker walk = WalkFolder);
    FolderSizeCache(const FolderSizeCache&) = delete;
    FolderSizeCache& operator=(const FolderSizeCache&) = delete;
    ~FolderSizeCache();

    enum class Status { Measured, Busy, Unreadable };
    struct Size {
        Status status = Status::Unreadable;
        std::uint64_t bytes = 0;
    };

    // `folder` is a descriptor of a directory (O_PATH is enough). Busy when
    // too many walks run and no earlier size of this folder is known.
    Size Bytes(UniqueFd folder);

private:
    struct Entry {
        std::atomic<std::uint64_t> counted{0};
        bool walking = false;
        bool failed = false;
        std::optional<std::uint64_t> lastComplete;
        std::uint64_t finishedWalks = 0;
        std::chrono::steady_clock::time_point lastUsed;
        std::jthread walker;
    };
    using Key = std::pair<std::uint64_t, std::uint64_t>; // device, inode

    void StartWalk(Entry& entry, UniqueFd folder);
    void ForgetUnused();

    const std::chrono::milliseconds m_answerBudget;
    const std::size_t m_maxWalks;
    const Walker m_walk;
    std::mutex m_mutex;
    std::condition_variable m_walkEnded;
    std::size_t m_runningWalks = 0;
    std::map<Key, std::unique_ptr<Entry>> m_entries;
};
