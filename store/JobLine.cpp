/*
 * Turns a Jobs row, taken either straight from a query or from a TJobsInfo record, into one line
 * of 14 fields joined by "##", and parses such a line back into a record. On the way out, text
 * fields are escaped by AppendEscaped. On the way in, SplitFields unescapes them, so a value
 * holding '#' or '\' survives the round trip. Integers are written in decimal, and ToInt reads
 * them back.
 */
#include "store/JobLine.h"

#include <charconv>
#include <vector>

#include "store/Database.h"

namespace {

// Prefixes each '#' and '\' with a backslash, so "a##b" becomes "a\#\#b" and no longer holds an
// unescaped "##".
void AppendEscaped(std::string& out, std::string_view value) {
    for (char c : value) {
        if (c == '#' || c == '\\') out += '\\';
        out += c;
    }
}

std::int32_t ToInt(std::string_view text) {
    std::int32_t value = 0;
    const char* begin = text.data();
    // from_chars takes no '+'; skip one only before a digit, so "+-1" stays no number.
    if (text.size() > 1 && text.front() == '+' && text[1] >= '0' && text[1] <= '9') ++begin;
    const auto [ptr, ec] = std::from_chars(begin, text.data() + text.size(), value);
    // Any error gives 0: an empty field, trailing text such as "12x", or a value beyond int32
    // range.
    if (ec != std::errc() || ptr != text.data() + text.size()) return 0;
    return value;
}

// Fields of a line, unescaped. An unescaped "##" ends a field; after the 13th
// separator the rest of the line is the last field.
std::vector<std::string> SplitFields(std::string_view line) {
    // Starts with one empty field, so text before the first separator has a place to go; an empty
    // line yields 14 empty fields.
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // A backslash takes the next character literally, whatever it is; a backslash that ends
        // the line has no next character and falls to the else branch as plain text.
        if (c == '\\' && i + 1 < line.size()) {
            fields.back() += line[++i];
        } else if (c == '#' && i + 1 < line.size() && line[i + 1] == '#' && fields.size() < 14) {
            fields.emplace_back();
            ++i;
        } else {
            fields.back() += c;
        }
    }
    // Only pads, since the cap above never lets more than 14 fields form; a line with 5 separators
    // gets 8 empty fields, read as empty text or 0.
    fields.resize(14);
    return fields;
}

}  // namespace

std::string BuildJobLine(const Statement& row) {
    std::string line;
    // Column 0 is skipped; columns 1 to 14 follow ActiveCheck..CheckReceived in the order
    // ParseJobLine reads them back.
    for (int column = 1; column <= 14; ++column) {
        if (column > 1) line += kJobLineSeparator;
        // Integer columns: ActiveCheck, TimeOut, SendEmail, RunExternal, UserPlugin, CheckPort.
        const bool integer = column == 1 || column == 4 || column == 5 || column == 7 || column == 9 || column == 12;
        if (integer)
            line += std::to_string(row.ColumnInt(column));
        else
            AppendEscaped(line, row.ColumnText(column));
    }
    return line;
}

std::string BuildJobLine(const TJobsInfo& j) {
    std::string line;
    // Each helper appends its separator after the value, so the last field is appended bare and
    // the line keeps exactly 13 separators.
    const auto text = [&line](std::string_view v) { AppendEscaped(line, v); line += kJobLineSeparator; };
    const auto number = [&line](std::int32_t v) { line += std::to_string(v); line += kJobLineSeparator; };
    number(j.ActiveCheck);
    text(j.Host);
    text(j.IP);
    number(j.TimeOut);
    number(j.SendEmail);
    text(j.SendEmailTo);
    number(j.RunExternal);
    text(j.RunPath);
    number(j.UserPlugin);
    text(j.PluginName);
    text(j.CheckType);
    number(j.CheckPort);
    text(j.CheckSend);
    AppendEscaped(line, j.CheckReceived);
    return line;
}

void ParseJobLine(std::string_view line, TJobsInfo& j) {
    const auto f = SplitFields(line);
    j.ActiveCheck = ToInt(f[0]);
    j.Host = f[1];
    j.IP = f[2];
    j.TimeOut = ToInt(f[3]);
    j.SendEmail = ToInt(f[4]);
    j.SendEmailTo = f[5];
    j.RunExternal = ToInt(f[6]);
    j.RunPath = f[7];
    j.UserPlugin = ToInt(f[8]);
    j.PluginName = f[9];
    j.CheckType = f[10];
    j.CheckPort = ToInt(f[11]);
    j.CheckSend = f[12];
    j.CheckReceived = f[13];
}
