// Which ICMP messages count as the answer to our request. A raw socket hands
// every probe the ICMP traffic of the whole host, including malformed packets.
#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "probes/IcmpPacket.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The tag every case is classified against; `With` below changes one of its three fields at a time
// to build the near misses.
const IcmpEchoTag kOurs{0x1234, 0x0042, 0x1122334455667788ULL};

// Builds an IPv4 target from text; the result of inet_pton is not checked, so only the literal
// addresses below are passed in.
IcmpTarget V4(const char* address) {
    IcmpTarget target;
    target.family = IcmpFamily::V4;
    inet_pton(AF_INET, address, &target.v4);
    return target;
}

IcmpTarget V6(const char* address) {
    IcmpTarget target;
    target.family = IcmpFamily::V6;
    inet_pton(AF_INET6, address, &target.v6);
    return target;
}

// Turns our own request into its reply by changing only the type byte (0 for ICMPv4, 129 for
// ICMPv6), so identifier, sequence and cookie match the request byte for byte.
Bytes EchoReply(IcmpFamily family, IcmpEchoTag tag) {
    Bytes reply = BuildEchoRequest(family, tag);
    reply[0] = family == IcmpFamily::V4 ? 0 : 129;
    return reply;
}

// An ICMP error of the given type quoting an IP header towards quotedTarget and
// the first quotedBytes bytes of the request with the given tag.
Bytes ErrorQuoting(std::uint8_t type, const IcmpTarget& quotedTarget, IcmpEchoTag tag,
                   std::size_t quotedBytes = 64, std::uint8_t headerWords = 5, std::uint8_t protocol = 1) {
    // The error's own 8-byte ICMP header: type, code 0, a zero checksum and four unused bytes. The
    // quoted IP header follows at offset 8.
    Bytes message = {type, 0, 0, 0, 0, 0, 0, 0};
    Bytes header;
    if (quotedTarget.family == IcmpFamily::V4) {
        // IPv4: byte 0 holds version 4 in the high nibble and the header length in 32-bit words in
        // the low one, so 5 gives 20 bytes, 15 claims 60 and 2 claims 8. Byte 9 is the protocol,
        // and bytes 16 to 19 are the destination.
        header.assign(20, 0);
        header[0] = static_cast<std::uint8_t>(0x40 | headerWords);
        header[9] = protocol;
        std::memcpy(header.data() + 16, &quotedTarget.v4, 4);
    } else {
        // IPv6: a fixed 40-byte header whose byte 6 is the next header. Protocol 1 (ICMP) becomes
        // 58 (ICMPv6) and any other, such as 17 for UDP, passes as it is. The destination is at
        // bytes 24 to 39.
        header.assign(40, 0);
        header[0] = 0x60;
        header[6] = protocol == 1 ? 58 : protocol;
        std::memcpy(header.data() + 24, &quotedTarget.v6, 16);
    }
    message.insert(message.end(), header.begin(), header.end());
    const Bytes request = BuildEchoRequest(quotedTarget.family, tag);
    // Quotes the start of the request: 8 bytes reach its identifier and sequence but not the
    // cookie, and 6 stop before the sequence. quotedBytes must not exceed the request's length,
    // because the range is taken without a check.
    message.insert(message.end(), request.begin(), request.begin() + static_cast<long>(quotedBytes));
    return message;
}

// The casts wrap the 16-bit fields, so adding 1 to 0xFFFF gives 0. The cookie wraps modulo 2^64.
IcmpEchoTag With(IcmpEchoTag tag, int identifierDelta, int sequenceDelta, int cookieDelta) {
    tag.identifier = static_cast<std::uint16_t>(tag.identifier + identifierDelta);
    tag.sequence = static_cast<std::uint16_t>(tag.sequence + sequenceDelta);
    tag.cookie += static_cast<std::uint64_t>(cookieDelta);
    return tag;
}

// One table row: the bytes given to the classifier, the target the probe sent to, the socket kind,
// and the answer expected.
struct Case {
    std::string name;
    Bytes message;
    IcmpTarget target;
    bool rawSocket;  // raw sockets match the identifier, ping sockets leave that to the kernel
    IcmpAnswer expected;
};

// Each error type is checked with a full quote and with cut or altered quotes. An error quoting
// only 8 bytes still counts, since identifier and sequence are there, while a redirect never
// counts, even when it quotes our request.
TEST(IcmpPacket, OnlyAnswersToOurRequestCount) {
    const IcmpTarget target = V4("10.77.0.2");
    const IcmpTarget other = V4("10.77.0.9");
    const IcmpTarget target6 = V6("fd77::2");
    const IcmpTarget other6 = V6("fd77::9");
    // Cut to 12 bytes: the 8-byte ICMP header and only part of the cookie.
    Bytes cutReply = EchoReply(IcmpFamily::V4, kOurs);
    cutReply.resize(12);

    const std::vector<Case> cases = {
        {"our echo reply", EchoReply(IcmpFamily::V4, kOurs), target, true, IcmpAnswer::EchoReply},
        {"reply to another identifier", EchoReply(IcmpFamily::V4, With(kOurs, 1, 0, 0)), target, true, IcmpAnswer::NotOurs},
        {"ping socket: identifier chosen by the kernel", EchoReply(IcmpFamily::V4, With(kOurs, 1, 0, 0)), target, false, IcmpAnswer::EchoReply},
        {"reply to another sequence", EchoReply(IcmpFamily::V4, With(kOurs, 0, 1, 0)), target, true, IcmpAnswer::NotOurs},
        {"reply with another cookie", EchoReply(IcmpFamily::V4, With(kOurs, 0, 0, 1)), target, true, IcmpAnswer::NotOurs},
        {"reply cut before the cookie", cutReply, target, true, IcmpAnswer::NotOurs},
        {"empty message", {}, target, true, IcmpAnswer::NotOurs},
        {"unreachable quoting our request", ErrorQuoting(3, target, kOurs), target, true, IcmpAnswer::Unreachable},
        {"unreachable quoting only 8 bytes of it", ErrorQuoting(3, target, kOurs, 8), target, true, IcmpAnswer::Unreachable},
        {"unreachable quoting 6 bytes", ErrorQuoting(3, target, kOurs, 6), target, true, IcmpAnswer::NotOurs},
        {"unreachable for another target", ErrorQuoting(3, other, kOurs), target, true, IcmpAnswer::NotOurs},
        {"unreachable for another identifier", ErrorQuoting(3, target, With(kOurs, 1, 0, 0)), target, true, IcmpAnswer::NotOurs},
        {"unreachable for another sequence", ErrorQuoting(3, target, With(kOurs, 0, 1, 0)), target, true, IcmpAnswer::NotOurs},
        {"unreachable about a UDP packet", ErrorQuoting(3, target, kOurs, 64, 5, 17), target, true, IcmpAnswer::NotOurs},
        {"quoted header longer than the message", ErrorQuoting(3, target, kOurs, 8, 15), target, true, IcmpAnswer::NotOurs},
        {"quoted header length below 20", ErrorQuoting(3, target, kOurs, 64, 2), target, true, IcmpAnswer::NotOurs},
        {"time exceeded for our request", ErrorQuoting(11, target, kOurs), target, true, IcmpAnswer::TimeExceeded},
        {"parameter problem for our request", ErrorQuoting(12, target, kOurs), target, true, IcmpAnswer::OtherAnswer},
        {"redirect for our request", ErrorQuoting(5, target, kOurs), target, true, IcmpAnswer::NotOurs},
        {"IPv6 echo reply", EchoReply(IcmpFamily::V6, kOurs), target6, true, IcmpAnswer::EchoReply},
        {"IPv6 unreachable quoting our request", ErrorQuoting(1, target6, kOurs), target6, true, IcmpAnswer::Unreachable},
        {"IPv6 unreachable for another target", ErrorQuoting(1, other6, kOurs), target6, true, IcmpAnswer::NotOurs},
        {"IPv6 time exceeded for our request", ErrorQuoting(3, target6, kOurs), target6, true, IcmpAnswer::TimeExceeded},
        {"IPv6 error about a UDP packet", ErrorQuoting(1, target6, kOurs, 64, 5, 17), target6, true, IcmpAnswer::NotOurs},
    };
    // EXPECT rather than ASSERT, so one run reports every failing row by its name.
    for (const Case& c : cases) {
        EXPECT_EQ(ClassifyIcmpMessage(c.message, kOurs, c.target, c.rawSocket), c.expected) << c.name;
    }
}

// 0x45 is version 4 with a 20-byte header, and byte 9 set to 1 marks ICMP. The ICMP part handed
// back is the bytes after the header.
TEST(IcmpPacket, RawIpv4PacketsAreCheckedBeforeTheirIcmpIsRead) {
    const Bytes reply = EchoReply(IcmpFamily::V4, kOurs);
    Bytes packet(20, 0);
    packet[0] = 0x45;
    packet[9] = 1;
    packet.insert(packet.end(), reply.begin(), reply.end());
    EXPECT_EQ(IcmpOfIpv4Packet(packet).size(), reply.size());

    Bytes shortHeader = packet;
    shortHeader[0] = 0x44;  // header length 16 bytes
    EXPECT_TRUE(IcmpOfIpv4Packet(shortHeader).empty());
    Bytes longHeader = packet;
    longHeader[0] = 0x4f;  // 60 bytes of header claimed, 20 present before the ICMP part
    // The part handed back starts where the claimed header ends, so 60 bytes are skipped even
    // though the IPv4 header is only 20.
    EXPECT_EQ(IcmpOfIpv4Packet(longHeader).size(), packet.size() - 60);
    Bytes udp = packet;
    // Protocol 17 (UDP): a non-ICMP packet yields nothing.
    udp[9] = 17;
    EXPECT_TRUE(IcmpOfIpv4Packet(udp).empty());
    // 19 bytes are shorter than the smallest IPv4 header.
    EXPECT_TRUE(IcmpOfIpv4Packet(Bytes(packet.begin(), packet.begin() + 19)).empty());
}

}  // namespace
