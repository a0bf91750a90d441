/*
 * Keeps a list of IPv4 and IPv6 networks and matches peer addresses against it. Add parses
 * "address[/bits]" with inet_pton, uses the full address length when no prefix is given, and
 * stores IPv4-mapped IPv6 networks as IPv4. Allows converts a mapped peer address the same way, so
 * both sides are compared in one family. Matches compares the whole prefix bytes, then the
 * remaining bits under a mask.
 */
#include "agent/AllowList.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>
#include <cstring>
#include <stdexcept>

namespace {

// Decimal digits only: from_chars alone would also take "-0" as 0.
int ParsePrefix(std::string_view text, int maxBits)
{
    // maxBits is 32 or 128, depending on the address family. "/24" is accepted, while "/+8" and
    // "/" are refused by the leading-digit check.
    int value = -1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || text.front() < '0' || text.front() > '9' || ec != std::errc() ||
        end != text.data() + text.size() || value > maxBits) {
        throw std::invalid_argument("bad network prefix length: " + std::string(text));
    }
    return value;
}

constexpr int kMappedPrefixBits = 96; // ::ffff:0:0/96 holds the IPv4-mapped addresses

} // namespace

void AllowList::Add(std::string_view text)
{
    // c_str() would cut the text at a NUL byte, so an entry with a NUL inside would silently
    // become a shorter address.
    if (text.find('\0') != std::string_view::npos) {
        throw std::invalid_argument("not an IP address or network: the text holds a NUL byte");
    }
    const auto slash = text.find('/');
    // With no slash, substr takes the whole text.
    const std::string address(text.substr(0, slash));
    Network net;
    // IPv4 is tried first. For AF_INET, inet_pton fills only the first 4 of the 16 bytes.
    if (inet_pton(AF_INET, address.c_str(), net.bytes.data()) == 1) {
        net.family = AF_INET;
        net.prefix = 32;
    } else if (inet_pton(AF_INET6, address.c_str(), net.bytes.data()) == 1) {
        net.family = AF_INET6;
        net.prefix = 128;
    } else {
        throw std::invalid_argument("not an IP address or network: " + std::string(text));
    }
    if (slash != std::string_view::npos) {
        net.prefix = ParsePrefix(text.substr(slash + 1), net.prefix);
    }
    // Peers with IPv4-mapped addresses are matched as IPv4, so a mapped entry
    // is kept as the IPv4 network it names; otherwise it could never match.
    const auto* in6 = reinterpret_cast<const in6_addr*>(net.bytes.data());
    if (net.family == AF_INET6 && IN6_IS_ADDR_V4MAPPED(in6)) {
        if (net.prefix < kMappedPrefixBits) {
            throw std::invalid_argument("an IPv4-mapped network needs a prefix of 96 or more; write the IPv4 network "
                                        "instead of " + std::string(text));
        }
        std::array<std::uint8_t, 16> v4{};
        std::memcpy(v4.data(), net.bytes.data() + 12, 4);
        net.bytes = v4;
        net.family = AF_INET;
        net.prefix -= kMappedPrefixBits;
    }
    m_networks.push_back(net);
}

bool AllowList::Matches(const Network& net, int family, const std::uint8_t* bytes)
{
    if (net.family != family) {
        return false;
    }
    const int whole = net.prefix / 8;
    if (std::memcmp(net.bytes.data(), bytes, static_cast<std::size_t>(whole)) != 0) {
        return false;
    }
    const int rest = net.prefix % 8;
    if (rest == 0) {
        return true;
    }
    // With rest 4, 0xFF << 4 is 0xFF0, and the cast keeps 0xF0.
    const auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
    return (net.bytes[static_cast<std::size_t>(whole)] & mask) == (bytes[whole] & mask);
}

bool AllowList::Allows(const sockaddr* address) const
{
    int family = address->sa_family;
    const std::uint8_t* bytes = nullptr;
    if (family == AF_INET) {
        bytes = reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
    } else if (family == AF_INET6) {
        const auto* in6 = &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        bytes = reinterpret_cast<const std::uint8_t*>(in6);
        if (IN6_IS_ADDR_V4MAPPED(in6)) {
            family = AF_INET;
            // The last 4 of the 16 bytes hold the IPv4 address of a mapped peer.
            bytes += 12;
        }
    } else {
        // Any other family, such as a Unix socket, is never allowed.
        return false;
    }
    for (const Network& net : m_networks) {
        if (Matches(net, family, bytes)) {
            return true;
        }
    }
    return false;
}

AllowList AllowList::LoopbackOnly()
{
    AllowList list;
    // Covers all of 127/8 and the single IPv6 loopback address, ::1.
    list.Add("127.0.0.0/8");
    list.Add("::1");
    return list;
}
