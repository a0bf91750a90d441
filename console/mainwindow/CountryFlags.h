#pragma once
// The country table of the host list: 241 two-letter codes in alphabetical
// order, whose position is the code's flag image in the list's image list.
#include <array>
#include <string_view>

inline constexpr int kCountryCount = 241;
inline constexpr int kCheckTypeImage = 242;
inline constexpr int kUnknownCountryImage = 243;
inline constexpr int kFlagImageCount = 246;

extern const std::array<const char*, kCountryCount> kCountryCodes;

// The code's position, compared exactly and case-sensitively over the whole text;
// kUnknownCountryImage for anything else ("None" included).
int CountryFlagIndex(std::string_view code);
