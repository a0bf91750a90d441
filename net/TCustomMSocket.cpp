/*
 * Implements the base socket on a plain descriptor: reads and sends retry only on EINTR, record
 * other failures except EAGAIN as WinSock numbers, then report the byte counts to the buffer
 * handlers. ReceiveText sizes its read by DataAvailable's short readiness test. Closing shuts the
 * descriptor down both ways and sets it to -1.
 */
#include "net/TCustomMSocket.h"

#include "net/SocketError.h"

#include <cerrno>
#include <ctime>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Half a millisecond, so DataAvailable answers almost at once instead of blocking a caller that
// only asks.
constexpr long kReadableTestNs = 500'000;  // 500 microseconds

}  // namespace

TCustomMSocket::TCustomMSocket() {
    // Nothing to start on Linux: the socket layer is always there.
    m_state = TSocketState::Closed;
}

TCustomMSocket::~TCustomMSocket() {
    CloseHandle();
    if (OnDestroy) {
        try {
            OnDestroy(*this);
        } catch (...) {
            // A destructor must not throw; the handler's failure is its own.
        }
    }
}

bool TCustomMSocket::Connected() const { return false; }

void TCustomMSocket::SetConnected(bool) {}

void TCustomMSocket::Open() {}

void TCustomMSocket::Close() {
    // A second Close, or one before any Open, returns without touching the handle or State.
    if (m_state == TSocketState::NoSockets || m_state == TSocketState::Closed) return;
    CloseHandle();
    m_state = TSocketState::Closed;
}

void TCustomMSocket::CloseHandle() {
    if (m_handle < 0) return;
    ::shutdown(m_handle, SHUT_RDWR);
    ::close(m_handle);  // never retried: the descriptor is gone even on EINTR
    m_handle = -1;
}

int TCustomMSocket::DataAvailable() {
    if (m_handle < 0) return -1;
    pollfd p{m_handle, POLLIN, 0};
    const timespec wait{0, kReadableTestNs};
    int r;
    do {
        r = ::ppoll(&p, 1, &wait, nullptr);
    } while (r < 0 && errno == EINTR);
    // A timeout, or a wake without read, hang-up or error flags, counts as nothing readable;
    // hang-up and error fall through so FIONREAD can report 0 for a closed peer.
    if (r <= 0 || (p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return -1;
    int waiting = 0;
    if (::ioctl(m_handle, FIONREAD, &waiting) < 0) return 0;
    return waiting;
}

int TCustomMSocket::ReceiveBuf(void* Buffer, int Size) {
    if (Size == -1) {
        int waiting = 0;
        if (m_handle < 0 || ::ioctl(m_handle, FIONREAD, &waiting) < 0) return 0;
        return waiting;
    }
    if (Size < 0) Size = 0;
    ssize_t n;
    do {
        n = ::recv(m_handle, Buffer, static_cast<size_t>(Size), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        // EAGAIN is not recorded, so a would-block read leaves LastError as it was and only
        // returns 0, the same value as a closed peer.
        if (errno != EAGAIN) RecordErrno(errno);
        return 0;
    }
    if (OnReadBuffer) OnReadBuffer(*this, Buffer, static_cast<int>(n), Size);
    return static_cast<int>(n);
}

int TCustomMSocket::SendBuf(const void* Buffer, int Size) {
    if (Size < 0) Size = 0;
    ssize_t n;
    do {
        n = ::send(m_handle, Buffer, static_cast<size_t>(Size), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno != EAGAIN) RecordErrno(errno);
        n = 0;
    }
    if (OnWriteBuffer) OnWriteBuffer(*this, Buffer, static_cast<int>(n), Size);
    return static_cast<int>(n);
}

void TCustomMSocket::SendText(std::string_view Text) {
    SendBuf(Text.data(), static_cast<int>(Text.size()));
}

std::string TCustomMSocket::ReceiveText() {
    int n = DataAvailable();
    if (n < 0) return {};
    if (n == 0) n = 65535;  // the peer has closed: the read returns 0 bytes
    // The string is trimmed to what recv returned, so a closed peer yields an empty string.
    std::string text(static_cast<size_t>(n), '\0');
    const int got = ReceiveBuf(text.data(), n);
    text.resize(static_cast<size_t>(got));
    return text;
}

void TCustomMSocket::RecordError(int code) {
    m_lastError = code;
    if (OnError) OnError(*this, code, std::string());
}

void TCustomMSocket::RecordErrno(int err) { RecordError(net::WinSockErrorFromErrno(err)); }
