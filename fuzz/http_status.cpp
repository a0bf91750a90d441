// The web probes' reading of a status line. Any text gives what a reference
// reading gives; a status line built from the input gives the result that
// its status class asks for.
#include "fuzz/FuzzCheck.h"
#include "probes/ProbeProtocols.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

// 1 without a three-digit status at characters 10 to 12; 200 for 2xx, 3xx and
// 4xx; 500..505 as themselves; 0 for every other status.
int ReferenceResult(std::string_view text) {
    if (text.size() < 12) return 1;
    int status = 0;
    for (const char c : text.substr(9, 3)) {
        if (c < '0' || c > '9') return 1;
        status = status * 10 + (c - '0');
    }
    if (status >= 200 && status < 500) return 200;
    if (status >= 500 && status <= 505) return status;
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = AsText(data, size);
    const int result = HttpResultFromReply(text);
    FUZZ_CHECK(result == ReferenceResult(text), "\"" + Shown(text) + "\" gave " + std::to_string(result));

    FuzzedDataProvider input(data, size);
    const int status = input.ConsumeIntegralInRange(0, 999);
    const std::string version = input.ConsumeBool() ? "HTTP/1.0" : "HTTP/1.1";
    char digits[4];
    std::snprintf(digits, sizeof digits, "%03d", status);
    const std::string line = version + " " + digits + input.ConsumeRemainingBytesAsString();
    const int expected = status >= 200 && status < 500 ? 200 : status >= 500 && status <= 505 ? status : 0;
    FUZZ_CHECK(HttpResultFromReply(line) == expected, "status " + std::to_string(status) + " in \"" + Shown(line) + "\"");
    return 0;
}
