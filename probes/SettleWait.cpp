#include "probes/SettleWait.h"

#include <chrono>
#include <thread>

void SettleWait(int tenths) {
    using namespace std::chrono;
    const auto until = steady_clock::now() + milliseconds(static_cast<long long>(tenths) * 100) +
                       milliseconds(1);
    while (steady_clock::now() < until) std::this_thread::sleep_until(until);
}
