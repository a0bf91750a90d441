#pragma once
// Counts the file locks that SQLite asks for and is refused as busy, so that a
// test can wait for a connection to meet another's lock instead of guessing
// how long that takes. It puts a thin layer in front of SQLite's default file
// layer (a VFS that is the default one plus a counting xLock) and makes it the
// default for every connection opened after Install().
namespace RefusedLocks {

void Install();  // once per process; later calls do nothing
int Count();     // refusals so far, of every connection of the process

}  // namespace RefusedLocks
