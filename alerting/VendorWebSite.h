#pragma once
// The vendor's web-site address: the last line of every alert mail and part of
// its "X-Mailer" header.
inline constexpr const char* kVendorWebSite = "https://www.orvane.example";
