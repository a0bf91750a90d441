/*
 * Ends each probe pause just past tenths x 100 ms, optionally polling a socket meanwhile to note
 * when it first turned readable. SettleWaitWatching turns its deadline into a plain pause for
 * PauseWatching, so both share one end rule and one closing sleep.
 */
#include "probes/SettleWait.h"

#include <cerrno>
#include <poll.h>
#include <thread>

namespace {

std::chrono::steady_clock::time_point SettleEnd(int tenths) {
    using namespace std::chrono;
    // The extra millisecond puts the end just past the whole pause: a wait of 10 tenths ends 1001
    // ms from now.
    return steady_clock::now() + milliseconds(static_cast<long long>(tenths) * 100) + milliseconds(1);
}

void SleepUntil(std::chrono::steady_clock::time_point until) {
    while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_until(until);
}

}  // namespace

void SettleWait(int tenths) { SleepUntil(SettleEnd(tenths)); }

std::chrono::steady_clock::time_point SettleWaitWatching(int fd, int tenths) {
    using namespace std::chrono;
    return PauseWatching(fd, duration_cast<milliseconds>(SettleEnd(tenths) - steady_clock::now()));
}

std::chrono::steady_clock::time_point PauseWatching(int fd, std::chrono::milliseconds pause) {
    using namespace std::chrono;
    const auto until = steady_clock::now() + pause;
    steady_clock::time_point readable{};
    for (;;) {
        const auto now = steady_clock::now();
        if (now >= until) return readable;
        pollfd p{fd, POLLIN, 0};
        // Rounding up keeps poll from waking just short of until: 0.3 ms left waits 1 ms rather
        // than 0, which would return at once and spin.
        const int r = ::poll(&p, 1, static_cast<int>(ceil<milliseconds>(until - now).count()));
        if (r < 0 && errno == EINTR) continue;
        if (r != 0) {
            // Readable, or the socket is broken: either way nothing more to watch.
            if (r > 0) readable = steady_clock::now();
            break;
        }
    }
    // After an event the rest is slept without polling, so the pause still lasts its full length.
    SleepUntil(until);
    return readable;
}
