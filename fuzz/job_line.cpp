// The service's job line. Any line parses as a reference reading of it does;
// parse, build, parse gives the same record; a record built from the input
// comes back whole through build and parse.
#include "fuzz/FuzzCheck.h"
#include "store/JobLine.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <climits>
#include <vector>

namespace {

// Number of fields in a job line, in the order that Values lists them.
constexpr std::size_t kFields = 14;

// The fields of a line, read independently of the parser: "\x" stands for x,
// an unescaped "##" separates fields until there are fourteen.
std::array<std::string, kFields> ReferenceFields(std::string_view line) {
    // A backslash escape is read before "##" is looked for, so "a\##b##c" gives "a##b" and "c"; a
    // backslash at the very end is kept as itself, and once the fourteenth field is reached "##"
    // stays literal text.
    std::array<std::string, kFields> fields;
    std::size_t field = 0;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            fields[field] += line[i + 1];
            i += 2;
        } else if (line.substr(i, 2) == "##" && field + 1 < kFields) {
            ++field;
            i += 2;
        } else {
            fields[field] += line[i];
            ++i;
        }
    }
    return fields;
}

// A decimal number with an optional sign that fits 32 bits; anything else is 0.
std::int32_t ReferenceInteger(const std::string& text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // An empty text or a sign with no digits reads as 0.
    if (i == text.size()) return 0;
    long long magnitude = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return 0;
        magnitude = magnitude * 10 + (text[i] - '0');
        // Stopping at 2^31 keeps the long long from overflowing and still lets "-2147483648"
        // through; "2147483648" also passes here but is then above INT32_MAX and reads as 0.
        if (magnitude > 1LL << 31) return 0;
    }
    const long long value = negative ? -magnitude : magnitude;
    return value > INT32_MAX ? 0 : static_cast<std::int32_t>(value);
}

// Integers are turned into decimal text, so every field is compared as a string in line order.
std::vector<std::string> Values(const TJobsInfo& j) {
    return {std::to_string(j.ActiveCheck), j.Host,        j.IP,          std::to_string(j.TimeOut),
            std::to_string(j.SendEmail),   j.SendEmailTo, std::to_string(j.RunExternal), j.RunPath,
            std::to_string(j.UserPlugin),  j.PluginName,  j.CheckType,   std::to_string(j.CheckPort),
            j.CheckSend,                   j.CheckReceived};
}

void CheckSame(const TJobsInfo& expected, const TJobsInfo& actual, std::string_view what) {
    const auto a = Values(expected);
    const auto b = Values(actual);
    for (std::size_t i = 0; i < a.size(); ++i) {
        FUZZ_CHECK(a[i] == b[i], std::string(what) + ": field " + std::to_string(i + 1) + " \"" + Shown(a[i]) +
                                      "\" came back as \"" + Shown(b[i]) + "\"");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line = AsText(data, size);

    TJobsInfo parsed;
    ParseJobLine(line, parsed);
    const auto fields = ReferenceFields(line);
    const auto values = Values(parsed);
    for (std::size_t i = 0; i < kFields; ++i) {
        // These are the positions of ActiveCheck, TimeOut, SendEmail, RunExternal, UserPlugin and
        // CheckPort in Values.
        const bool integer = i == 0 || i == 3 || i == 4 || i == 6 || i == 8 || i == 11;
        const std::string expected = integer ? std::to_string(ReferenceInteger(fields[i])) : fields[i];
        FUZZ_CHECK(values[i] == expected, "field " + std::to_string(i + 1) + " \"" + Shown(fields[i]) + "\" read as \"" +
                                              Shown(values[i]) + "\", expected \"" + Shown(expected) + "\"");
    }

    TJobsInfo again;
    // Rebuilding the parsed record must escape whatever it holds, so that the second parse gives
    // back the same fields.
    ParseJobLine(BuildJobLine(parsed), again);
    CheckSame(parsed, again, "parse, build, parse");

    FuzzedDataProvider input(data, size);
    TJobsInfo job;
    // Fresh strings can hold "##" and backslashes, so this round trip needs BuildJobLine to escape
    // them; once the input is used up, strings come back empty and integers 0.
    job.Host = input.ConsumeRandomLengthString();
    job.IP = input.ConsumeRandomLengthString();
    job.SendEmailTo = input.ConsumeRandomLengthString();
    job.RunPath = input.ConsumeRandomLengthString();
    job.PluginName = input.ConsumeRandomLengthString();
    job.CheckType = input.ConsumeRandomLengthString();
    job.CheckSend = input.ConsumeRandomLengthString();
    job.CheckReceived = input.ConsumeRandomLengthString();
    job.ActiveCheck = input.ConsumeIntegral<std::int32_t>();
    job.TimeOut = input.ConsumeIntegral<std::int32_t>();
    job.SendEmail = input.ConsumeIntegral<std::int32_t>();
    job.RunExternal = input.ConsumeIntegral<std::int32_t>();
    job.UserPlugin = input.ConsumeIntegral<std::int32_t>();
    job.CheckPort = input.ConsumeIntegral<std::int32_t>();
    TJobsInfo back;
    ParseJobLine(BuildJobLine(job), back);
    CheckSame(job, back, "build, parse");
    return 0;
}
