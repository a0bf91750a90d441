// The banner probes' readings (SSH greeting, FTP greeting, Oracle's answer to
// the version request) give what a plain search of the text gives.
#include "fuzz/FuzzCheck.h"
#include "probes/ProbeProtocols.h"

#include <algorithm>

namespace {

bool Contains(std::string_view text, std::string_view word) {
    return std::search(text.begin(), text.end(), word.begin(), word.end()) != text.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = AsText(data, size);
    FUZZ_CHECK(SshResultFromGreeting(text) == (Contains(text, "SSH") ? 0 : 1), Shown(text));
    const int ftp = FtpResultFromGreeting(text);
    FUZZ_CHECK(ftp == (text.empty() ? 1 : text.substr(0, 3) == "220" ? 220 : 0), Shown(text));
    FUZZ_CHECK(OracleResultFromAnswer(text) == (Contains(text, "TNSL") ? 0 : 1), Shown(text));
    return 0;
}
