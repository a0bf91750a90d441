#pragma once
// The blocking TCP client of the probes and of the console's update client.
// A caller sets Host, Port, TimeOut and ClientType = ctBlocking, calls Open,
// tests Connected, then sends and receives text and closes. Failures never
// throw: they are recorded in LastError and reported through OnError.
#include "net/TCustomMSocket.h"

#include <functional>
#include <string>
#include <string_view>

enum class TClientType { ctNonBlocking = 0, ctBlocking = 1 };

using TOnConnect = std::function<void(TCustomMSocket& Sender, TCustomMSocket& Socket)>;

class TMTCPClient : public TCustomMSocket {
public:
    // How long an unanswered connect may take before it fails with
    // WSAETIMEDOUT: the 21 s of WinSock's default, not Linux's two minutes.
    static constexpr int kConnectTimeLimitMs = 21000;

    TMTCPClient();
    ~TMTCPClient() override;

    // State is Connected.
    bool Connected() const override;
    // Open (true) or Close (false), unless Value already holds.
    void SetConnected(bool Value) override;
    // Resolves Host (a dotted IPv4 address, else an IPv4 lookup) and connects
    // to Port, blocking until connected, refused, or ConnectTimeLimit passed.
    // Does nothing unless State is Closed. Afterwards State is Connected and
    // OnConnect has fired, or State is Closed and LastError says why.
    // With ClientType ctNonBlocking it records WSAEOPNOTSUPP: that mode is not built.
    void Open() override;

    // Reads the reply of a line-oriented protocol whose lines start with a
    // three-digit code (SMTP, FTP). Returns all the text read when a line
    // "ddd<not '-'>..." of at least five characters ends with CR LF, when the
    // peer closes (the client is then closed), or when TimeOut milliseconds
    // pass without a byte. Sleeps in poll while it waits.
    std::string ReadReply();
    // Sends Command plus CR LF (nothing when Command is empty), reads the reply
    // into CmdResult, and returns ParseReplyCode(CmdResult).
    int SendCommand(std::string_view Command);
    // The number formed by the digits at the start of the text's last line,
    // blanks and control characters trimmed; -1 when there are none (or too
    // many to fit an int).
    static int ParseReplyCode(std::string_view Text);
    // Waits up to Milliseconds for the socket to turn readable (data or the
    // peer's close); true when it did. False at once when not connected.
    bool WaitForData(int Milliseconds);

    TClientType ClientType() const { return m_clientType; }
    // Takes effect only while closed.
    void SetClientType(TClientType Value);
    const std::string& CmdResult() const { return m_cmdResult; }

    std::string Host;
    int Port = 0;
    // Idle limit of ReadReply in milliseconds; nothing else reads it.
    int TimeOut = 30000;
    // For the owner's own loops; the class neither sets nor reads it.
    bool Stop = false;
    // Limit of an unanswered connect; tests shorten it.
    int ConnectTimeLimit = kConnectTimeLimitMs;

    TOnConnect OnConnect;

private:
    bool Resolve(void* address);
    int ConnectWithin(int fd, const void* address);

    TClientType m_clientType = TClientType::ctNonBlocking;
    std::string m_cmdResult;
};
