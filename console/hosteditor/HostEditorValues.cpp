#include "console/hosteditor/HostEditorValues.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace {

bool HoldsSeparator(const std::string& text) { return text.find("##") != std::string::npos; }

std::string SeparatorProblem(const std::string& where) { return "\"##\" is not allowed in " + where + "."; }

}  // namespace

std::string HostValuesProblem(const HostEditorValues& values, bool judgeName) {
    if (judgeName && values.Host.empty()) return "Please enter the host name.";
    if (judgeName && std::any_of(values.Host.begin(), values.Host.end(),
                                 [](unsigned char c) { return std::isspace(c) != 0; }))
        return "A host name cannot contain blanks.";
    const std::string noName;
    const std::pair<const std::string*, const char*> texts[] = {
        {judgeName ? &values.Host : &noName, "the host name"},
        {&values.IP, "the IP address"},
        {&values.SendEmailTo, "the e-mail address"},
        {&values.RunPath, "the program to run"},
        {&values.PluginName, "the plugin name"},
    };
    for (const auto& [text, where] : texts)
        if (HoldsSeparator(*text)) return SeparatorProblem(where);
    for (const auto& check : values.Checks)
        if (HoldsSeparator(check.CheckSend)) return SeparatorProblem("the settings of the " + check.CheckType + " check");
    return {};
}
