#pragma once
// The country of a host's address, from the GeoIP Legacy country databases:
// "GeoIP.dat" for IPv4 and "GeoIPv6.dat" for IPv6, each looked for in the
// process's current folder first, then where the geoip-database package puts
// them. A missing or unreadable file, an address without a country or a text
// that is no address give "None". Nothing is resolved over the network.
#include <memory>
#include <string>
#include <vector>

struct GeoIPTag;

class CountryLookup {
public:
    static constexpr const char* kUnknown = "None";

    CountryLookup();  // the standard places
    // Tests name the files to try, in order.
    CountryLookup(std::vector<std::string> ipv4Files, std::vector<std::string> ipv6Files);
    ~CountryLookup();
    CountryLookup(const CountryLookup&) = delete;
    CountryLookup& operator=(const CountryLookup&) = delete;

    // The two-letter country code of a dotted IPv4 or an IPv6 address, or "None".
    std::string CountryCode(const std::string& address);

private:
    struct Closer {
        void operator()(GeoIPTag* db) const;
    };
    using Handle = std::unique_ptr<GeoIPTag, Closer>;
    static Handle OpenFirst(const std::vector<std::string>& files, int edition);

    std::vector<std::string> m_ipv4Files;
    std::vector<std::string> m_ipv6Files;
    Handle m_ipv4;
    Handle m_ipv6;
    bool m_ipv4Tried = false;
    bool m_ipv6Tried = false;
};
