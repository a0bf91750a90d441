#pragma once
// For tests of what a program writes to the system log: moves the calling
// process into a mount namespace of its own (plus `extraNamespaces`, e.g.
// CLONE_NEWNET) with an empty /dev, and binds /dev/log there. Returns the
// datagram socket that receives the log entries, or -1 when the namespaces
// cannot be made. Call it in a forked child only.
int ListenOnPrivateDevLog(int extraNamespaces = 0);
