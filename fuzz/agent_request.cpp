// The agent's request parser. Any line is either refused with one of the two
// parse errors or understood as a request that spells the line again exactly;
// a request written from the input (name, any path without control
// characters) reads back as that request.
#include "agent/AgentRequest.h"
#include "fuzz/FuzzCheck.h"
#include "protocol/AgentConversation.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>

namespace {

// Counts only C0 control bytes and DEL. Bytes of 0x80 and above are not control characters here.
bool HasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    });
}

// The names on the wire. A value outside the four kinds gives an empty name.
std::string_view NameOf(RequestKind kind) {
    switch (kind) {
    case RequestKind::CpuUsage: return "GetCPUUsage";
    case RequestKind::DiskFree: return "GetDiskFreeSize";
    case RequestKind::FolderSize: return "GetFolderSize";
    case RequestKind::FileSize: return "GetFileSize";
    }
    return {};
}

// The request kind CpuUsage is written bare, the others as Name(argument) with the argument
// unchanged and unescaped.
std::string Spelled(const AgentRequest& request) {
    if (request.Kind == RequestKind::CpuUsage) return std::string(NameOf(request.Kind));
    return std::string(NameOf(request.Kind)) + "(" + request.Argument + ")";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line = AsText(data, size);
    const ParsedRequest parsed = ParseRequestLine(line);
    if (parsed.Request) {
        FUZZ_CHECK(parsed.Error.empty(), "a request with an error");
        // An accepted line must spell itself again byte for byte, so the parser cannot trim,
        // unescape or drop anything it accepts.
        FUZZ_CHECK(Spelled(*parsed.Request) == line, "\"" + Shown(line) + "\" understood as \"" +
                                                          Shown(Spelled(*parsed.Request)) + "\"");
        FUZZ_CHECK(!HasControl(parsed.Request->Argument), "a path with control characters");
        FUZZ_CHECK(parsed.Request->Kind == RequestKind::CpuUsage || !parsed.Request->Argument.empty(), "an empty path");
    } else {
        FUZZ_CHECK(parsed.Error == kErrorMalformedRequest || parsed.Error == kErrorUnknownRequest,
                   "\"" + Shown(line) + "\" refused with \"" + Shown(parsed.Error) + "\"");
        // A line holding control characters must be refused as malformed, never as an unknown
        // request.
        FUZZ_CHECK(!HasControl(line) || parsed.Error == kErrorMalformedRequest, "control characters not malformed");
    }

    // The same input bytes are read a second time to build a request, which checks the opposite
    // direction: writing a request and then parsing it.
    FuzzedDataProvider input(data, size);
    AgentRequest request;
    request.Kind = input.PickValueInArray(
        {RequestKind::CpuUsage, RequestKind::DiskFree, RequestKind::FolderSize, RequestKind::FileSize});
    if (request.Kind != RequestKind::CpuUsage) request.Argument = input.ConsumeRemainingBytesAsString();
    // Skips requests the first half proves can never be parsed, those with control characters or
    // with an empty path.
    if (HasControl(request.Argument) || (request.Kind != RequestKind::CpuUsage && request.Argument.empty())) return 0;
    // Parsing the spelled request must give back the same kind and argument.
    const ParsedRequest again = ParseRequestLine(Spelled(request));
    FUZZ_CHECK(again.Request && again.Request->Kind == request.Kind && again.Request->Argument == request.Argument,
               "\"" + Shown(Spelled(request)) + "\" not read back");
    return 0;
}
