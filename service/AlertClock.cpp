#include "service/AlertClock.h"

#include <algorithm>
#include <thread>

#include "alerting/AlertMail.h"

std::chrono::system_clock::time_point SystemAlertClock::Now() const { return std::chrono::system_clock::now(); }

void SystemAlertClock::Sleep(std::chrono::milliseconds pause) {
    // In short steps, so that a stopping service does not wait out the pause.
    constexpr auto kStep = std::chrono::milliseconds(100);
    const auto end = std::chrono::steady_clock::now() + pause;
    while (!AlertMailsStopping()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero()) return;
        std::this_thread::sleep_for(std::min(left, kStep));
    }
}
