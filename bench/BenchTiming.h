#pragma once
// The console benches' timing line: a step's median, lowest and highest wall
// time over the runs, beside the target it should stay under.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

inline double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

inline void PrintMedian(const char* what, std::vector<double> ms, double target) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    std::printf("%-46s median %7.1f ms   min %7.1f   max %7.1f   (target < %.0f ms, %zu runs)\n", what,
                ms[ms.size() / 2], ms.front(), ms.back(), target, ms.size());
}
