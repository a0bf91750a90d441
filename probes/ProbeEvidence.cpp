/*
 * Turns what a probe saw into short evidence strings, and resolves probe targets. EscapedEvidence
 * is the common funnel: server text and host names pass through it, so each piece is escaped and
 * capped at kMaxEvidence. SocketErrorWords maps the client's WinSock-style numbers to words,
 * falling back to errno text for numbers carried above kUnmappedErrnoBase. ResolveForProbe times a
 * lookup and writes its failure through that same mapping.
 */
#include "probes/ProbeEvidence.h"

#include "net/ResourceShortage.h"
#include "net/SocketError.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>

namespace {

// The cut mark. EscapedEvidence reserves its three bytes so that a cut text still ends within
// kMaxEvidence.
constexpr std::string_view kCut = "...";

void AppendEscaped(std::string& out, unsigned char c) {
    switch (c) {
        case '\r': out += "\\r"; return;
        case '\n': out += "\\n"; return;
        case '\t': out += "\\t"; return;
        case '\\': out += "\\\\"; return;
        default: break;
    }
    // Other bytes below space or above '~' become four characters, so 0x1B becomes \x1B. hex holds
    // those four plus the terminating null.
    if (c < 0x20 || c > 0x7e) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        out += hex;
        return;
    }
    out += static_cast<char>(c);
}

std::string ErrnoWords(int err) {
    switch (err) {
        case ECONNREFUSED: return "connection refused";
        case ETIMEDOUT: return "connection timed out";
        case ECONNRESET: return "connection reset";
        case EHOSTUNREACH: return "host unreachable";
        case ENETUNREACH: return "network unreachable";
        default: break;
    }
    char buffer[128];
    // The char pointer that strerror_r returns is copied into the returned string before buffer
    // goes out of scope.
    return strerror_r(err, buffer, sizeof buffer);
}

}  // namespace

std::string EscapedEvidence(std::string_view text, bool firstLineOnly) {
    if (firstLineOnly) {
        const std::size_t end = text.find_first_of("\r\n");
        if (end != std::string_view::npos) text = text.substr(0, end);
    }
    // Escaped piece by piece; when the whole does not fit, it is cut at the
    // last piece boundary that leaves room for the cut mark.
    std::string out;
    std::size_t lastFitWithMark = 0;
    for (const char c : text) {
        // lastFitWithMark keeps the length before a piece while three bytes still remain for the
        // cut mark. Take a run of 0x01 bytes, each escaping to 4 bytes. The 75th piece starts at
        // 296 and ends at 300, which fits. The 76th would reach 304, so the text becomes the first
        // 296 bytes plus "...", 299 in all, and no escape is split.
        if (out.size() <= kMaxEvidence - kCut.size()) lastFitWithMark = out.size();
        AppendEscaped(out, static_cast<unsigned char>(c));
        if (out.size() > kMaxEvidence) {
            out.resize(lastFitWithMark);
            out += kCut;
            return out;
        }
    }
    return out;
}

std::string LastLineEvidence(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    const std::size_t cut = text.find_last_of("\r\n");
    return EscapedEvidence(cut == std::string_view::npos ? text : text.substr(cut + 1));
}

std::string SocketErrorWords(int winSockError, const std::string& host) {
    using namespace net;
    switch (winSockError) {
        // 0 means the client recorded no error.
        case 0: return "not connected";
        case kWsaEconnrefused: return "connection refused";
        case kWsaEtimedout: return "connection timed out";
        case kWsaEconnreset: return "connection reset";
        case kWsaEhostunreach: return "host unreachable";
        case kWsaEnetunreach: return "network unreachable";
        case kWsaEnetdown: return "network down";
        case kWsaEhostdown: return "host down";
        case kWsaEacces: return "connection not permitted";
        case kWsaEaddrnotavail: return "no local address or port free";
        case kWsaEmfile: return "too many open files";
        case kWsaEnobufs: return "out of socket buffers";
        case kWsaHostNotFound:
        case kWsaNoData: return "name not found: " + EscapedEvidence(host);
        case kWsaTryAgain: return "name not resolved, the resolver did not answer: " + EscapedEvidence(host);
        case kWsaNoRecovery: return "name lookup failed: " + EscapedEvidence(host);
        default: break;
    }
    // A number kUnmappedErrnoBase + e, with e from 1 to kHighestErrno, gets ErrnoWords(e).
    // Anything else is shown as its number.
    if (winSockError > kUnmappedErrnoBase && winSockError <= kUnmappedErrnoBase + kHighestErrno)
        return ErrnoWords(winSockError - kUnmappedErrnoBase);
    return "socket error " + std::to_string(winSockError);
}

std::string WaitText(int tenths) {
    // A negative wait reads as 0. 25 gives "2.5 s", and 10 gives "1.0 s".
    if (tenths < 0) tenths = 0;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

std::string NoReplyWithin(int tenths) { return "no reply within " + WaitText(tenths); }

std::string ResolveForProbe(const std::string& host, ProbeMeasurement* measured) {
    in_addr numeric{};
    // A dotted address is used as given, with no lookup, so ResolveUs stays -1.
    if (::inet_aton(host.c_str(), &numeric) != 0) return host;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const auto start = ProbeClock::now();
    // errno is cleared before getaddrinfo and read right after it. The shortage note and the error
    // words therefore get the lookup's own system error, not an older one.
    errno = 0;
    const int r = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    const int err = errno;
    if (measured != nullptr) measured->ResolveUs = MicrosecondsSince(start);
    if (r != 0 || found == nullptr) {
        net::NoteIfLookupShortage(r, err);
        if (measured != nullptr)
            measured->Evidence = SocketErrorWords(net::WinSockErrorFromLookup(r != 0 ? r : EAI_NONAME, err), host);
        return {};
    }
    // Frees the list on each return from here on, the inet_ntop failure included.
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) == nullptr) return {};
    return text;
}
