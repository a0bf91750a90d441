#pragma once
// Base of the TCP client: owns one socket handle, reads and writes it, and
// records every failure in LastError (WinSock numbers, see net/MSockets.h)
// instead of throwing. The socket is closed when the object goes.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class TCustomMSocket;

using TOnError = std::function<void(TCustomMSocket& Sender, int Error, const std::string& Msg)>;
// Buffer, then the bytes actually read or sent, then the bytes asked for.
using TOnReadWriteBuffer =
    std::function<void(TCustomMSocket& Sender, const void* Buffer, int ReadSize, int RealSize)>;
using TNotifyEvent = std::function<void(TCustomMSocket& Sender)>;

enum class TSocketState : std::uint8_t {
    NoSockets = 0,   // the socket layer could not start (never on Linux)
    Closed = 1,      // ready to open
    Connected = 2,
    Connecting = 4,  // only in the non-blocking mode, which is not built
};

class TCustomMSocket {
public:
    // Event mask of the (not built) non-blocking mode: read, write, connect, close.
    static constexpr std::uint8_t kNonBlockingEventMask = 51;

    TCustomMSocket();
    virtual ~TCustomMSocket();
    TCustomMSocket(const TCustomMSocket&) = delete;
    TCustomMSocket& operator=(const TCustomMSocket&) = delete;

    // False in the base class.
    virtual bool Connected() const;
    // Nothing in the base class.
    virtual void SetConnected(bool Value);
    // Nothing in the base class.
    virtual void Open();
    // Shuts the socket down both ways and closes it unless already closed; State 1.
    virtual void Close();
    // One recv of up to Size bytes (blocks while nothing is waiting); 0 on any
    // error. Size -1 answers the number of bytes waiting instead of reading.
    virtual int ReceiveBuf(void* Buffer, int Size);
    // -1 nothing readable within 500 microseconds; 0 readable without bytes
    // (the peer has closed); n bytes waiting.
    virtual int DataAvailable();

    // One send of the whole length, no retry for a partial send; bytes sent,
    // 0 on any error. A peer that has gone never raises SIGPIPE.
    int SendBuf(const void* Buffer, int Size);
    void SendText(std::string_view Text);
    // One read of what is waiting right now; empty when nothing is or the peer closed.
    std::string ReceiveText();

    int Handle() const { return m_handle; }
    int Protocol() const { return m_protocol; }
    int SocketType() const { return m_socketType; }
    TSocketState State() const { return m_state; }
    int LastError() const { return m_lastError; }
    std::uint8_t EventMask() const { return m_eventMask; }

    TOnError OnError;
    TOnReadWriteBuffer OnReadBuffer;
    TOnReadWriteBuffer OnWriteBuffer;
    TNotifyEvent OnDestroy;

protected:
    // LastError := code, then OnError with an empty message.
    void RecordError(int code);
    // Records the WinSock number of an errno value.
    void RecordErrno(int err);
    // Closes the handle without looking at State.
    void CloseHandle();

    int m_handle = -1;
    int m_protocol = 0;
    int m_socketType = 3;
    TSocketState m_state = TSocketState::NoSockets;
    int m_lastError = 0;
    std::uint8_t m_eventMask = kNonBlockingEventMask;
};
