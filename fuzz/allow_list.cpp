// The agent's allow-list. One to three entries and a client address come from
// the input: an entry is taken exactly when a reference reader takes it, and
// the list allows the client exactly when a bit-by-bit reference matcher does.
#include "agent/AllowList.h"
#include "fuzz/FuzzCheck.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

// Reference form of one allow-list entry: bytes holds the address in network order (an IPv4 entry
// uses only the first four bytes, the rest stay zero), and prefix is how many leading bits a
// client must share with it.
struct Entry {
    int family = AF_INET;
    std::array<std::uint8_t, 16> bytes{};
    int prefix = 0;
};

// "address" or "address/prefix", the prefix plain decimal digits; no NUL. An
// IPv4-mapped IPv6 network of /96 or more is the IPv4 network it carries.
std::optional<Entry> ReferenceEntry(const std::string& text) {
    // inet_pton reads a C string, so a NUL inside the text would silently cut the address short;
    // the reference refuses such text outright.
    if (text.find('\0') != std::string::npos) return std::nullopt;
    const auto slash = text.find('/');
    // Without a slash, substr(0, npos) takes the whole text as the address.
    const std::string address = text.substr(0, slash);
    Entry entry;
    // IPv4 is tried before IPv6, and the prefix starts at the full length of the family so that a
    // bare address matches only itself.
    if (::inet_pton(AF_INET, address.c_str(), entry.bytes.data()) == 1) {
        entry.family = AF_INET;
        entry.prefix = 32;
    } else if (::inet_pton(AF_INET6, address.c_str(), entry.bytes.data()) == 1) {
        entry.family = AF_INET6;
        entry.prefix = 128;
    } else {
        return std::nullopt;
    }
    if (slash != std::string::npos) {
        const std::string digits = text.substr(slash + 1);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        const auto first = digits.find_first_not_of('0');
        const std::string significant = first == std::string::npos ? "0" : digits.substr(first);
        if (significant.size() > 3 || std::stoi(significant) > entry.prefix) return std::nullopt;
        entry.prefix = std::stoi(significant);
    }
    const std::array<std::uint8_t, 12> mapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (entry.family == AF_INET6 && std::equal(mapped.begin(), mapped.end(), entry.bytes.begin())) {
        if (entry.prefix < 96) return std::nullopt;
        std::array<std::uint8_t, 16> v4{};
        std::copy_n(entry.bytes.begin() + 12, 4, v4.begin());
        return Entry{AF_INET, v4, entry.prefix - 96};
    }
    return entry;
}

// Bit 0 is the most significant bit of byte 0; index 9, for example, is byte 1 masked with 0x40.
bool Bit(const std::uint8_t* bytes, int index) { return (bytes[index / 8] >> (7 - index % 8)) & 1; }

// Only the first prefix bits are compared, so a /0 entry matches every client of its family and
// none of the other.
bool ReferenceMatch(const Entry& entry, int family, const std::uint8_t* bytes) {
    if (entry.family != family) return false;
    for (int i = 0; i < entry.prefix; ++i) {
        if (Bit(entry.bytes.data(), i) != Bit(bytes, i)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // Between one and three entries are drawn from the input.
    const int count = input.ConsumeIntegralInRange(1, 3);
    AllowList list;
    std::vector<Entry> entries;
    std::string texts;
    for (int i = 0; i < count; ++i) {
        const std::string text = input.ConsumeRandomLengthString(64);
        const auto expected = ReferenceEntry(text);
        bool taken = true;
        try {
            list.Add(text);
        } catch (const std::invalid_argument&) {
            taken = false;
        }
        FUZZ_CHECK(taken == expected.has_value(),
                   "\"" + Shown(text) + "\" " + (taken ? "taken" : "refused") + " against the reference");
        // entries keeps the reference form of every text the reference accepts; it is what the
        // client is matched against.
        if (expected) entries.push_back(*expected);
        texts += " \"" + Shown(text) + "\"";
    }

    // The client: IPv4, IPv6, or IPv4 mapped into IPv6 as a dual-stack listener sees it.
    sockaddr_storage storage{};
    std::array<std::uint8_t, 16> address{};
    // ConsumeData copies fewer bytes once the input runs out, leaving the rest of the address
    // zero.
    input.ConsumeData(address.data(), address.size());
    int family = AF_INET;
    const std::uint8_t* bytes = address.data();
    switch (input.ConsumeIntegralInRange(0, 2)) {
    case 0: {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
        in4->sin_family = AF_INET;
        std::copy_n(address.begin(), 4, reinterpret_cast<std::uint8_t*>(&in4->sin_addr));
        break;
    }
    case 1: {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        std::copy_n(address.begin(), 16, reinterpret_cast<std::uint8_t*>(&in6->sin6_addr));
        // An IPv6 client whose bytes are ::ffff:a.b.c.d is expected to match as IPv4 on its last
        // four bytes.
        family = IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr) ? AF_INET : AF_INET6;
        bytes = family == AF_INET ? address.data() + 12 : address.data();
        break;
    }
    default: {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        auto* raw = reinterpret_cast<std::uint8_t*>(&in6->sin6_addr);
        // Bytes 0 to 9 of the address stay zero from storage{}, so this is ::ffff: followed by the
        // first four input bytes, which the reference keeps reading as plain IPv4.
        raw[10] = raw[11] = 0xFF;
        std::copy_n(address.begin(), 4, raw + 12);
        break;
    }
    }
    bool expected = false;
    for (const Entry& entry : entries) expected = expected || ReferenceMatch(entry, family, bytes);
    const bool allowed = list.Allows(reinterpret_cast<const sockaddr*>(&storage));
    // If inet_ntop fails, the message shows "?".
    char shown[INET6_ADDRSTRLEN] = "?";
    ::inet_ntop(family, bytes, shown, sizeof shown);
    FUZZ_CHECK(allowed == expected, std::string(shown) + (allowed ? " allowed" : " refused") + " by" + texts);
    return 0;
}
