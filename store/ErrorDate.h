#pragma once
// The time of a failure as stored in Errors.ErrorDate: local time,
// yyyy-MM-dd HH:mm:ss (the time part also at midnight, so text order is date order).
#include <chrono>
#include <string>

std::string ErrorDateText(std::chrono::system_clock::time_point when);
std::string ErrorDateNow();
