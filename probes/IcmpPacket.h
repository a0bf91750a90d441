#pragma once
// Building one ICMP echo request and deciding whether an ICMP message that came
// back answers it. Pure functions over bytes: every length is checked, since
// the bytes come from the network.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <netinet/in.h>

// What makes one echo request ours: the identifier and sequence number of the
// header, and a random cookie in the payload that echo replies carry back.
struct IcmpEchoTag {
    std::uint16_t identifier = 0;
    std::uint16_t sequence = 0;
    std::uint64_t cookie = 0;
};

enum class IcmpFamily { V4, V6 };

// What an ICMP message says about our request.
enum class IcmpAnswer {
    NotOurs,           // for another request, another program, or malformed
    EchoReply,
    TimeExceeded,
    OtherAnswer,       // parameter problem: the request reached someone who answered
    Unreachable,
};

// The whole echo request: 8 header bytes and 56 payload bytes starting with
// the cookie. The IPv4 checksum is filled in; for IPv6 the kernel computes it.
std::vector<std::uint8_t> BuildEchoRequest(IcmpFamily family, const IcmpEchoTag& tag);

// The ICMP message inside an IPv4 packet as a raw IPv4 socket delivers it;
// empty when the packet is not a well-formed IPv4 packet carrying ICMP.
std::span<const std::uint8_t> IcmpOfIpv4Packet(std::span<const std::uint8_t> packet);

// The target as the address family of the messages.
struct IcmpTarget {
    IcmpFamily family = IcmpFamily::V4;
    in_addr v4{};
    in6_addr v6{};
};

// Classifies one ICMP message (without IP header). matchIdentifier is false for
// ping sockets, whose identifier the kernel chooses and already matches.
IcmpAnswer ClassifyIcmpMessage(std::span<const std::uint8_t> message, const IcmpEchoTag& tag,
                               const IcmpTarget& target, bool matchIdentifier);

// The answer that an ICMP error of the given type means, for errors that a ping
// socket reports through its error queue (already matched to the socket).
IcmpAnswer AnswerForErrorType(IcmpFamily family, std::uint8_t type);

// The sequence number of an echo request we sent, as quoted back to a ping
// socket's error queue; false when the bytes are not such a request.
bool QuotedEchoSequence(IcmpFamily family, std::span<const std::uint8_t> request,
                        std::uint16_t& sequence);
