#pragma once
// One request and one read over TLS on an already connected socket, for the
// HTTPS probe. The certificate is not checked: the probe asks whether the
// server answers, not whether it is trusted.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

// What one exchange went through, for the probe's measurement.
struct TlsSteps {
    std::int64_t HandshakeUs = -1;  // the handshake, when it completed
    bool HandshakeFailed = false;
    std::string Failure;            // OpenSSL's reason for a failed handshake or send, when it gave one
    std::chrono::steady_clock::time_point RequestSent{};
    std::chrono::steady_clock::time_point FirstReadable{};  // default: nothing came during the settle wait
};

// Performs the handshake on fd (server name serverName when not empty) and
// sends request, each step within limitMs; then waits settleMs and returns
// whatever decrypted text has arrived by then (at most 65535 bytes). Returns an
// empty text when the handshake or the send fails or the server sent nothing.
// Leaves fd open and non-blocking; the caller closes it.
// When steps is given, it gets the handshake time and what went wrong.
std::string TlsExchange(int fd, const std::string& serverName, std::string_view request,
                        int limitMs, int settleTenths, TlsSteps* steps = nullptr);
