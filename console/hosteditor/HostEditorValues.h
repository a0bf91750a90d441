#pragma once
// What the host editor's controls hold: the host-wide values that every row of
// the host repeats, and one entry per enabled check type. The editor fills it,
// HostStore turns it into Jobs rows.
#include <cstdint>
#include <string>
#include <string_view>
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

// Why values cannot be stored, and the editor control (its objectName) that
// holds the refused value, so that the editor can show it. Empty when accepted.
struct HostValuesRefusal {
    std::string Text;
    std::string Field;
    explicit operator bool() const { return !Text.empty(); }
};

// Judges the values in the order of the editor's pages:
// - the host name must be non-empty and without blanks (the host list cuts a
//   node's text at its first blank to find the host);
// - no stored text may hold "##", the separator of the service's job lines;
// - the address is an IPv4 or IPv6 address or a host name; the time-outs are
//   at least 1; ports are 1 to 65535;
// - a new host needs at least one check type.
// An edit passes adding false: it keeps the stored name, which the user cannot
// change there, whatever another program wrote, and it may untick every check
// type, which removes the host.
HostValuesRefusal CheckHostValues(const HostEditorValues& values, bool adding = true);
std::string HostValuesProblem(const HostEditorValues& values, bool adding = true);

// A dotted IPv4 address, an IPv6 address, or a host name of letters, digits and
// hyphens in labels of 1 to 63 characters (none starting or ending with a
// hyphen, the last not all digits), at most 253 characters in all.
bool IsHostAddress(std::string_view address);
