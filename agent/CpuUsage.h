#pragma once
// Processor load of the whole host, from the "cpu" line of /proc/stat sampled
// twice: the share of time that was neither idle nor waiting for I/O.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct CpuTimes {
    std::uint64_t Busy = 0;
    std::uint64_t Total = 0;
};

// Reads the first "cpu " line of a /proc/stat text.
std::optional<CpuTimes> ParseCpuTimes(std::string_view procStat);

// Percent busy between two samples; 0 when no time passed.
double CpuPercent(const CpuTimes& before, const CpuTimes& after);

// Samples /proc/stat, sleeps `window`, samples again. Empty when /proc/stat
// cannot be read.
std::optional<double> MeasureCpuUsage(std::chrono::milliseconds window);

// The answer text: one decimal, a point as separator ("37.5").
std::string FormatCpuPercent(double percent);
