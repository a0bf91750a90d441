/*
 * Builds the bytes of one ICMP echo request and decides, checking every length, whether a message
 * read back answers it. BuildEchoRequest writes the tag's identifier, sequence and cookie into the
 * request. ClassifyIcmpMessage checks a reply against the same tag; for an error, it looks through
 * the quoted IP header to the quoted request and its destination. IcmpOfIpv4Packet strips the IP
 * header that a raw IPv4 socket leaves in front, and the last two functions serve errors that a
 * ping socket's error queue has already matched.
 */
#include "probes/IcmpPacket.h"

#include <cstring>

namespace {

// An ICMP header is 8 bytes. With the 56-byte payload a request is 64 bytes, and the cookie fills
// the payload's first 8.
constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kPayloadSize = 56;
constexpr std::size_t kCookieSize = 8;
constexpr std::size_t kIpv6HeaderSize = 40;

constexpr std::uint8_t kV4EchoReply = 0;
constexpr std::uint8_t kV4Unreachable = 3;
constexpr std::uint8_t kV4EchoRequest = 8;
constexpr std::uint8_t kV4TimeExceeded = 11;
constexpr std::uint8_t kV4ParameterProblem = 12;
constexpr std::uint8_t kV4ProtocolIcmp = 1;

constexpr std::uint8_t kV6Unreachable = 1;
constexpr std::uint8_t kV6TimeExceeded = 3;
constexpr std::uint8_t kV6ParameterProblem = 4;
constexpr std::uint8_t kV6EchoRequest = 128;
constexpr std::uint8_t kV6EchoReply = 129;
constexpr std::uint8_t kV6NextHeaderIcmp = 58;

// Big-endian (network order) read of two bytes; every caller has first checked that at + 1 is in
// range.
std::uint16_t ReadU16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

void WriteU16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<std::uint8_t>(value & 0xff);
}

// Sums 16-bit big-endian words, folds carries back into the low 16 bits and complements: words
// 0xFFFF and 0x0002 sum to 0x10001, fold to 0x0002 and give 0xFFFD.
std::uint16_t InternetChecksum(std::span<const std::uint8_t> bytes) {
    std::uint32_t sum = 0;
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) sum += ReadU16(bytes, i);
    // An odd last byte counts as the high byte of a word padded with zero: bytes 01 02 03 sum as
    // 0x0102 + 0x0300.
    if (i < bytes.size()) sum += static_cast<std::uint32_t>(bytes[i] << 8);
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum & 0xffff);
}

std::uint8_t EchoRequestType(IcmpFamily family) {
    return family == IcmpFamily::V4 ? kV4EchoRequest : kV6EchoRequest;
}

// Whether the quoted ICMP header (at least 8 bytes) is our echo request.
bool IsOurQuotedRequest(std::span<const std::uint8_t> quoted, IcmpFamily family,
                        const IcmpEchoTag& tag, bool matchIdentifier) {
    if (quoted.size() < kHeaderSize) return false;
    if (quoted[0] != EchoRequestType(family) || quoted[1] != 0) return false;
    if (matchIdentifier && ReadU16(quoted, 4) != tag.identifier) return false;
    return ReadU16(quoted, 6) == tag.sequence;
}

// An ICMP error quotes the IP header of the offending packet and at least the
// first 8 bytes after it; the packet must be our request to our target.
bool QuotesOurRequest(std::span<const std::uint8_t> message, const IcmpEchoTag& tag,
                      const IcmpTarget& target, bool matchIdentifier) {
    if (message.size() < kHeaderSize) return false;
    const auto quoted = message.subspan(kHeaderSize);
    if (target.family == IcmpFamily::V4) {
        // The low nibble of the first byte counts 32-bit words, so 0x45 gives a 20-byte header; a
        // header with options is longer, and the quoted request starts after it.
        if (quoted.size() < 20 || (quoted[0] >> 4) != 4) return false;
        const std::size_t headerLength = static_cast<std::size_t>(quoted[0] & 0x0f) * 4;
        if (headerLength < 20 || quoted.size() < headerLength) return false;
        if (quoted[9] != kV4ProtocolIcmp) return false;
        // Bytes 16 to 19 of an IPv4 header are its destination, compared in network order as
        // in_addr holds it.
        if (std::memcmp(quoted.data() + 16, &target.v4, 4) != 0) return false;
        return IsOurQuotedRequest(quoted.subspan(headerLength), target.family, tag,
                                  matchIdentifier);
    }
    if (quoted.size() < kIpv6HeaderSize || (quoted[0] >> 4) != 6) return false;
    if (quoted[6] != kV6NextHeaderIcmp) return false;  // we send no extension headers
    // Bytes 24 to 39 of the IPv6 header are its destination address.
    if (std::memcmp(quoted.data() + 24, &target.v6, 16) != 0) return false;
    return IsOurQuotedRequest(quoted.subspan(kIpv6HeaderSize), target.family, tag,
                              matchIdentifier);
}

}  // namespace

std::vector<std::uint8_t> BuildEchoRequest(IcmpFamily family, const IcmpEchoTag& tag) {
    // Zero-filled, so the checksum field at bytes 2 and 3 is still zero when the checksum is
    // computed over the packet below.
    std::vector<std::uint8_t> packet(kHeaderSize + kPayloadSize);
    packet[0] = EchoRequestType(family);
    packet[1] = 0;
    WriteU16(packet, 4, tag.identifier);
    WriteU16(packet, 6, tag.sequence);
    std::memcpy(packet.data() + kHeaderSize, &tag.cookie, kCookieSize);
    // Bytes after the cookie carry their own index, 16 to 63.
    for (std::size_t i = kHeaderSize + kCookieSize; i < packet.size(); ++i)
        packet[i] = static_cast<std::uint8_t>(i);
    if (family == IcmpFamily::V4) WriteU16(packet, 2, InternetChecksum(packet));
    return packet;
}

std::span<const std::uint8_t> IcmpOfIpv4Packet(std::span<const std::uint8_t> packet) {
    if (packet.size() < 20 || (packet[0] >> 4) != 4) return {};
    const std::size_t headerLength = static_cast<std::size_t>(packet[0] & 0x0f) * 4;
    if (headerLength < 20 || packet.size() < headerLength) return {};
    if (packet[9] != kV4ProtocolIcmp) return {};
    return packet.subspan(headerLength);
}

IcmpAnswer AnswerForErrorType(IcmpFamily family, std::uint8_t type) {
    if (family == IcmpFamily::V4) {
        switch (type) {
            case kV4Unreachable: return IcmpAnswer::Unreachable;
            case kV4TimeExceeded: return IcmpAnswer::TimeExceeded;
            case kV4ParameterProblem: return IcmpAnswer::OtherAnswer;
            default: return IcmpAnswer::NotOurs;  // redirect, source quench: keep waiting
        }
    }
    switch (type) {
        case kV6Unreachable: return IcmpAnswer::Unreachable;
        case kV6TimeExceeded: return IcmpAnswer::TimeExceeded;
        case kV6ParameterProblem: return IcmpAnswer::OtherAnswer;
        default: return IcmpAnswer::NotOurs;
    }
}

IcmpAnswer ClassifyIcmpMessage(std::span<const std::uint8_t> message, const IcmpEchoTag& tag,
                               const IcmpTarget& target, bool matchIdentifier) {
    if (message.size() < kHeaderSize) return IcmpAnswer::NotOurs;
    const std::uint8_t type = message[0];
    const std::uint8_t echoReply = target.family == IcmpFamily::V4 ? kV4EchoReply : kV6EchoReply;
    if (type == echoReply) {
        // A reply too short to hold the cookie cannot be matched and is ignored.
        if (message.size() < kHeaderSize + kCookieSize) return IcmpAnswer::NotOurs;
        if (matchIdentifier && ReadU16(message, 4) != tag.identifier) return IcmpAnswer::NotOurs;
        if (ReadU16(message, 6) != tag.sequence) return IcmpAnswer::NotOurs;
        // The cookie was copied in memory order, not network order, so it is compared the same way
        // it was written.
        if (std::memcmp(message.data() + kHeaderSize, &tag.cookie, kCookieSize) != 0)
            return IcmpAnswer::NotOurs;
        return IcmpAnswer::EchoReply;
    }
    const IcmpAnswer answer = AnswerForErrorType(target.family, type);
    // Only the error types mapped in AnswerForErrorType can be ours, and they count only when the
    // request they quote is ours, so errors about other programs' packets are ignored.
    if (answer == IcmpAnswer::NotOurs) return answer;
    return QuotesOurRequest(message, tag, target, matchIdentifier) ? answer : IcmpAnswer::NotOurs;
}

bool QuotedEchoSequence(IcmpFamily family, std::span<const std::uint8_t> request,
                        std::uint16_t& sequence) {
    // Reads only the type and the sequence; the identifier is not checked, as the kernel chooses
    // it for a ping socket.
    if (request.size() < kHeaderSize || request[0] != EchoRequestType(family)) return false;
    sequence = ReadU16(request, 6);
    return true;
}
