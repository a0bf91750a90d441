#pragma once
// The pause of the probes between connecting (or sending) and reading: lasts
// until just more than tenths x 100 ms have passed (a wait of 10 pauses a
// little over one second). Sleeps in one piece, so it costs no processor time
// and one wake-up, however many probes wait at once.
#include <chrono>

void SettleWait(int tenths);

// The same pause, that also notes when the socket fd first turned readable (a
// byte came, or the peer closed): it sleeps in poll until then and for the
// rest of the pause as above, so at most one wake-up more. Returns that time,
// or a default time point when the socket stayed quiet.
std::chrono::steady_clock::time_point SettleWaitWatching(int fd, int tenths);

// A pause of exactly `pause` that watches fd in the same way.
std::chrono::steady_clock::time_point PauseWatching(int fd, std::chrono::milliseconds pause);
