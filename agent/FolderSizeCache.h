#pragma once
// Folder sizes that answer in time however large the folder. A request starts
// a walk of the folder in the background (unless one is already running for
// it) and waits for it up to the answer budget. When the walk ends in time the
// answer is that fresh size; otherwise it is the size of the folder's last
// complete walk, or, before any walk of it has ended, the bytes counted so far
// (a lower bound that grows with every request). A walk that could not read
// everything (or ran out of time) never passes for a size, nor lets an older
// complete size stand: until a walk completes again the folder is answered as
// Partial with the largest count known. Walks are owned here and stopped and joined on
// destruction. At most kMaxEntries folders are remembered; a request holds
// its entry shared, so forgetting one never pulls it away from a waiter.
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

class FolderSizeCache {
public:
    static constexpr std::size_t kMaxEntries = 256;
    // A walk still running after this gives up and counts as Partial.
    static constexpr std::chrono::minutes kMaxWalkTime{5};

    // How a folder is walked: WalkFolder within kMaxWalkTime, or a stand-in of
    // a test that must control when a walk ends.
    using Walker = std::function<WalkResult(int folderFd, std::atomic<std::uint64_t>& bytes, std::stop_token stop)>;
    static WalkResult WalkWithinTimeLimit(int folderFd, std::atomic<std::uint64_t>& bytes, std::stop_token stop);

    FolderSizeCache(std::chrono::milliseconds answerBudget, std::size_t maxWalks,
                    Walker walk = WalkWithinTimeLimit);
    FolderSizeCache(const FolderSizeCache&) = delete;
    FolderSizeCache& operator=(const FolderSizeCache&) = delete;
    ~FolderSizeCache();

    enum class Status { Measured, Busy, Unreadable, Partial };
    struct Size {
        Status status = Status::Unreadable;
        std::uint64_t bytes = 0;  // Measured: the size; Partial: at least this much
    };

    // `folder` is a descriptor of a directory (O_PATH is enough). Busy when
    // too many walks run and no walk of this folder has ended yet.
    Size Bytes(UniqueFd folder);

    std::size_t Entries() const;

private:
    struct Entry {
        std::atomic<std::uint64_t> counted{0};
        bool walking = false;
        std::optional<WalkResult> lastResult;  // of the last walk that ended
        std::uint64_t lastCounted = 0;         // what that walk counted
        std::optional<std::uint64_t> lastComplete;
        std::uint64_t finishedWalks = 0;
        std::chrono::steady_clock::time_point lastUsed;
        std::jthread walker;  // declared last: joined before the rest goes
    };
    using Key = std::pair<std::uint64_t, std::uint64_t>; // device, inode

    void StartWalk(Entry& entry, UniqueFd folder);
    // Forgets the least recently asked folder without a running walk; false
    // when every remembered folder is being walked.
    bool ForgetOne();
    static Size Answer(const Entry& entry, bool walkEndedNow);

    const std::chrono::milliseconds m_answerBudget;
    const std::size_t m_maxWalks;
    const Walker m_walk;
    mutable std::mutex m_mutex;
    std::condition_variable m_walkEnded;
    std::size_t m_runningWalks = 0;
    std::map<Key, std::shared_ptr<Entry>> m_entries;
};
