// The alert program's command-line splitter. The words of any line, each
// written back in single quotes, split into the same words; words from the
// input, written back that way, split into themselves.
#include "alerting/CommandLineWords.h"
#include "fuzz/FuzzCheck.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

// 'word' with each ' written as '\'' (close, escaped quote, open again).
std::string Joined(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) {
        if (!line.empty()) line += ' ';
        line += '\'';
        for (const char c : word) {
            if (c == '\'') line += "'\\''";
            else line += c;
        }
        line += '\'';
    }
    return line;
}

std::string Shown(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words) out += "[" + ::Shown(word) + "]";
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(AsText(data, size));
    if (const auto words = SplitCommandLine(line)) {
        FUZZ_CHECK(!words->empty(), "no words but a result");
        const auto again = SplitCommandLine(Joined(*words));
        FUZZ_CHECK(again && *again == *words, "\"" + ::Shown(line) + "\" gave " + Shown(*words) + ", written back " +
                                                  (again ? Shown(*again) : "nothing"));
    }

    FuzzedDataProvider input(data, size);
    std::vector<std::string> words(static_cast<std::size_t>(input.ConsumeIntegralInRange(1, 5)));
    for (std::string& word : words) word = input.ConsumeRandomLengthString(64);
    const auto split = SplitCommandLine(Joined(words));
    FUZZ_CHECK(split && *split == words, Shown(words) + " written as \"" + ::Shown(Joined(words)) + "\" split into " +
                                             (split ? Shown(*split) : "nothing"));
    return 0;
}
