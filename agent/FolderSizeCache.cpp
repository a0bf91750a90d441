#include "agent/FolderSizeCache.h"

#include <sys/stat.h>

namespace {

// Folders remembered at most; the least recently asked idle one goes first.
constexpr std::size_t kMaxEntries = 256;

} // namespace

FolderSizeCache::FolderSizeCache(std::chrono::milliseconds answerBudget, std::size_t maxWalks, Walker walk)
    : m_answerBudget(answerBudget), m_maxWalks(maxWalks), m_walk(std::move(walk))
{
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

void FolderSizeCache::StartWalk(Entry& entry, UniqueFd folder)
{
    if (entry.walker.joinable()) {
        entry.walker.join(); // the previous walk has finished its bookkeeping
    }
    entry.walking = true;
    entry.counted.store(0);
    ++m_runningWalks;
    entry.walker = std::jthread([this, &entry, fd = std::move(folder)](std::stop_token stop) {
        const bool complete = m_walk(fd.Get(), entry.counted, stop);
        const std::lock_guard lock(m_mutex);
        if (complete) {
            entry.lastComplete = entry.counted.load();
        }
        entry.failed = !complete && !stop.stop_requested() && entry.counted.load() == 0;
        entry.walking = false;
        ++entry.finishedWalks;
        --m_runningWalks;
        m_walkEnded.notify_all();
    });
}

void FolderSizeCache::ForgetUnused()
{
    while (m_entries.size() > kMaxEntries) {
        auto oldest = m_entries.end();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (!it->second->walking && (oldest == m_entries.end() || it->second->lastUsed < oldest->second->lastUsed)) {
                oldest = it;
            }
        }
        if (oldest == m_entries.end()) {
            return;
        }
        m_entries.erase(oldest); // its walker has ended; the jthread joins at once
    }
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
    auto& slot = m_entries[key];
    if (!slot) {
        slot = std::make_unique<Entry>();
    }
    Entry& entry = *slot;
    entry.lastUsed = std::chrono::steady_clock::now();
    if (!entry.walking) {
        if (m_runningWalks >= m_maxWalks) {
            return entry.lastComplete ? Size{Status::Measured, *entry.lastComplete} : Size{Status::Busy, 0};
        }
        StartWalk(entry, std::move(folder));
    }
    const std::uint64_t walksBefore = entry.finishedWalks;
    m_walkEnded.wait_until(lock, deadline, [&] { return entry.finishedWalks != walksBefore; });
    Size answer{Status::Measured, 0};
    if (entry.finishedWalks != walksBefore && entry.failed) {
        answer.status = Status::Unreadable;
    } else if (entry.lastComplete) {
        answer.bytes = *entry.lastComplete;
    } else {
        answer.bytes = entry.counted.load();
    }
    ForgetUnused();
    return answer;
}
