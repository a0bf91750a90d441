#pragma once
// One request line of the agent conversation, without its line end:
// "GetCPUUsage", "GetDiskFreeSize(path)", "GetFolderSize(path)", "GetFileSize(path)".
#include <optional>
#include <string>
#include <string_view>

enum class RequestKind { CpuUsage, DiskFree, FolderSize, FileSize };

struct AgentRequest {
    RequestKind Kind = RequestKind::CpuUsage;
    std::string Argument; // the path between the parentheses, as sent
};

struct ParsedRequest {
    std::optional<AgentRequest> Request;
    std::string Error; // the answer for a request that is not understood
};

// The path is everything between the first "(" and the final ")", so a path
// may itself contain parentheses. Control characters are refused anywhere.
ParsedRequest ParseRequestLine(std::string_view line);
