/*
 * A SQLite file layer that counts lock requests refused with SQLITE_BUSY. Install registers a copy
 * of the default VFS as the new default, with only xOpen replaced. CountingOpen opens through the
 * base VFS, then points the file at a copied method table whose xLock counts SQLITE_BUSY results
 * before returning them. The first opened file's table becomes the template.
 */
#include "RefusedLocks.h"

#include <sqlite3.h>

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace {

sqlite3_vfs* g_base = nullptr;
// Copied whole from the base VFS, so szOsFile matches and the base xOpen can fill the sqlite3_file
// buffer that SQLite allocates for this layer.
sqlite3_vfs g_counting{};
const sqlite3_io_methods* g_baseMethods = nullptr;
sqlite3_io_methods g_countingMethods{};
std::mutex g_methodsMutex;
std::atomic<int> g_refused{0};

int CountingLock(sqlite3_file* file, int level) {
    const int rc = g_baseMethods->xLock(file, level);
    if (rc == SQLITE_BUSY) ++g_refused;
    return rc;
}

int CountingOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    const int rc = g_base->xOpen(g_base, name, file, flags, outFlags);
    // A file the base layer failed to open, or left without methods, is passed back untouched.
    if (rc != SQLITE_OK || file->pMethods == nullptr) return rc;
    const std::lock_guard lock(g_methodsMutex);
    if (g_baseMethods == nullptr) {
        g_baseMethods = file->pMethods;
        g_countingMethods = *file->pMethods;
        g_countingMethods.xLock = CountingLock;
    }
    // Files of the same kind share one table of methods; others stay as they are.
    if (file->pMethods == g_baseMethods) file->pMethods = &g_countingMethods;
    return rc;
}

}  // namespace

namespace RefusedLocks {

void Install() {
    static std::once_flag once;
    // If the lambda throws, std::call_once leaves the flag unset, so a later Install tries again.
    std::call_once(once, [] {
        g_base = sqlite3_vfs_find(nullptr);
        if (g_base == nullptr) throw std::runtime_error("SQLite has no default file layer");
        g_counting = *g_base;
        g_counting.zName = "orvane-refused-locks";
        // sqlite3_vfs_register links the layer through pNext itself; the copied pointer must not
        // carry over the base's list.
        g_counting.pNext = nullptr;
        g_counting.xOpen = CountingOpen;
        if (sqlite3_vfs_register(&g_counting, 1) != SQLITE_OK)
            throw std::runtime_error("cannot register the counting file layer");
    });
}

int Count() { return g_refused.load(); }

}  // namespace RefusedLocks
