/*
 * Splits each version into its dot-separated numbers, then compares the two lists position by
 * position, with the shorter list padded with zeros. The comparison fails as a whole when either
 * side does not parse, so a caller never gets an ordering of a malformed version.
 */
#include "console/update/VersionOrder.h"

#include <cstdint>
#include <vector>

namespace {

// The numbers of a version, or nothing when it is not one.
std::optional<std::vector<std::uint64_t>> NumbersOf(std::string_view text) {
    std::vector<std::uint64_t> numbers;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        const std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        // An empty part rejects "", ".5", "1..2" and "2.". The limit of 18 digits keeps number *
        // 10 + digit within 64 bits, since 10^18 - 1 fits.
        if (part.empty() || part.size() > 18) return std::nullopt;
        std::uint64_t number = 0;
        for (const char c : part) {
            if (c < '0' || c > '9') return std::nullopt;
            number = number * 10 + static_cast<std::uint64_t>(c - '0');
        }
        numbers.push_back(number);
        if (dot == std::string_view::npos) return numbers;
        start = dot + 1;
    }
}

}  // namespace

std::optional<int> CompareVersions(std::string_view a, std::string_view b) {
    const auto left = NumbersOf(a);
    const auto right = NumbersOf(b);
    if (!left || !right) return std::nullopt;
    // Padding makes "2.1" against "2.1.0" compare {2,1,0} with {2,1,0} and return 0.
    const std::size_t count = std::max(left->size(), right->size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t x = i < left->size() ? (*left)[i] : 0;
        const std::uint64_t y = i < right->size() ? (*right)[i] : 0;
        // With "2.10" against "2.9", the second numbers give 10 > 9, so the result is 1.
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}
