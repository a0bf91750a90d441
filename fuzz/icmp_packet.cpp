// The ICMP packet parser. For any packet: the ICMP message found in an IPv4
// packet is its tail after a valid header, and a message taken for an answer
// to our request carries our tag. For our own request: it checksums to zero,
// its echo reply is recognised, an error quoting it gives the error's answer,
// and the same packets with another sequence number are not ours.
#include "fuzz/FuzzCheck.h"
#include "probes/IcmpPacket.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

unsigned Word(std::span<const std::uint8_t> b, std::size_t at) { return b[at] << 8 | b[at + 1]; }

bool ChecksumsToZero(const Bytes& packet) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < packet.size(); i += 2)
        sum += packet[i] << 8 | (i + 1 < packet.size() ? packet[i + 1] : 0);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return sum == 0xFFFF;
}

// An ICMP error of `type` from a router, quoting the IP header of our request
// to `target` and the request itself.
Bytes ErrorQuoting(const Bytes& request, const IcmpTarget& target, std::uint8_t type, std::uint8_t code) {
    Bytes message = {type, code, 0, 0, 0, 0, 0, 0};
    if (target.family == IcmpFamily::V4) {
        Bytes ip(20, 0);
        ip[0] = 0x45;
        ip[8] = 1;  // ttl
        ip[9] = 1;  // ICMP
        std::memcpy(ip.data() + 16, &target.v4, 4);
        message.insert(message.end(), ip.begin(), ip.end());
    } else {
        Bytes ip(40, 0);
        ip[0] = 0x60;
        ip[6] = 58;  // ICMPv6
        ip[7] = 1;
        std::memcpy(ip.data() + 24, &target.v6, 16);
        message.insert(message.end(), ip.begin(), ip.end());
    }
    message.insert(message.end(), request.begin(), request.end());
    return message;
}

void CheckAnswerCarriesTag(std::span<const std::uint8_t> message, const IcmpEchoTag& tag, const IcmpTarget& target,
                           bool matchIdentifier, IcmpAnswer answer) {
    if (answer == IcmpAnswer::NotOurs) return;
    FUZZ_CHECK(message.size() >= 8, "a message of " + std::to_string(message.size()) + " bytes was taken");
    if (answer == IcmpAnswer::EchoReply) {
        FUZZ_CHECK(message[0] == (target.family == IcmpFamily::V4 ? 0 : 129), "echo reply of another type");
        FUZZ_CHECK(Word(message, 6) == tag.sequence, "echo reply with another sequence");
        FUZZ_CHECK(!matchIdentifier || Word(message, 4) == tag.identifier, "echo reply with another identifier");
        FUZZ_CHECK(message.size() >= 16 && std::memcmp(message.data() + 8, &tag.cookie, 8) == 0,
                   "echo reply without our cookie");
        return;
    }
    FUZZ_CHECK(AnswerForErrorType(target.family, message[0]) == answer, "answer of another type");
    // The quoted request holds our sequence number at its end's known place.
    const std::size_t quotedIp = target.family == IcmpFamily::V4 ? static_cast<std::size_t>(message[8] & 0x0F) * 4 : 40;
    FUZZ_CHECK(message.size() >= 8 + quotedIp + 8, "an error too short to quote our request was taken");
    FUZZ_CHECK(Word(message, 8 + quotedIp + 6) == tag.sequence, "an error quoting another sequence was taken");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    IcmpEchoTag tag;
    tag.identifier = input.ConsumeIntegral<std::uint16_t>();
    tag.sequence = input.ConsumeIntegral<std::uint16_t>();
    tag.cookie = input.ConsumeIntegral<std::uint64_t>();
    IcmpTarget target;
    target.family = input.ConsumeBool() ? IcmpFamily::V4 : IcmpFamily::V6;
    input.ConsumeData(&target.v4, sizeof target.v4);
    input.ConsumeData(&target.v6, sizeof target.v6);
    const bool matchIdentifier = input.ConsumeBool();
    const std::uint8_t errorType = input.ConsumeIntegral<std::uint8_t>();
    const std::string rest = input.ConsumeRemainingBytesAsString();
    const std::span<const std::uint8_t> packet(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size());

    // Whatever arrived.
    const auto icmp = IcmpOfIpv4Packet(packet);
    if (!icmp.empty()) {
        FUZZ_CHECK(icmp.data() + icmp.size() == packet.data() + packet.size() && icmp.data() >= packet.data() + 20,
                   "the ICMP message is not the tail after the IP header");
        FUZZ_CHECK(packet[0] >> 4 == 4 && packet[9] == 1, "not an IPv4 packet carrying ICMP");
        FUZZ_CHECK(icmp.data() == packet.data() + (packet[0] & 0x0F) * 4, "the header length was not used");
    }
    CheckAnswerCarriesTag(packet, tag, target, matchIdentifier,
                          ClassifyIcmpMessage(packet, tag, target, matchIdentifier));
    std::uint16_t sequence = 0;
    if (QuotedEchoSequence(target.family, packet, sequence)) FUZZ_CHECK(sequence == Word(packet, 6), "quoted sequence");

    // Our own request and what comes back for it.
    const Bytes request = BuildEchoRequest(target.family, tag);
    if (target.family == IcmpFamily::V4) FUZZ_CHECK(ChecksumsToZero(request), "request checksum");
    FUZZ_CHECK(QuotedEchoSequence(target.family, request, sequence) && sequence == tag.sequence, "own request");
    Bytes reply = request;
    reply[0] = target.family == IcmpFamily::V4 ? 0 : 129;
    FUZZ_CHECK(ClassifyIcmpMessage(reply, tag, target, matchIdentifier) == IcmpAnswer::EchoReply, "echo reply missed");
    IcmpEchoTag other = tag;
    other.sequence = static_cast<std::uint16_t>(tag.sequence + 1);
    FUZZ_CHECK(ClassifyIcmpMessage(reply, other, target, matchIdentifier) == IcmpAnswer::NotOurs, "reply for another");

    if (errorType == reply[0]) return 0;  // that type is an echo reply, not an error
    const Bytes error = ErrorQuoting(request, target, errorType, 0);
    const IcmpAnswer expected = AnswerForErrorType(target.family, errorType);
    FUZZ_CHECK(ClassifyIcmpMessage(error, tag, target, matchIdentifier) == expected,
               "error of type " + std::to_string(errorType) + " quoting our request");
    FUZZ_CHECK(ClassifyIcmpMessage(error, other, target, matchIdentifier) == IcmpAnswer::NotOurs, "error for another");
    return 0;
}
