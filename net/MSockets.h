#pragma once
// The blocking TCP client: TMTCPClient on its base TCustomMSocket.
//
// Only the blocking mode is built. The non-blocking mode (driven by
// notifications) and connecting through a SOCKS5 proxy have no caller in this
// system and are left out: there is no UseSocksServer/SocksInfo, no
// OnData/OnClose/OnSocksWait and no receive buffer, and Open in the
// ctNonBlocking mode (the mode after construction) records WSAEOPNOTSUPP and
// leaves the client closed. Callers set ClientType to ctBlocking.
//
// Where Linux's sockets differ from WinSock, the client behaves as WinSock:
// - An unanswered connect gives up after TMTCPClient::ConnectTimeLimit (21 s)
//   with WSAETIMEDOUT, not after Linux's ~2 minutes. TimeOut does not shorten it.
// - Sends never raise SIGPIPE (MSG_NOSIGNAL).
// Names are resolved with getaddrinfo for IPv4 only; dotted addresses are used
// as they are.
//
// LastError holds 0 or a WinSock error number (constants in net/SocketError.h):
//
//   errno                          LastError
//   EINTR                          10004 WSAEINTR
//   EBADF                          10009 WSAEBADF
//   EACCES, EPERM                  10013 WSAEACCES
//   EFAULT                         10014 WSAEFAULT
//   EINVAL                         10022 WSAEINVAL
//   EMFILE, ENFILE                 10024 WSAEMFILE
//   EAGAIN/EWOULDBLOCK             10035 WSAEWOULDBLOCK (never recorded)
//   EINPROGRESS                    10036 WSAEINPROGRESS
//   EALREADY                       10037 WSAEALREADY
//   ENOTSOCK                       10038 WSAENOTSOCK
//   EDESTADDRREQ                   10039 WSAEDESTADDRREQ
//   EMSGSIZE                       10040 WSAEMSGSIZE
//   EPROTOTYPE                     10041 WSAEPROTOTYPE
//   ENOPROTOOPT                    10042 WSAENOPROTOOPT
//   EPROTONOSUPPORT                10043 WSAEPROTONOSUPPORT
//   ESOCKTNOSUPPORT                10044 WSAESOCKTNOSUPPORT
//   EOPNOTSUPP                     10045 WSAEOPNOTSUPP (also: Open in ctNonBlocking)
//   EPFNOSUPPORT                   10046 WSAEPFNOSUPPORT
//   EAFNOSUPPORT                   10047 WSAEAFNOSUPPORT
//   EADDRINUSE                     10048 WSAEADDRINUSE
//   EADDRNOTAVAIL                  10049 WSAEADDRNOTAVAIL
//   ENETDOWN                       10050 WSAENETDOWN
//   ENETUNREACH                    10051 WSAENETUNREACH
//   ENETRESET                      10052 WSAENETRESET
//   ECONNABORTED                   10053 WSAECONNABORTED
//   ECONNRESET                     10054 WSAECONNRESET
//   ENOBUFS, ENOMEM                10055 WSAENOBUFS
//   EISCONN                        10056 WSAEISCONN
//   ENOTCONN                       10057 WSAENOTCONN
//   EPIPE, ESHUTDOWN               10058 WSAESHUTDOWN
//   ETOOMANYREFS                   10059 WSAETOOMANYREFS
//   ETIMEDOUT (and the 21 s limit) 10060 WSAETIMEDOUT
//   ECONNREFUSED                   10061 WSAECONNREFUSED
//   ELOOP                          10062 WSAELOOP
//   ENAMETOOLONG                   10063 WSAENAMETOOLONG
//   EHOSTDOWN                      10064 WSAEHOSTDOWN
//   EHOSTUNREACH                   10065 WSAEHOSTUNREACH
//   any other errno e              20000 + e (20000 for e outside 0..4095)
//
//   getaddrinfo result             LastError
//   EAI_NONAME                     11001 WSAHOST_NOT_FOUND
//   EAI_AGAIN                      11002 WSATRY_AGAIN
//   EAI_FAIL and any other         11003 WSANO_RECOVERY
//   EAI_NODATA, EAI_ADDRFAMILY     11004 WSANO_DATA
//   EAI_MEMORY                     10055 WSAENOBUFS
//   EAI_SYSTEM                     errno mapped as above
#include "net/SocketError.h"
#include "net/TCustomMSocket.h"
#include "net/TMTCPClient.h"
