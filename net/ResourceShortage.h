#pragma once
// A note, per thread, that an operation failed for want of the process's own
// resources (descriptors, socket buffers, memory, local ports) rather than
// because of the peer. A probe that fails that way says nothing about the
// monitored host: the check worker reads the note after its probe and runs the
// probe again once resources are free, instead of recording a failure.
namespace net {

// True for the errno values that mean "this process or machine is short",
// never "the peer refused": EMFILE, ENFILE, ENOBUFS, ENOMEM, EADDRNOTAVAIL
// (no free local port for a connect) and EAGAIN.
bool IsResourceShortage(int err);

// Remembers err on this thread when it is a shortage; other values are ignored.
void NoteIfResourceShortage(int err);

// Remembers the shortage behind a failed getaddrinfo (its result and the errno
// right after it, errno cleared before the call): EAI_MEMORY, EAI_SYSTEM with
// a shortage, and any result with EMFILE or ENFILE, as glibc says "no such
// name" when it could open neither the hosts file nor a socket to the
// resolver.
void NoteIfLookupShortage(int lookupResult, int err);

// The shortage noted on this thread since the last call (0: none), and forgets it.
int TakeResourceShortage();

}  // namespace net
