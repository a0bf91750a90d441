// The failure time as stored: local time, the time part always written.
#include "store/ErrorDate.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

std::chrono::system_clock::time_point LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

TEST(ErrorDate, MidnightKeepsItsTimePartAndSortsBetweenTheDays) {
    const std::string before = ErrorDateText(LocalTime(2026, 12, 31, 23, 59, 59));
    const std::string midnight = ErrorDateText(LocalTime(2027, 1, 1, 0, 0, 0));
    const std::string after = ErrorDateText(LocalTime(2027, 1, 1, 0, 0, 1));
    EXPECT_EQ(before, "2026-12-31 23:59:59");
    EXPECT_EQ(midnight, "2027-01-01 00:00:00");
    EXPECT_EQ(after, "2027-01-01 00:00:01");
    EXPECT_LT(before, midnight);
    EXPECT_LT(midnight, after);
    // A fraction of a second past midnight is still that second.
    EXPECT_EQ(ErrorDateText(LocalTime(2027, 1, 1, 0, 0, 0) + std::chrono::milliseconds(999)), midnight);
}

}  // namespace
