#pragma once
// What the host editor's controls hold: the host-wide values that every row of
// the host repeats, and one entry per enabled check type. The editor fills it,
// HostStore turns it into Jobs rows.
#include <cstdint>
#include <string>
#include <vector>

struct HostCheck {
    std::string CheckType;  // as stored: "TCP", "MySql", "Free Disk Space", ...
    std::int32_t CheckPort = 0;
    std::string CheckSend;  // the disk or folder text; empty for the other types
};

// The defaults are the editor's initial values.
struct HostEditorValues {
    std::int32_t ActiveCheck = 0;
    std::string Host;
    std::string IP;
    std::int32_t TimeOut = 1;
    std::int32_t SendEmail = 0;
    std::string SendEmailTo;
    std::int32_t RunExternal = 0;
    std::string RunPath;
    std::int32_t UserPlugin = 0;
    std::string PluginName = "SMS";
    std::vector<HostCheck> Checks;  // every enabled check type
};

// Why these values cannot be stored, or empty when they can: the host name must
// be non-empty and without blanks (the host list cuts a node's text at its first
// blank to find the host), and no stored text may hold "##", the separator of
// the service's job lines. An edit passes judgeName false: it keeps the stored
// name, which the user cannot change there, whatever another program wrote.
std::string HostValuesProblem(const HostEditorValues& values, bool judgeName = true);
