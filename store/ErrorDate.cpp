/*
 * Formats a time point as local time text through the reentrant localtime_r; ErrorDateNow applies
 * it to the current time.
 */
#include "store/ErrorDate.h"

#include <ctime>

std::string ErrorDateText(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

std::string ErrorDateNow() { return ErrorDateText(std::chrono::system_clock::now()); }
