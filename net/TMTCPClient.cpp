#include "net/TMTCPClient.h"

#include "net/ResourceShortage.h"
#include "net/SocketError.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The last line of a text split at CR, LF or CR LF; a break at the very end
// closes the last line rather than starting an empty one.
std::string_view LastLine(std::string_view text) {
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    const size_t cut = text.find_last_of("\r\n");
    return cut == std::string_view::npos ? text : text.substr(cut + 1);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A reply is complete when it ends with CR LF and its last line has at least
// five characters, a three-digit code and no continuation hyphen after it.
bool ReplyComplete(const std::string& reply) {
    if (reply.size() <= 2 || !reply.ends_with("\r\n")) return false;
    const std::string_view line = LastLine(reply);
    return line.size() >= 5 && line[3] != '-' && IsDigit(line[0]) && IsDigit(line[1]) &&
           IsDigit(line[2]);
}

int MillisecondsSince(Clock::time_point start) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

}  // namespace

TMTCPClient::TMTCPClient() {
    m_protocol = IPPROTO_TCP;
    m_socketType = SOCK_STREAM;
}

TMTCPClient::~TMTCPClient() { Close(); }

bool TMTCPClient::Connected() const { return m_state == TSocketState::Connected; }

void TMTCPClient::SetConnected(bool Value) {
    if (Value == Connected()) return;
    if (Value) {
        Open();
    } else {
        Close();
    }
}

void TMTCPClient::SetClientType(TClientType Value) {
    if (m_state != TSocketState::Closed || Value == m_clientType) return;
    m_clientType = Value;
    m_eventMask = Value == TClientType::ctBlocking ? 0 : kNonBlockingEventMask;
}

bool TMTCPClient::Resolve(void* address) {
    auto* in = static_cast<sockaddr_in*>(address);
    *in = sockaddr_in{};
    in->sin_family = AF_INET;
    in->sin_port = htons(static_cast<std::uint16_t>(Port));
    if (::inet_aton(Host.c_str(), &in->sin_addr) != 0) return true;

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    errno = 0;
    const int r = ::getaddrinfo(Host.c_str(), nullptr, &hints, &found);
    const int err = errno;
    if (r != 0 || found == nullptr) {
        net::NoteIfLookupShortage(r, err);
        RecordError(net::WinSockErrorFromLookup(r != 0 ? r : EAI_NONAME, err));
        return false;
    }
    in->sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return true;
}

// Connects the non-blocking socket fd, waiting at most ConnectTimeLimit;
// 0 or the errno of the failure.
int TMTCPClient::ConnectWithin(int fd, const void* address) {
    if (::connect(fd, static_cast<const sockaddr*>(address), sizeof(sockaddr_in)) == 0) return 0;
    if (errno != EINPROGRESS && errno != EINTR) return errno;
    const auto start = Clock::now();
    for (;;) {
        const int left = ConnectTimeLimit - MillisecondsSince(start);
        if (left <= 0) return ETIMEDOUT;
        pollfd p{fd, POLLOUT, 0};
        const int r = ::poll(&p, 1, left);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return errno;
        if (r == 0) continue;  // the loop's own clock decides when time is up
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0) return errno;
        // A reset can only come after the connection was made (a refused
        // attempt is ECONNREFUSED): the peer accepted and hung up at once. A
        // blocking connect reports that as connected, and so do we; the reads
        // that follow see the closed connection.
        return err == ECONNRESET ? 0 : err;
    }
}

void TMTCPClient::Open() {
    if (m_state != TSocketState::Closed) return;
    m_lastError = 0;
    if (m_clientType != TClientType::ctBlocking) {
        RecordError(net::kWsaEopnotsupp);
        return;
    }
    sockaddr_in address{};
    if (!Resolve(&address)) return;

    m_socketType = SOCK_STREAM;
    // Non-blocking only while connecting, so that the connect has our time limit.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        net::NoteIfResourceShortage(errno);
        RecordErrno(errno);
        return;
    }
    int err = ConnectWithin(fd, &address);
    if (err == 0) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) err = errno;
    }
    if (err != 0) {
        ::close(fd);
        net::NoteIfResourceShortage(err);  // no local port or buffer left: says nothing of the peer
        RecordErrno(err);
        return;
    }
    m_handle = fd;
    m_state = TSocketState::Connected;
    if (OnConnect) OnConnect(*this, *this);
}

bool TMTCPClient::WaitForData(int Milliseconds) {
    if (m_handle < 0) return false;
    const auto start = Clock::now();
    for (;;) {
        const int left = Milliseconds - MillisecondsSince(start);
        pollfd p{m_handle, POLLIN, 0};
        const int r = ::poll(&p, 1, left > 0 ? left : 0);
        if (r < 0 && errno == EINTR) continue;
        return r > 0;
    }
}

std::string TMTCPClient::ReadReply() {
    std::string reply;
    auto idleStart = Clock::now();
    for (;;) {
        // Closed (before or during the wait): nothing more can come, and the
        // wait below would return at once, round after round.
        if (m_handle < 0) return reply;
        const int n = DataAvailable();
        if (n == 0) {
            Close();
            return reply;
        }
        if (n > 0) {
            bool readAny = false;
            while (DataAvailable() > 0) {
                char c;
                if (ReceiveBuf(&c, 1) != 1) {
                    // The read failed although data was said to be there: the
                    // connection is broken, and polling again would spin.
                    Close();
                    return reply;
                }
                reply += c;
                readAny = true;
                if (ReplyComplete(reply)) return reply;
            }
            if (readAny) idleStart = Clock::now();
        }
        const int idle = MillisecondsSince(idleStart);
        if (idle > TimeOut) return reply;
        // Sleep until a byte comes or the idle limit passes, instead of polling again at once.
        if (n < 0) WaitForData(TimeOut - idle + 1);
    }
}

int TMTCPClient::SendCommand(std::string_view Command) {
    if (!Command.empty()) {
        std::string line(Command);
        line += "\r\n";
        SendText(line);
    }
    m_cmdResult = ReadReply();
    return ParseReplyCode(m_cmdResult);
}

int TMTCPClient::ParseReplyCode(std::string_view Text) {
    std::string_view line = LastLine(Text);
    while (!line.empty() && static_cast<unsigned char>(line.front()) <= ' ') line.remove_prefix(1);
    long long value = -1;
    for (char c : line) {
        if (!IsDigit(c)) break;
        value = (value < 0 ? 0 : value * 10) + (c - '0');
        if (value > INT_MAX) return -1;
    }
    return static_cast<int>(value);
}
