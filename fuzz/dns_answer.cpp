// The DNS probe's walk over an answer. The input's first two bytes are the
// query id, the rest the message: the probe accepts it exactly when a
// reference walker does. A reply generated from the input is accepted, and
// every shorter piece of it refused.
#include "fuzz/FuzzCheck.h"
#include "probes/ProbeProtocols.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <optional>

namespace {

unsigned Byte(std::string_view m, std::size_t at) { return static_cast<unsigned char>(m[at]); }
unsigned Word(std::string_view m, std::size_t at) { return Byte(m, at) << 8 | Byte(m, at + 1); }

// The offset after a name at `at`: labels of up to 63 bytes ended by the root
// label or a two-byte pointer, at most 127 labels before that end.
std::optional<std::size_t> NameEnd(std::string_view m, std::size_t at) {
    for (int labels = 0;; ++labels) {
        if (at >= m.size()) return std::nullopt;
        const unsigned length = Byte(m, at);
        if (length == 0) return labels <= 127 ? std::optional(at + 1) : std::nullopt;
        if (length >= 0xC0) return labels <= 127 && at + 2 <= m.size() ? std::optional(at + 2) : std::nullopt;
        if (length > 63 || labels == 127) return std::nullopt;
        at += 1 + length;
    }
}

bool ReferenceWellFormed(std::string_view m, unsigned id) {
    if (m.size() < 12 || Word(m, 0) != id) return false;
    const bool response = (Byte(m, 2) & 0x80) != 0;
    const unsigned opcode = (Byte(m, 2) >> 3) & 0x0F;
    if (!response || opcode != 0) return false;
    std::size_t at = 12;
    for (unsigned q = 0; q < Word(m, 4); ++q) {
        const auto end = NameEnd(m, at);
        if (!end || *end + 4 > m.size()) return false;
        at = *end + 4;
    }
    const unsigned records = Word(m, 6) + Word(m, 8) + Word(m, 10);
    for (unsigned r = 0; r < records; ++r) {
        const auto end = NameEnd(m, at);
        if (!end || *end + 10 > m.size()) return false;
        at = *end + 10 + Word(m, *end + 8);
        if (at > m.size()) return false;
    }
    return true;
}

void Put16(std::string& m, unsigned value) {
    m += static_cast<char>(value >> 8);
    m += static_cast<char>(value & 0xFF);
}

void PutName(std::string& m, FuzzedDataProvider& input) {
    const int labels = input.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < labels; ++i) {
        const std::string label = input.ConsumeRandomLengthString(63);
        if (label.empty()) continue;  // an empty label is the root: it would end the name
        m += static_cast<char>(label.size());
        m += label;
    }
    if (input.ConsumeBool()) {
        Put16(m, 0xC000 | input.ConsumeIntegralInRange(0, 0x3FFF));
    } else {
        m += '\0';
    }
}

// A response with the given id, its sections filled from the input.
std::string GeneratedReply(FuzzedDataProvider& input, unsigned id) {
    std::string m;
    Put16(m, id);
    m += static_cast<char>(0x80 | (input.ConsumeIntegral<std::uint8_t>() & 0x87));  // QR, opcode 0
    m += static_cast<char>(input.ConsumeIntegral<std::uint8_t>());
    const unsigned counts[4] = {input.ConsumeIntegralInRange(0u, 3u), input.ConsumeIntegralInRange(0u, 3u),
                                input.ConsumeIntegralInRange(0u, 3u), input.ConsumeIntegralInRange(0u, 3u)};
    for (const unsigned count : counts) Put16(m, count);
    for (unsigned q = 0; q < counts[0]; ++q) {
        PutName(m, input);
        Put16(m, 2);
        Put16(m, 1);
    }
    for (unsigned r = 0; r < counts[1] + counts[2] + counts[3]; ++r) {
        PutName(m, input);
        Put16(m, 2);
        Put16(m, 1);
        Put16(m, 0);
        Put16(m, 3600);
        const std::string rdata = input.ConsumeRandomLengthString(300);
        Put16(m, static_cast<unsigned>(rdata.size()));
        m += rdata;
    }
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const unsigned id = data[0] << 8 | data[1];
    const std::string_view message = AsText(data + 2, size - 2);
    const bool accepted = DnsReplyWellFormed(message, static_cast<std::uint16_t>(id));
    FUZZ_CHECK(accepted == ReferenceWellFormed(message, id),
               std::string(accepted ? "accepted" : "refused") + " \"" + Shown(message) + "\"");

    FuzzedDataProvider input(data, size);
    const auto replyId = input.ConsumeIntegral<std::uint16_t>();
    const std::string reply = GeneratedReply(input, replyId);
    FUZZ_CHECK(DnsReplyWellFormed(reply, replyId), "generated reply refused: \"" + Shown(reply) + "\"");
    FUZZ_CHECK(!DnsReplyWellFormed(reply, static_cast<std::uint16_t>(replyId + 1)), "reply accepted for another id");
    for (std::size_t cut = 0; cut < reply.size(); ++cut) {
        FUZZ_CHECK(!DnsReplyWellFormed(std::string_view(reply).substr(0, cut), replyId),
                   "reply cut to " + std::to_string(cut) + " bytes accepted: \"" + Shown(reply) + "\"");
    }
    return 0;
}
