// Reply codes and ReadReply of the TCP client. ParseReplyCode gives what a
// reference reading of the last line gives. ReadReply, fed the input over a
// real socket that the peer then closes, returns exactly the input up to the
// first complete reply (the client staying connected), or all of it when no
// reply completes (the client closed by the peer's close).
#include "fuzz/FuzzCheck.h"
#include "net/MSockets.h"

#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <vector>

namespace {

// The lines of a text broken at CR LF, CR or LF; a break at the very end
// closes the last line instead of opening an empty one.
std::vector<std::string> Lines(std::string_view text) {
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            lines.back() += c;
            continue;
        }
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        if (i + 1 < text.size()) lines.emplace_back();
    }
    return lines;
}

int ReferenceReplyCode(std::string_view text) {
    const std::string last = Lines(text).back();
    std::size_t i = 0;
    while (i < last.size() && static_cast<unsigned char>(last[i]) <= ' ') ++i;
    if (i == last.size() || last[i] < '0' || last[i] > '9') return -1;
    long long value = 0;
    for (; i < last.size() && last[i] >= '0' && last[i] <= '9'; ++i) {
        value = value * 10 + (last[i] - '0');
        if (value > INT_MAX) return -1;
    }
    return static_cast<int>(value);
}

bool Digit(char c) { return c >= '0' && c <= '9'; }

// Where ReadReply must stop: after the first byte that ends with CR LF a text
// whose last line is "ddd" plus at least two characters, the fourth not '-'.
std::size_t ReferenceReplyEnd(std::string_view input) {
    for (std::size_t n = 3; n <= input.size(); ++n) {
        const std::string_view reply = input.substr(0, n);
        if (!reply.ends_with("\r\n")) continue;
        const std::string last = Lines(reply).back();
        if (last.size() >= 5 && Digit(last[0]) && Digit(last[1]) && Digit(last[2]) && last[3] != '-') return n;
    }
    return std::string_view::npos;
}

// A client that talks over a socket the harness made.
class AdoptingClient : public TMTCPClient {
public:
    void Adopt(int fd) {
        m_handle = fd;
        m_state = TSocketState::Connected;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = AsText(data, size);
    const int code = TMTCPClient::ParseReplyCode(text);
    FUZZ_CHECK(code == ReferenceReplyCode(text),
               "\"" + Shown(text) + "\" gave " + std::to_string(code) + ", expected " +
                   std::to_string(ReferenceReplyCode(text)));

    if (size > 4096) return -1;  // stays within one socket buffer
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
    const ssize_t sent = ::send(pair[1], data, size, MSG_NOSIGNAL);
    FUZZ_CHECK(sent == static_cast<ssize_t>(size), "socketpair send");
    ::shutdown(pair[1], SHUT_WR);
    std::string reply;
    bool connected = false;
    {
        AdoptingClient client;
        client.SetClientType(TClientType::ctBlocking);
        client.TimeOut = 10000;  // never reached: the peer has closed
        client.Adopt(pair[0]);
        reply = client.ReadReply();
        connected = client.Connected();
    }
    ::close(pair[1]);
    const std::size_t end = ReferenceReplyEnd(text);
    const std::string_view expected = end == std::string_view::npos ? text : text.substr(0, end);
    FUZZ_CHECK(reply == expected, "ReadReply gave \"" + Shown(reply) + "\", expected \"" + Shown(expected) + "\"");
    FUZZ_CHECK(connected == (end != std::string_view::npos), "connected after ReadReply: " + std::to_string(connected));
    return 0;
}
