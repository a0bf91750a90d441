/*
 * Translates Linux failures into the WinSock numbers the client records: WinSockErrorFromErrno
 * maps errno through a fixed switch, and WinSockErrorFromLookup maps getaddrinfo results, passing
 * EAI_SYSTEM on to the errno mapping with the errno captured after the call.
 */
#include "net/SocketError.h"

#include <cerrno>
#include <netdb.h>

namespace net {

int WinSockErrorFromErrno(int err) {
    switch (err) {
    case EINTR: return kWsaEintr;
    case EBADF: return kWsaEbadf;
    // Several errno values share one WinSock number, so the mapping cannot be inverted; EPERM and
    // EACCES both give 10013.
    case EACCES: case EPERM: return kWsaEacces;
    case EFAULT: return kWsaEfault;
    case EINVAL: return kWsaEinval;
    case EMFILE: case ENFILE: return kWsaEmfile;
    case EAGAIN: return kWsaEwouldblock;  // EWOULDBLOCK is the same number on Linux
    case EINPROGRESS: return kWsaEinprogress;
    case EALREADY: return kWsaEalready;
    case ENOTSOCK: return kWsaEnotsock;
    case EDESTADDRREQ: return kWsaEdestaddrreq;
    case EMSGSIZE: return kWsaEmsgsize;
    case EPROTOTYPE: return kWsaEprototype;
    case ENOPROTOOPT: return kWsaEnoprotoopt;
    case EPROTONOSUPPORT: return kWsaEprotonosupport;
    case ESOCKTNOSUPPORT: return kWsaEsocktnosupport;
    case EOPNOTSUPP: return kWsaEopnotsupp;
    case EPFNOSUPPORT: return kWsaEpfnosupport;
    case EAFNOSUPPORT: return kWsaEafnosupport;
    case EADDRINUSE: return kWsaEaddrinuse;
    case EADDRNOTAVAIL: return kWsaEaddrnotavail;
    case ENETDOWN: return kWsaEnetdown;
    case ENETUNREACH: return kWsaEnetunreach;
    case ENETRESET: return kWsaEnetreset;
    case ECONNABORTED: return kWsaEconnaborted;
    case ECONNRESET: return kWsaEconnreset;
    case ENOBUFS: case ENOMEM: return kWsaEnobufs;
    case EISCONN: return kWsaEisconn;
    case ENOTCONN: return kWsaEnotconn;
    case EPIPE: case ESHUTDOWN: return kWsaEshutdown;
    case ETOOMANYREFS: return kWsaEtoomanyrefs;
    case ETIMEDOUT: return kWsaEtimedout;
    case ECONNREFUSED: return kWsaEconnrefused;
    case ELOOP: return kWsaEloop;
    case ENAMETOOLONG: return kWsaEnametoolong;
    case EHOSTDOWN: return kWsaEhostdown;
    case EHOSTUNREACH: return kWsaEhostunreach;
    // The bounds test comes before the addition, so no err, even INT_MAX or a negative value, can
    // overflow: an unmapped e within range gives 20000 + e, while 4096 and -1 both give 20000.
    default: return err >= 0 && err <= kHighestErrno ? kUnmappedErrnoBase + err : kUnmappedErrnoBase;
    }
}

int WinSockErrorFromLookup(int gaiResult, int err) {
    switch (gaiResult) {
    case EAI_NONAME: return kWsaHostNotFound;
    case EAI_AGAIN: return kWsaTryAgain;
    case EAI_NODATA: case EAI_ADDRFAMILY: return kWsaNoData;
    case EAI_MEMORY: return kWsaEnobufs;
    // Only EAI_SYSTEM reads err; for every other result the errno argument is ignored.
    case EAI_SYSTEM: return WinSockErrorFromErrno(err);
    default: return kWsaNoRecovery;  // EAI_FAIL and anything unexpected
    }
}

}  // namespace net
