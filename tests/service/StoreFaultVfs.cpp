/*
 * Wraps SQLite's default VFS so that writes to main rollback journals can be made to fail with
 * SQLITE_FULL, while every other call goes straight to the wrapped VFS. The constructor records
 * the current default, fills one static sqlite3_vfs with pass-through functions and registers it
 * as the new default. Open places the wrapped VFS's file object directly behind a FaultFile header
 * in the same block that SQLite allocates. Each file method finds that inner object and forwards
 * to it. Write first spends one unit of the shared FailingJournalWrites counter, if any is left.
 */
#include "tests/service/StoreFaultVfs.h"

#include <sqlite3.h>

#include <cstring>
#include <stdexcept>

// Shared by every journal file of every connection; a positive value is the number of journal
// writes still to fail.
std::atomic<int> StoreFaultVfs::FailingJournalWrites{0};

namespace {

// Our file: the real one follows directly in the same allocation.
struct FaultFile {
    // Must stay the first member, so that the sqlite3_file* SQLite hands back can be cast to
    // FaultFile*.
    sqlite3_file base;
    // Set once in Open, from SQLITE_OPEN_MAIN_JOURNAL; only these files ever see a failed write.
    bool journal;
    // Valid only because szOsFile reserves sizeof(FaultFile) plus the wrapped VFS's own szOsFile.
    sqlite3_file* Real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

sqlite3_vfs g_vfs;
// The VFS that was the default when the object was made; every call ends up there.
sqlite3_vfs* g_real = nullptr;

FaultFile* F(sqlite3_file* f) { return reinterpret_cast<FaultFile*>(f); }
const sqlite3_io_methods* M(sqlite3_file* f) { return F(f)->Real()->pMethods; }

int Close(sqlite3_file* f) { return M(f)->xClose(F(f)->Real()); }
int Read(sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return M(f)->xRead(F(f)->Real(), b, n, o); }
int Write(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
    // Counts down without a lock: a failed compare_exchange reloads `left`, so two threads never
    // spend the same unit. For example, after Arm(2) the next two journal writes return
    // SQLITE_FULL, and the third reaches the disk.
    if (F(f)->journal) {
        int left = StoreFaultVfs::FailingJournalWrites.load();
        while (left > 0) {
            if (StoreFaultVfs::FailingJournalWrites.compare_exchange_weak(left, left - 1)) return SQLITE_FULL;
        }
    }
    return M(f)->xWrite(F(f)->Real(), b, n, o);
}
int Truncate(sqlite3_file* f, sqlite3_int64 s) { return M(f)->xTruncate(F(f)->Real(), s); }
int Sync(sqlite3_file* f, int flags) { return M(f)->xSync(F(f)->Real(), flags); }
int FileSize(sqlite3_file* f, sqlite3_int64* s) { return M(f)->xFileSize(F(f)->Real(), s); }
int Lock(sqlite3_file* f, int l) { return M(f)->xLock(F(f)->Real(), l); }
int Unlock(sqlite3_file* f, int l) { return M(f)->xUnlock(F(f)->Real(), l); }
int CheckReservedLock(sqlite3_file* f, int* r) { return M(f)->xCheckReservedLock(F(f)->Real(), r); }
int FileControl(sqlite3_file* f, int op, void* a) { return M(f)->xFileControl(F(f)->Real(), op, a); }
int SectorSize(sqlite3_file* f) { return M(f)->xSectorSize(F(f)->Real()); }
int DeviceCharacteristics(sqlite3_file* f) { return M(f)->xDeviceCharacteristics(F(f)->Real()); }
int ShmMap(sqlite3_file* f, int p, int s, int e, void volatile** pp) {
    // The table below declares version 3, so SQLite may call the shm methods even when the wrapped
    // file has none. They then report an error, or do nothing.
    return M(f)->xShmMap ? M(f)->xShmMap(F(f)->Real(), p, s, e, pp) : SQLITE_IOERR;
}
int ShmLock(sqlite3_file* f, int o, int n, int fl) {
    return M(f)->xShmLock ? M(f)->xShmLock(F(f)->Real(), o, n, fl) : SQLITE_IOERR;
}
void ShmBarrier(sqlite3_file* f) {
    if (M(f)->xShmBarrier) M(f)->xShmBarrier(F(f)->Real());
}
int ShmUnmap(sqlite3_file* f, int d) { return M(f)->xShmUnmap ? M(f)->xShmUnmap(F(f)->Real(), d) : SQLITE_OK; }
int Fetch(sqlite3_file* f, sqlite3_int64 o, int n, void** pp) {
    // A null *pp with SQLITE_OK makes SQLite fall back to xRead, so files without memory mapping
    // keep working.
    if (M(f)->iVersion < 3 || M(f)->xFetch == nullptr) {
        *pp = nullptr;
        return SQLITE_OK;
    }
    return M(f)->xFetch(F(f)->Real(), o, n, pp);
}
int Unfetch(sqlite3_file* f, sqlite3_int64 o, void* p) {
    return (M(f)->iVersion < 3 || M(f)->xUnfetch == nullptr) ? SQLITE_OK : M(f)->xUnfetch(F(f)->Real(), o, p);
}

const sqlite3_io_methods kMethods = {3,        Close,   Read,      Write,   Truncate, Sync,
                                     FileSize, Lock,    Unlock,    CheckReservedLock, FileControl,
                                     SectorSize, DeviceCharacteristics, ShmMap, ShmLock, ShmBarrier,
                                     ShmUnmap, Fetch,   Unfetch};

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    auto* ours = F(file);
    // SQLite calls xClose after a failed open only when pMethods is not null, so ours copies
    // whether the inner open left one. That way the inner file is never closed twice, and a
    // half-opened one is never left unclosed.
    ours->base.pMethods = nullptr;
    ours->journal = (flags & SQLITE_OPEN_MAIN_JOURNAL) != 0;
    const int rc = g_real->xOpen(g_real, name, ours->Real(), flags, outFlags);
    if (ours->Real()->pMethods != nullptr) ours->base.pMethods = &kMethods;
    return rc;
}

int Delete(sqlite3_vfs*, const char* n, int s) { return g_real->xDelete(g_real, n, s); }
int Access(sqlite3_vfs*, const char* n, int f, int* r) { return g_real->xAccess(g_real, n, f, r); }
int FullPathname(sqlite3_vfs*, const char* n, int s, char* o) { return g_real->xFullPathname(g_real, n, s, o); }
void* DlOpen(sqlite3_vfs*, const char* n) { return g_real->xDlOpen(g_real, n); }
void DlError(sqlite3_vfs*, int n, char* m) { g_real->xDlError(g_real, n, m); }
void (*DlSym(sqlite3_vfs*, void* h, const char* s))(void) { return g_real->xDlSym(g_real, h, s); }
void DlClose(sqlite3_vfs*, void* h) { g_real->xDlClose(g_real, h); }
int Randomness(sqlite3_vfs*, int n, char* o) { return g_real->xRandomness(g_real, n, o); }
int Sleep(sqlite3_vfs*, int us) { return g_real->xSleep(g_real, us); }
int CurrentTime(sqlite3_vfs*, double* t) { return g_real->xCurrentTime(g_real, t); }
int GetLastError(sqlite3_vfs*, int n, char* m) { return g_real->xGetLastError(g_real, n, m); }
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* t) { return g_real->xCurrentTimeInt64(g_real, t); }

}  // namespace

StoreFaultVfs::StoreFaultVfs() {
    g_real = sqlite3_vfs_find(nullptr);
    if (g_real == nullptr) throw std::runtime_error("no default SQLite VFS");
    std::memset(&g_vfs, 0, sizeof g_vfs);
    // Version 2 stops at xCurrentTimeInt64, so no system-call override methods need forwarding.
    g_vfs.iVersion = 2;
    // SQLite allocates this many bytes for each open file.
    g_vfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + g_real->szOsFile;
    g_vfs.mxPathname = g_real->mxPathname;
    g_vfs.zName = "orvane-fault";
    g_vfs.xOpen = Open;
    g_vfs.xDelete = Delete;
    g_vfs.xAccess = Access;
    g_vfs.xFullPathname = FullPathname;
    g_vfs.xDlOpen = DlOpen;
    g_vfs.xDlError = DlError;
    g_vfs.xDlSym = DlSym;
    g_vfs.xDlClose = DlClose;
    g_vfs.xRandomness = Randomness;
    g_vfs.xSleep = Sleep;
    g_vfs.xCurrentTime = CurrentTime;
    g_vfs.xGetLastError = GetLastError;
    g_vfs.xCurrentTimeInt64 = CurrentTimeInt64;
    // Starts unarmed, so journal writes left over from a previous object do not fail.
    FailingJournalWrites.store(0);
    // Registering with makeDflt=1 makes this the VFS of every later open that names none.
    sqlite3_vfs_register(&g_vfs, 1);
}

StoreFaultVfs::~StoreFaultVfs() {
    FailingJournalWrites.store(0);
    // Connections still open through this VFS keep pointing at the static g_vfs, which stays valid
    // after unregistering.
    sqlite3_vfs_unregister(&g_vfs);
    sqlite3_vfs_register(g_real, 1);
}
