#pragma once
// Opens a path beneath a root folder so that nothing outside the root is ever
// reached: a ".." that would climb above the root (also one that would come
// back in later), an absolute symbolic link, a relative one that leads out,
// and a magic link of /proc are all refused. Both functions return an O_PATH
// descriptor (close-on-exec) that the caller owns, or minus the errno:
// EXDEV for a path that would leave the root, ELOOP for a magic link or too
// many symbolic links, and the usual ENOENT, ENOTDIR, EACCES and so on.
#include <string_view>

// The kernel resolves the path (openat2 with RESOLVE_BENEATH and
// RESOLVE_NO_MAGICLINKS). -ENOSYS or -EPERM when openat2 itself is missing
// or refused, as a sandbox's system-call filter may do.
int OpenBeneathByKernel(int rootFd, std::string_view relative);

// The same guarantees where openat2 cannot be used: the path is walked one
// component at a time, each opened with O_NOFOLLOW below the descriptor of
// the folder before it. The folders walked through stay open, so ".." goes
// back to the folder it came from, never to a parent a rename has moved in
// meanwhile. Symbolic links are read and their text walked in the same way;
// every symbolic link of /proc counts as a magic link, also the harmless
// ones such as /proc/self.
int OpenBeneathStepByStep(int rootFd, std::string_view relative);
