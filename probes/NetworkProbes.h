#pragma once
// Probes of network services: each connects to address:port over TCP,
// optionally sends a fixed request, reads what the server has sent, and turns
// the outcome into an integer. wait is in tenths of a second (the worker
// passes 10); it is the settle wait before reading and the idle limit of
// reply reads. None of them throws; none keeps state between calls.
//
// Results: 1 is a failure for every probe; CheckHttp/CheckHttps also answer
// 500..505 for those server errors, 200 for a 2xx/3xx/4xx status and 0 for
// other statuses; CheckFtp answers 220 for a "220" greeting. Everything other
// than 1 (and 500..505 of the web probes) means healthy.
#include <string>

#include "probes/ProbeMeasurement.h"

// Time allowed for the HTTPS probe's TLS handshake (and for sending its
// request) when the wait gives less: enough for a slow or distant link.
inline constexpr int kTlsHandshakeLimitMs = 10000;

// Connects; 0 when connected, else 1. Nothing is sent or read.
int CheckTcp(const std::string& address, int port, int wait);
int CheckMySql(const std::string& address, int port, int wait);
int CheckMsSql(const std::string& address, int port, int wait);

// Connects, settles, reads once and ignores the text: 0 when connected, else 1.
int CheckTelnet(const std::string& address, int port, int wait);
int CheckPop3(const std::string& address, int port, int wait);
int CheckImap(const std::string& address, int port, int wait);

// 0 when the greeting read after the settle wait contains "SSH", else 1.
int CheckSsh(const std::string& address, int port, int wait);
// 1 when nothing was read after the settle wait, 220 for a greeting starting
// "220", 0 for any other text.
int CheckFtp(const std::string& address, int port, int wait);
// Sends a DNS query over TCP (NS of the root, no recursion) and gives 0 for a
// well-formed reply carrying the query's id, whatever its response code; 1 for
// no reply within the settle wait, a closed connection or a malformed reply.
int CheckDns(const std::string& address, int port, int wait);
// Settles, reads (and drops) the greeting, sends HELP: 0 when the reply code is 214, else 1.
int CheckSmtp(const std::string& address, int port, int wait);
// Sends the TNS version request: 0 when the answer contains "TNSL", else 1.
int CheckOracle(const std::string& address, int port, int wait);
// Sends "GET / HTTP/1.1" with the fixed host 10.0.2.2, settles, reads once and
// judges the status line.
int CheckHttp(const std::string& address, int port, int wait);
// As CheckHttp, over TLS (server name sent when address is a name; the
// certificate is not checked). A failed handshake gives 1.
int CheckHttps(const std::string& address, int port, int wait);

// The same probes, each also filling `measured` (when not null) with the time
// of every phase it went through (resolve, connect, TLS handshake, first byte,
// total) and the evidence it judged: the first line of the greeting or reply,
// or the socket or resolver error in words. The result is the same as above.
// (Named apart from the plain probes so that those stay single functions that
// callers can take the address of.)
namespace measuring {
int CheckTcp(const std::string& address, int port, int wait, ProbeMeasurement* measured);
int CheckMySql(const std::string& address, int port, int wait, ProbeMeasurement* measured);
int CheckMsSql(const std::string& address, int port, int wait, ProbeMeasurement* measured);
int CheckTelnet(const std::string& address, int port, int wait, ProbeMeasurement* measured);
int CheckPop3(const std::string& address, int port, int wait, ProbeMeasurement* measured);
int CheckImap(const std::string& address, int port, int wait, ProbeMeasurement* measured);
int CheckSsh(const std::string& address, int port, int wait, ProbeMeasurement* measured);
int CheckFtp(const std::string& address, int port, int wait, ProbeMeasurement* measured);
int CheckDns(const std::string& address, int port, int wait, ProbeMeasurement* measured);
int CheckSmtp(const std::string& address, int port, int wait, ProbeMeasurement* measured);
int CheckOracle(const std::string& address, int port, int wait, ProbeMeasurement* measured);
int CheckHttp(const std::string& address, int port, int wait, ProbeMeasurement* measured);
int CheckHttps(const std::string& address, int port, int wait, ProbeMeasurement* measured);
}  // namespace measuring
