/*
 * Table-driven checks of the SMTP server setting parser. They cover which strings it accepts, the
 * host and port it yields (port 25 when none is given) and the smtp URL built from them, which
 * brackets IPv6 hosts. A last test checks the local-time text of an error date under a fixed time
 * zone.
 */
#include <gtest/gtest.h>

#include "store/ErrorDate.h"
#include "alerting/SmtpServerAddress.h"

namespace {

TEST(SmtpServerAddress, HostWithOptionalPort) {
    struct Case {
        const char* setting;
        bool valid;
        const char* host;
        int port;
        const char* url;
    };
    // Invalid rows leave host, port and url unused. They cover an empty setting, a port that is
    // empty, zero, out of range or not a number, text after a bracketed host, a space, a user part
    // and a path.
    const Case cases[] = {
        {"mail.example.test", true, "mail.example.test", 25, "smtp://mail.example.test:25"},
        {"mail.example.test:2525", true, "mail.example.test", 2525, "smtp://mail.example.test:2525"},
        {"10.0.0.5:587", true, "10.0.0.5", 587, "smtp://10.0.0.5:587"},
        {"[::1]:2525", true, "::1", 2525, "smtp://[::1]:2525"},
        {"[::1]", true, "::1", 25, "smtp://[::1]:25"},
        {"fd00::5", true, "fd00::5", 25, "smtp://[fd00::5]:25"},
        {"", false, "", 0, ""},
        {"mail.example.test:", false, "", 0, ""},
        {"mail.example.test:0", false, "", 0, ""},
        {"mail.example.test:65536", false, "", 0, ""},
        {"mail.example.test:25x", false, "", 0, ""},
        {"[::1]x", false, "", 0, ""},
        {"mail example", false, "", 0, ""},
        {"user@mail.example.test", false, "", 0, ""},
        {"mail.example.test/path", false, "", 0, ""},
    };
    for (const Case& c : cases) {
        // Adds the setting under test to any assertion message from this iteration.
        SCOPED_TRACE(c.setting);
        const auto parsed = ParseSmtpServer(c.setting);
        // ASSERT ends the test on a mismatch, so the dereferences below only run on a parsed
        // value.
        ASSERT_EQ(parsed.has_value(), c.valid);
        if (!c.valid) continue;
        EXPECT_EQ(parsed->host, c.host);
        EXPECT_EQ(parsed->port, c.port);
        EXPECT_EQ(SmtpUrl(*parsed), c.url);
    }
}

// Sets TZ for the whole process, so later tests in the same binary see this zone unless they set
// their own.
TEST(ErrorDateText, LocalTimeAsYearMonthDayAndTime) {
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    // 2026-01-02 03:04:05 UTC is 04:04:05 in Berlin (winter), 2026-07-09 22:30:00 UTC is 00:30 the next day.
    EXPECT_EQ(ErrorDateText(std::chrono::system_clock::from_time_t(1767323045)), "2026-01-02 04:04:05");
    EXPECT_EQ(ErrorDateText(std::chrono::system_clock::from_time_t(1783636200)), "2026-07-10 00:30:00");
}

}  // namespace
