#pragma once
// The text form of a failure's date and time, as it stands in the failure rows
// and in the alert mail: "yyyy-MM-dd HH:mm:ss" in local time. Thread-safe.
#include <chrono>
#include <string>

std::string FormatErrorDate(std::chrono::system_clock::time_point when);
