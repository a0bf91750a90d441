/*
 * A single pass keeps the quote state and builds the current word. Blanks end a word only outside
 * quotes. `inWord` records that a word was begun even if it is still empty, so `''` yields an
 * empty argument. Example: `say "a \"b\"" ''` gives [say, a "b", empty].
 */
#include "alerting/CommandLineWords.h"

std::optional<std::vector<std::string>> SplitCommandLine(const std::string& commandLine) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    enum class Quote { None, Single, Double } quote = Quote::None;
    for (std::size_t i = 0; i < commandLine.size(); ++i) {
        const char c = commandLine[i];
        switch (quote) {
            case Quote::Single:
                if (c == '\'') quote = Quote::None;
                else word += c;
                break;
            case Quote::Double:
                if (c == '"') {
                    quote = Quote::None;
                } else if (c == '\\' && i + 1 < commandLine.size() &&
                           (commandLine[i + 1] == '"' || commandLine[i + 1] == '\\')) {
                    word += commandLine[++i];
                } else {
                    word += c;
                }
                break;
            case Quote::None:
                if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                    // A word is pushed only once begun, so runs of blanks make no empty words.
                    if (inWord) words.push_back(std::move(word));
                    word.clear();
                    inWord = false;
                } else if (c == '\'') {
                    quote = Quote::Single;
                    inWord = true;
                } else if (c == '"') {
                    quote = Quote::Double;
                    inWord = true;
                } else if (c == '\\') {
                    // A backslash as the last character has nothing to escape, so the whole line
                    // is refused.
                    if (i + 1 == commandLine.size()) return std::nullopt;
                    word += commandLine[++i];
                    inWord = true;
                } else {
                    word += c;
                    inWord = true;
                }
                break;
        }
    }
    // An unclosed quote refuses the line rather than guessing where it ends.
    if (quote != Quote::None) return std::nullopt;
    if (inWord) words.push_back(std::move(word));
    if (words.empty()) return std::nullopt;
    return words;
}
