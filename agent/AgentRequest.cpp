/*
 * Parses one request line into an AgentRequest, or into the error answer to send instead. Control
 * bytes are refused first. Then the bare CPU request is matched exactly, and the path requests are
 * looked up by the text before the first "(".
 */
#include "agent/AgentRequest.h"

#include "protocol/AgentConversation.h"

#include <array>
#include <utility>

namespace {

struct PathRequestName {
    std::string_view name;
    RequestKind kind;
};

constexpr std::array<PathRequestName, 3> kPathRequests{{
    {"GetDiskFreeSize", RequestKind::DiskFree},
    {"GetFolderSize", RequestKind::FolderSize},
    {"GetFileSize", RequestKind::FileSize},
}};

ParsedRequest Failure(std::string_view text)
{
    return {std::nullopt, std::string(text)};
}

} // namespace

ParsedRequest ParseRequestLine(std::string_view line)
{
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return Failure(kErrorMalformedRequest);
        }
    }
    if (line == "GetCPUUsage") {
        return {AgentRequest{RequestKind::CpuUsage, {}}, {}};
    }
    const auto open = line.find('(');
    const std::string_view name = line.substr(0, open);
    for (const auto& request : kPathRequests) {
        if (name != request.name) {
            continue;
        }
        // Example: "GetFileSize()" has open 11 and size 13, a difference of 2, so it is refused.
        // "GetFileSize(a)" gives 3 and is accepted.
        if (open == std::string_view::npos || !line.ends_with(')') || line.size() - open < 3) {
            return Failure(kErrorMalformedRequest); // no parentheses, or nothing between them
        }
        return {AgentRequest{request.kind, std::string(line.substr(open + 1, line.size() - open - 2))}, {}};
    }
    // A CPU request with anything after its name, such as "GetCPUUsage(x)", is malformed rather
    // than unknown.
    if (name == "GetCPUUsage") {
        return Failure(kErrorMalformedRequest);
    }
    return Failure(kErrorUnknownRequest);
}
