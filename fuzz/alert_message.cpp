// The alert mail's text. Whatever the values hold, the mail is exactly the
// eight header lines, an empty line and the twelve body lines, each ended by
// CR LF with no other CR or LF anywhere, and every value is found in its line
// (line breaks inside a value turned into blanks). The sender and recipient
// are what the mail sender lets through: no CR, LF, '<', '>' or NUL.
#include "alerting/AlertMessage.h"
#include "alerting/VendorWebSite.h"
#include "fuzz/FuzzCheck.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

namespace {

std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return text;
}

std::string SoundAddress(std::string text) {
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n' || c == '<' || c == '>' || c == '\0'; });
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    AlertFields fields;
    fields.host = input.ConsumeRandomLengthString(100);
    fields.ip = input.ConsumeRandomLengthString(100);
    fields.checkType = input.ConsumeRandomLengthString(100);
    fields.message = input.ConsumeRandomLengthString(200);
    fields.errorDate = input.ConsumeRandomLengthString(40);
    const std::string from = SoundAddress(input.ConsumeRandomLengthString(100));
    const std::string to = SoundAddress(input.ConsumeRandomLengthString(100));
    fields.port = input.ConsumeIntegral<int>();
    // Any second from 1970 to 2255 (the clock counts nanoseconds in 64 bits).
    const auto now = std::chrono::system_clock::time_point(
        std::chrono::seconds(input.ConsumeIntegralInRange<std::int64_t>(0, 9'000'000'000)));

    const std::string mail = BuildAlertMessage(from, to, fields, now);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < mail.size()) {
        const auto end = mail.find("\r\n", start);
        FUZZ_CHECK(end != std::string::npos, "the mail does not end with CR LF: \"" + Shown(mail) + "\"");
        lines.push_back(mail.substr(start, end - start));
        start = end + 2;
    }
    for (const std::string& line : lines) {
        FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos, "a bare line break in \"" + Shown(line) + "\"");
    }
    const std::vector<std::string> expected = {
        "",  // the date: checked below
        "From: " + from,
        "To: " + to,
        "Subject: Orvane Alert",
        "X-Mailer: Orvane (" + std::string(kVendorWebSite) + ")",
        "MIME-Version: 1.0",
        "Content-Type: text/plain; charset=utf-8",
        "Content-Transfer-Encoding: 8bit",
        "",
        "Hello, ",
        "",
        "Host :" + OneLine(fields.host),
        "IP :" + OneLine(fields.ip),
        "CheckType :" + OneLine(fields.checkType),
        "Port :" + std::to_string(fields.port),
        "ErrorDate :" + OneLine(fields.errorDate),
        "Error Description :" + OneLine(fields.message),
        "",
        "",
        "Best regards.",
        kVendorWebSite,
    };
    FUZZ_CHECK(lines.size() == expected.size(), std::to_string(lines.size()) + " lines: \"" + Shown(mail) + "\"");
    FUZZ_CHECK(lines[0].starts_with("Date: ") && lines[0].size() > 6, "date line \"" + Shown(lines[0]) + "\"");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        FUZZ_CHECK(lines[i] == expected[i], "line " + std::to_string(i + 1) + " \"" + Shown(lines[i]) +
                                                "\", expected \"" + Shown(expected[i]) + "\"");
    }
    return 0;
}
