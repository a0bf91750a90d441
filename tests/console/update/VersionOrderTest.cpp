// Versions compared as versions: number by number, not as text.
#include <gtest/gtest.h>

#include "console/update/VersionOrder.h"

namespace {

// Each case gives two version strings and the expected order of the first against the second.
TEST(CompareVersions, ComparesNumberByNumber) {
    struct Case {
        const char* a;
        const char* b;
        // 1, -1 or 0 when both are versions; empty when either one is not, as with an empty
        // string, a letter, an empty part, a space, a sign or a prefix.
        std::optional<int> order;
    };
    // "2.10" against "2.9" gives 1 because 10 is above 9, though as text it would come first;
    // "2.1" equals "2.1.0", yet "2.02" is below "2.02.1".
    const Case cases[] = {
        {"1.00", "0.99", 1},  {"0.99", "1.00", -1}, {"2.03", "2.02", 1}, {"2.02", "2.02", 0},
        {"2.10", "2.9", 1},   {"2.1", "2.1.0", 0},  {"10.0", "9.9", 1},  {"2.02", "2.02.1", -1},
        {"", "1.00", std::nullopt},    {"2.x3", "2.02", std::nullopt}, {"1..0", "1.0", std::nullopt},
        {"1.0 ", "1.0", std::nullopt}, {"-1.0", "1.0", std::nullopt},  {"1.00", "v1.00", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(CompareVersions(c.a, c.b), c.order) << c.a << " against " << c.b;
}

}  // namespace
