#include "probes/ProbeProtocols.h"

namespace {

constexpr std::array<unsigned char, 90> MakeOracleVersionRequest() {
    std::array<unsigned char, 90> p{};
    constexpr unsigned char header[28] = {
        0x00, 0x5A,  // packet length 90
        0x00, 0x00,  // packet checksum
        0x01,        // type: connect
        0x00,        // reserved
        0x00, 0x00,  // header checksum
        0x01, 0x36,  // version 310
        0x01, 0x2C,  // lowest compatible version 300
        0x00, 0x00,  // service options
        0x08, 0x00,  // SDU size 2048
        0x7F, 0xFF,  // maximum transmission data unit 32767
        0x7F, 0x08,  // protocol characteristics
        0x00, 0x00,  // line turnaround
        0x00, 0x01,  // the value 1 in the sender's byte order
        0x00, 0x20,  // connect data length 32
        0x00, 0x3A,  // connect data offset 58
    };
    for (int i = 0; i < 28; ++i) p[i] = header[i];
    // Bytes 28..57: receivable data size, connect flags and trace fields.
    p[44] = 0x34;
    p[45] = 0xE6;
    p[49] = 0x01;
    constexpr char data[] = "(CONNECT_DATA=(COMMAND=VERSION))";
    for (int i = 0; i < 32; ++i) p[58 + i] = static_cast<unsigned char>(data[i]);
    return p;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::uint16_t Read16(std::string_view s, size_t at) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(s[at]) << 8) |
                                      static_cast<unsigned char>(s[at + 1]));
}

// Skips a domain name at pos; false when it runs past the end or is malformed.
bool SkipName(std::string_view m, size_t& pos) {
    for (int labels = 0; labels < 128; ++labels) {
        if (pos >= m.size()) return false;
        const auto len = static_cast<unsigned char>(m[pos]);
        if (len == 0) {
            pos += 1;
            return true;
        }
        if ((len & 0xC0) == 0xC0) {  // compression pointer ends the name
            if (pos + 2 > m.size()) return false;
            pos += 2;
            return true;
        }
        if ((len & 0xC0) != 0) return false;
        pos += 1 + len;
    }
    return false;
}

}  // namespace

const std::array<unsigned char, 90> kOracleVersionRequest = MakeOracleVersionRequest();

int HttpResultFromReply(std::string_view text) {
    if (text.empty()) return 1;
    if (text.size() < 12 || !IsDigit(text[9]) || !IsDigit(text[10]) || !IsDigit(text[11])) return 1;
    const char first = text[9];
    if (first == '2' || first == '3' || first == '4') return 200;
    const int status = (text[9] - '0') * 100 + (text[10] - '0') * 10 + (text[11] - '0');
    if (status >= 500 && status <= 505) return status;
    return 0;
}

int SshResultFromGreeting(std::string_view text) {
    return text.find("SSH") != std::string_view::npos ? 0 : 1;
}

int FtpResultFromGreeting(std::string_view text) {
    if (text.empty()) return 1;
    return text.starts_with("220") ? 220 : 0;
}

int OracleResultFromAnswer(std::string_view text) {
    return text.find("TNSL") != std::string_view::npos ? 0 : 1;
}

std::string BuildDnsQuery(std::uint16_t id) {
    const unsigned char message[] = {
        static_cast<unsigned char>(id >> 8), static_cast<unsigned char>(id & 0xFF),
        0x00, 0x00,  // standard query, recursion not desired
        0x00, 0x01,  // one question
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00,        // the root
        0x00, 0x02,  // NS
        0x00, 0x01,  // IN
    };
    std::string framed;
    framed += static_cast<char>(0);
    framed += static_cast<char>(sizeof message);
    framed.append(reinterpret_cast<const char*>(message), sizeof message);
    return framed;
}

bool DnsReplyWellFormed(std::string_view m, std::uint16_t id) {
    if (m.size() < 12 || Read16(m, 0) != id) return false;
    const auto flags = static_cast<unsigned char>(m[2]);
    if ((flags & 0x80) == 0 || ((flags >> 3) & 0x0F) != 0) return false;  // a response to a query
    size_t pos = 12;
    for (int q = Read16(m, 4); q > 0; --q) {
        if (!SkipName(m, pos) || pos + 4 > m.size()) return false;
        pos += 4;
    }
    const int records = Read16(m, 6) + Read16(m, 8) + Read16(m, 10);
    for (int r = 0; r < records; ++r) {
        if (!SkipName(m, pos) || pos + 10 > m.size()) return false;
        const size_t dataLength = Read16(m, pos + 8);
        pos += 10 + dataLength;
        if (pos > m.size()) return false;
    }
    return true;
}

bool SmtpHelpReplyHealthy(int code) {
    switch (code) {
    case 211:
    case 214:
    case 250:
    case 500:
    case 502:
    case 504:
        return true;
    default:
        return false;
    }
}
