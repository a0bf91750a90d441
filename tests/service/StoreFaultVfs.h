#pragma once
// Makes SQLite's writes to rollback journals fail with SQLITE_FULL on demand,
// as a disk that has just filled up would, while the database files stay real.
// While an object lives, every connection opened without a VFS name goes
// through it; the next `count` journal writes fail once Arm(count) is called.
#include <atomic>

struct sqlite3_vfs;

class StoreFaultVfs {
public:
    StoreFaultVfs();
    ~StoreFaultVfs();
    StoreFaultVfs(const StoreFaultVfs&) = delete;
    StoreFaultVfs& operator=(const StoreFaultVfs&) = delete;

    void Arm(int count) { FailingJournalWrites.store(count); }
    int FailuresLeft() const { return FailingJournalWrites.load(); }

    static std::atomic<int> FailingJournalWrites;
};
