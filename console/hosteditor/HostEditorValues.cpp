/*
 * Decides whether the host editor's values may be stored. CheckHostValues tests the fields in a
 * fixed order and returns the first refusal, with its message and the objectName of the control to
 * show; HostValuesProblem keeps only the message. An address passes when inet_pton parses it as
 * IPv4 or IPv6, or otherwise when it fits a label-by-label host-name grammar. Port and time-out
 * limits are chosen by a check kind's ValueLabel in the check table.
 */
#include "console/hosteditor/HostEditorValues.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "console/hosteditor/HostCheckTable.h"

namespace {

constexpr std::int32_t kLowestPort = 1;
constexpr std::int32_t kHighestPort = 65535;

// Any occurrence is refused: "a##b" fails, while "a#b" passes.
bool HoldsSeparator(const std::string& text) { return text.find("##") != std::string::npos; }

std::string SeparatorProblem(const std::string& where) { return "\"##\" is not allowed in " + where + "."; }

bool IsHostNameLabel(std::string_view label) {
    if (label.empty() || label.size() > 63) return false;
    if (label.front() == '-' || label.back() == '-') return false;
    return std::all_of(label.begin(), label.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0 || c == '-'; });
}

// An empty label from a leading, trailing or doubled dot fails the label test: "a..b" and "host."
// are both refused.
bool IsHostName(std::string_view name) {
    if (name.empty() || name.size() > 253) return false;
    std::string_view last;
    for (std::size_t start = 0;;) {
        const std::size_t dot = name.find('.', start);
        // For the last label, the length npos takes the rest of the name.
        const std::string_view label = name.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (!IsHostNameLabel(label)) return false;
        last = label;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // "999.999.1.1" is a mistyped address, not a name: no top-level name is all digits.
    return !std::all_of(last.begin(), last.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// Matched on the label text, so a kind whose ValueLabel differs in any character gets neither
// range check.
bool IsPortCheck(const HostCheckKind& kind) { return std::string_view(kind.ValueLabel) == "Port :"; }

bool IsTimeOutCheck(const HostCheckKind& kind) { return std::string_view(kind.ValueLabel) == "TimeOut :"; }

}  // namespace

bool IsHostAddress(std::string_view address) {
    // Copied because inet_pton needs a NUL-terminated string, which a string_view does not
    // promise.
    const std::string text(address);
    in_addr v4{};
    in6_addr v6{};
    // inet_pton returns 1 only on success. Its IPv4 form needs four dotted parts, so "10.1" falls
    // through to the name test, where the all-digit last label "1" refuses it.
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1 || inet_pton(AF_INET6, text.c_str(), &v6) == 1) return true;
    return IsHostName(address);
}

HostValuesRefusal CheckHostValues(const HostEditorValues& values, bool adding) {
    if (adding && values.Host.empty()) return {"Please enter the host name.", "Host"};
    if (adding && std::any_of(values.Host.begin(), values.Host.end(),
                              [](unsigned char c) { return std::isspace(c) != 0; }))
        return {"A host name cannot contain blanks.", "Host"};
    // On an edit, the host-name slot points at this empty string, so the stored name is never
    // refused for "##".
    const std::string noName;
    struct Text {
        const std::string* text;
        const char* where;
        const char* field;
    };
    // The table's order is the order of refusal: the first field holding "##" is the one reported.
    const Text texts[] = {
        {adding ? &values.Host : &noName, "the host name", "Host"},
        {&values.IP, "the IP address", "Ip"},
        {&values.SendEmailTo, "the e-mail address", "cxTextEdit1"},
        {&values.RunPath, "the program to run", "sFilenameEdit1"},
        {&values.PluginName, "the plugin name", "cxComboBox1"},
    };
    for (const Text& t : texts)
        if (HoldsSeparator(*t.text)) return {SeparatorProblem(t.where), t.field};
    for (const auto& check : values.Checks) {
        const int kind = HostCheckKindOf(check.CheckType);
        // The field is empty when the type is unknown to the table or has no text control, which
        // leaves the editor nothing to show.
        if (HoldsSeparator(check.CheckSend))
            return {SeparatorProblem("the settings of the " + check.CheckType + " check"),
                    kind >= 0 && kHostCheckKinds[kind].TextEdit != nullptr ? kHostCheckKinds[kind].TextEdit : ""};
    }

    // The address is judged only after every "##" test has passed.
    if (values.IP.empty()) return {"Please enter the IP address.", "Ip"};
    if (!IsHostAddress(values.IP))
        return {"The IP address \"" + values.IP + "\" is not valid: enter an IPv4 or IPv6 address or a host name.",
                "Ip"};
    if (values.TimeOut < 1) return {"The TimeOut must be at least 1 min.", "cxSpinEdit1"};

    if (adding && values.Checks.empty())
        return {"A host needs at least one check: enable one on the Checks page.", "CategoryButtons1"};
    for (const auto& check : values.Checks) {
        const int kind = HostCheckKindOf(check.CheckType);
        if (kind < 0) continue;
        const HostCheckKind& k = kHostCheckKinds[kind];
        // CheckPort holds either a port or a time-out, depending on the kind's ValueLabel.
        if (IsPortCheck(k) && (check.CheckPort < kLowestPort || check.CheckPort > kHighestPort))
            return {std::string("The port of the ") + k.Item + " check must be between 1 and 65535.", k.SpinEdit};
        if (IsTimeOutCheck(k) && check.CheckPort < 1)
            return {std::string("The time-out of the ") + k.Item + " check must be at least 1 sec.", k.SpinEdit};
    }
    // An empty Text converts to false, meaning the values are accepted.
    return {};
}

std::string HostValuesProblem(const HostEditorValues& values, bool adding) {
    return CheckHostValues(values, adding).Text;
}
