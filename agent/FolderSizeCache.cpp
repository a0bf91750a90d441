#include "agent/FolderSizeCache.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

FolderSizeCache::FolderSizeCache(std::chrono::milliseconds answerBudget, std::size_t maxWalks, Walker walk)
    : m_answerBudget(answerBudget), m_maxWalks(maxWalks), m_walk(std::move(walk))
{
}

WalkResult FolderSizeCache::WalkWithinTimeLimit(int folderFd, std::atomic<std::uint64_t>& bytes,
                                                std::stop_token stop)
{
    return WalkFolder(folderFd, bytes, stop, std::chrono::steady_clock::now() + kMaxWalkTime);
}

FolderSizeCache::~FolderSizeCache()
{
    // Take the walkers out under the lock, stop and join them outside it: a
    // finishing walker needs the lock for its last bookkeeping.
    std::vector<std::jthread> walkers;
    {
        const std::lock_guard lock(m_mutex);
        for (auto& [key, entry] : m_entries) {
            if (entry->walker.joinable()) {
                entry->walker.request_stop();
                walkers.push_back(std::move(entry->walker));
            }
        }
    }
    walkers.clear(); // joins
}

std::size_t FolderSizeCache::Entries() const
{
    const std::lock_guard lock(m_mutex);
    return m_entries.size();
}

void FolderSizeCache::StartWalk(Entry& entry, UniqueFd folder)
{
    if (entry.walker.joinable()) {
        entry.walker.join(); // the previous walk has finished its bookkeeping
    }
    entry.walking = true;
    entry.counted.store(0);
    ++m_runningWalks;
    // The walker uses the entry by reference: an entry is forgotten only
    // while no walk runs, and its destruction joins the walker.
    entry.walker = std::jthread([this, &entry, fd = std::move(folder)](std::stop_token stop) {
        const WalkResult result = m_walk(fd.Get(), entry.counted, stop);
        const std::lock_guard lock(m_mutex);
        if (result != WalkResult::Stopped) {
            entry.lastResult = result;
            entry.lastCounted = entry.counted.load();
            if (result == WalkResult::Complete) {
                entry.lastComplete = entry.lastCounted;
            }
        }
        entry.walking = false;
        ++entry.finishedWalks;
        --m_runningWalks;
        m_walkEnded.notify_all();
    });
}

bool FolderSizeCache::ForgetOne()
{
    auto oldest = m_entries.end();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (!it->second->walking && (oldest == m_entries.end() || it->second->lastUsed < oldest->second->lastUsed)) {
            oldest = it;
        }
    }
    if (oldest == m_entries.end()) {
        return false;
    }
    m_entries.erase(oldest); // a waiter that still holds it keeps it alive
    return true;
}

FolderSizeCache::Size FolderSizeCache::Answer(const Entry& entry, bool walkEndedNow)
{
    if (walkEndedNow && entry.lastResult == WalkResult::Complete) {
        return {Status::Measured, entry.lastCounted};
    }
    // The last walk that ended could not count everything: an older complete
    // size no longer stands for the folder (it may have grown behind what
    // could not be read). What is known is a lower bound, the largest count
    // of the last complete walk, the failed one and one still running.
    if (entry.lastResult && *entry.lastResult != WalkResult::Complete) {
        std::uint64_t atLeast = std::max(entry.lastCounted, entry.lastComplete.value_or(0));
        if (entry.walking) {
            atLeast = std::max(atLeast, entry.counted.load());
        }
        if (entry.lastResult == WalkResult::Unreadable && !entry.lastComplete && atLeast == 0) {
            return {Status::Unreadable, 0};
        }
        return {Status::Partial, atLeast};
    }
    if (entry.lastComplete) {
        return {Status::Measured, *entry.lastComplete};
    }
    return {Status::Measured, entry.counted.load()}; // first walk still running: a growing lower bound
}

FolderSizeCache::Size FolderSizeCache::Bytes(UniqueFd folder)
{
    struct stat info {};
    if (::fstat(folder.Get(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return {Status::Unreadable, 0};
    }
    const Key key{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    const auto deadline = std::chrono::steady_clock::now() + m_answerBudget;

    std::unique_lock lock(m_mutex);
    std::shared_ptr<Entry> entry;
    if (const auto found = m_entries.find(key); found != m_entries.end()) {
        entry = found->second;
    } else {
        if (m_entries.size() >= kMaxEntries && !ForgetOne()) {
            return {Status::Busy, 0};
        }
        entry = std::make_shared<Entry>();
        m_entries.emplace(key, entry);
    }
    entry->lastUsed = std::chrono::steady_clock::now();
    if (!entry->walking) {
        if (m_runningWalks >= m_maxWalks) {
            return entry->lastResult ? Answer(*entry, false) : Size{Status::Busy, 0};
        }
        StartWalk(*entry, std::move(folder));
    }
    const std::uint64_t walksBefore = entry->finishedWalks;
    m_walkEnded.wait_until(lock, deadline, [&] { return entry->finishedWalks != walksBefore; });
    return Answer(*entry, entry->finishedWalks != walksBefore);
}
