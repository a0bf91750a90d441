// The WinSock numbers recorded for errno values and lookup results: whatever
// the value, a code of the documented ranges, computed without overflow.
#include "fuzz/FuzzCheck.h"
#include "net/SocketError.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

// True when code lies in one of three bands: 10004..10065 for errno values with a WinSock
// counterpart, 11001..11004 for lookup results, or 20000..24095 for unmapped errno values.
bool IsWinSockCode(int code) {
    return (code >= net::kWsaEintr && code <= net::kWsaEhostunreach) ||
           (code >= net::kWsaHostNotFound && code <= net::kWsaNoData) ||
           (code >= net::kUnmappedErrnoBase && code <= net::kUnmappedErrnoBase + net::kHighestErrno);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const int err = input.ConsumeIntegral<int>();
    const int lookup = input.ConsumeIntegral<int>();
    const int fromErrno = net::WinSockErrorFromErrno(err);
    FUZZ_CHECK(IsWinSockCode(fromErrno), "errno " + std::to_string(err) + " gave " + std::to_string(fromErrno));
    // Only errno values in 1..4095 that fell to the unmapped band must equal the base plus err;
    // 5000, for example, lands on 20000 alone and is checked only by the range test above.
    if (err > 0 && err <= net::kHighestErrno && fromErrno >= net::kUnmappedErrnoBase) {
        FUZZ_CHECK(fromErrno == net::kUnmappedErrnoBase + err, "errno " + std::to_string(err));
    }
    const int fromLookup = net::WinSockErrorFromLookup(lookup, err);
    FUZZ_CHECK(IsWinSockCode(fromLookup), "lookup " + std::to_string(lookup) + " gave " + std::to_string(fromLookup));
    return 0;
}
