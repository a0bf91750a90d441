#pragma once
// One request and one read over TLS on an already connected socket, for the
// HTTPS probe. The certificate is not checked: the probe asks whether the
// server answers, not whether it is trusted.
#include <string>
#include <string_view>

// Performs the handshake on fd (server name serverName when not empty) and
// sends request, each step within limitMs; then waits settleMs and returns
// whatever decrypted text has arrived by then (at most 65535 bytes). Returns an
// empty text when the handshake or the send fails or the server sent nothing.
// Leaves fd open and non-blocking; the caller closes it.
std::string TlsExchange(int fd, const std::string& serverName, std::string_view request,
                        int limitMs, int settleTenths);
