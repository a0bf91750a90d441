/*
 * Keeps one shortage errno per thread: the Note functions overwrite it only with a shortage value,
 * and TakeResourceShortage hands it out once and resets it to 0.
 */
#include "net/ResourceShortage.h"

#include <netdb.h>

#include <cerrno>

namespace net {
namespace {

// Zero means no shortage noted; a later note replaces an earlier one.
thread_local int t_shortage = 0;

}  // namespace

bool IsResourceShortage(int err) {
    return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM || err == EADDRNOTAVAIL ||
           err == EAGAIN;
}

void NoteIfResourceShortage(int err) {
    if (IsResourceShortage(err)) t_shortage = err;
}

void NoteIfLookupShortage(int lookupResult, int err) {
    if (lookupResult == EAI_MEMORY)
        t_shortage = ENOMEM;
    else if (lookupResult == EAI_SYSTEM)
        NoteIfResourceShortage(err);
    else if (err == EMFILE || err == ENFILE)
        t_shortage = err;
}

int TakeResourceShortage() {
    const int err = t_shortage;
    t_shortage = 0;
    return err;
}

}  // namespace net
