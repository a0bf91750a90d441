// The WinSock numbers recorded for Linux errno values.
#include "net/SocketError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>

TEST(SocketError, ErrnoValuesMapToTheirWinSockNumbersOrAboveTheUnmappedBase) {
    EXPECT_EQ(net::WinSockErrorFromErrno(ECONNREFUSED), net::kWsaEconnrefused);
    EXPECT_EQ(net::WinSockErrorFromErrno(ETIMEDOUT), net::kWsaEtimedout);
    EXPECT_EQ(net::WinSockErrorFromErrno(ENOMEDIUM), net::kUnmappedErrnoBase + ENOMEDIUM);
}

TEST(SocketError, AnErrnoBeyondAnyLinuxErrorStaysWithinTheUnmappedRange) {
    // errno never holds such values, but the mapping must not overflow on them.
    for (const int err : {INT_MAX, INT_MAX - 19999, 4096, -1, INT_MIN}) {
        const int code = net::WinSockErrorFromErrno(err);
        EXPECT_GE(code, net::kUnmappedErrnoBase) << err;
        EXPECT_LE(code, net::kUnmappedErrnoBase + net::kHighestErrno) << err;
    }
}
