// The SMTP server setting. Whatever is read, written back in its plain form
// ("host:port", "[v6 host]:port") reads as the same server; a host and port
// from the input read back as given when the host is sound, and an unsound
// host is never taken.
#include "alerting/SmtpServerAddress.h"
#include "fuzz/FuzzCheck.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

std::string Written(const SmtpServerAddress& server) {
    const bool v6 = server.host.find(':') != std::string::npos;
    return (v6 ? "[" + server.host + "]" : server.host) + ":" + std::to_string(server.port);
}

bool SoundHost(const std::string& host) {
    if (host.empty()) return false;
    for (const char c : host) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= ' ' || b == 0x7F || std::string_view("/@?#[]").find(c) != std::string_view::npos) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string setting(AsText(data, size));
    if (const auto server = ParseSmtpServer(setting)) {
        FUZZ_CHECK(SoundHost(server->host), "\"" + Shown(setting) + "\" gave the host \"" + Shown(server->host) + "\"");
        FUZZ_CHECK(server->port >= 1 && server->port <= 65535, "port " + std::to_string(server->port));
        const auto again = ParseSmtpServer(Written(*server));
        FUZZ_CHECK(again && again->host == server->host && again->port == server->port,
                   "\"" + Shown(setting) + "\" written as \"" + Shown(Written(*server)) + "\" does not read back");
        const std::string url = SmtpUrl(*server);
        FUZZ_CHECK(url.starts_with("smtp://") && url.ends_with(":" + std::to_string(server->port)), url);
        FUZZ_CHECK(setting.find(':') != std::string::npos || server->port == kDefaultSmtpPort, "a port out of nowhere");
    }

    FuzzedDataProvider input(data, size);
    SmtpServerAddress given;
    given.port = input.ConsumeIntegralInRange(1, 65535);
    given.host = input.ConsumeRemainingBytesAsString();
    const auto read = ParseSmtpServer(Written(given));
    if (SoundHost(given.host)) {
        FUZZ_CHECK(read && read->host == given.host && read->port == given.port,
                   "\"" + Shown(Written(given)) + "\" does not read back");
    } else {
        // "[x]:1" is the bracket form of the host x, so only the host itself must never come back.
        FUZZ_CHECK(!read || read->host != given.host, "the unsound host \"" + Shown(given.host) + "\" was taken");
    }
    return 0;
}
