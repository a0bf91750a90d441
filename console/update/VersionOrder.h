#pragma once
// Versions as the web site and the installation key write them ("2.02",
// "1.00"): numbers separated by dots, compared number by number, so that 1.00
// is newer than 0.99 and 2.10 newer than 2.9. A missing number counts as 0
// (2.1 equals 2.1.0).
#include <optional>
#include <string_view>

// Below 0 when a is older than b, 0 when they are the same version, above 0
// when a is newer; nothing when either is not a version (empty, or anything but
// digits and dots between numbers).
std::optional<int> CompareVersions(std::string_view a, std::string_view b);
