// The key files of the registry layer, in a scratch registry. Values written
// read back exactly (also after a second write over them), and a write that
// is refused leaves no key behind. A key file of any bytes reads as a
// reference reading of its lines does.
#include "fuzz/FuzzCheck.h"
#include "platform/Registry.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

constexpr const char* kHive = "HKEY_LOCAL_MACHINE";
constexpr const char* kKey = "\\SOFTWARE\\Kestrane\\Fuzz\\";
fs::path g_registry;

void RemoveRegistry() {
    std::error_code ignored;
    fs::remove_all(g_registry, ignored);
}

// name -> value of a key file's text: lines split at LF, one CR before the LF
// dropped, lines that are empty or start with '#' skipped, the name up to the
// first '=', the last line of a name winning.
std::map<std::string, std::string> ReferenceRead(const std::string& text) {
    std::map<std::string, std::string> values;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const auto eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

void CheckReadsBack(const std::map<std::string, std::string>& values, const char* when) {
    const auto key = platform::RegistryKey::OpenExisting(kHive, kKey);
    FUZZ_CHECK(key.has_value(), std::string("key missing ") + when);
    for (const auto& [name, value] : values) {
        const auto read = key->ReadString(name);
        FUZZ_CHECK(read == value, std::string(when) + ": \"" + Shown(name) + "\" = \"" + Shown(value) + "\" read as " +
                                      (read ? "\"" + Shown(*read) + "\"" : "nothing"));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/orvane-fuzz-registry.XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    g_registry = pattern;
    ::setenv("ORVANE_REGISTRY", pattern, 1);
    std::atexit(RemoveRegistry);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path file = platform::RegistryKey::FileOf(kHive, kKey);
    fs::remove(file);
    FuzzedDataProvider input(data, size);

    if (input.ConsumeBool()) {  // a key file of any bytes
        const std::string text = input.ConsumeRemainingBytesAsString();
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
        CheckReadsBack(ReferenceRead(text), "reading a file");
        return 0;
    }

    std::map<std::string, std::string> values;
    const int count = input.ConsumeIntegralInRange(1, 6);
    for (int i = 0; i < count; ++i) {
        std::string name = input.ConsumeRandomLengthString(32);
        values[name] = input.ConsumeRandomLengthString(64);
    }
    try {
        platform::RegistryKey::WriteValues(kHive, kKey, values);
    } catch (const std::runtime_error&) {
        FUZZ_CHECK(!fs::exists(file), "a refused write left a key");
        return 0;
    }
    CheckReadsBack(values, "after writing");
    platform::RegistryKey::WriteValues(kHive, kKey, values);
    CheckReadsBack(values, "after writing again");
    return 0;
}
