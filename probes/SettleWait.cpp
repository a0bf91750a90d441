#include "probes/SettleWait.h"

#include <chrono>
#include <thread>

void SettleWait(int tenths) {
    using namespace std::chrono;
    const auto start = steady_clock::now();
    const auto limit = milliseconds(static_cast<long long>(tenths) * 100);
    while (steady_clock::now() - start <= limit) std::this_thread::sleep_for(milliseconds(100));
}
