/*
 * Finds the country of an IPv4 or IPv6 address through the GeoIP Legacy library. CountryCode
 * parses the text to pick the address family, and on the first address of each family opens the
 * first readable file of the right edition. That result, a handle or none, is kept for the
 * object's lifetime. Handles are unique_ptrs whose Closer calls GeoIP_delete.
 */
#include "console/mainwindow/CountryLookup.h"

#include <GeoIP.h>
#include <arpa/inet.h>
#include <unistd.h>

namespace {

const char* const kSystemFolder = "/usr/share/GeoIP/";

// The tag type and GeoIP are unrelated structs, so the pointer is converted through void* both
// ways.
GeoIP* Raw(GeoIPTag* db) { return static_cast<GeoIP*>(static_cast<void*>(db)); }

}  // namespace

// GeoIP is an opaque struct of the library; the handle keeps it under a tag type
// so that this header need not include the library's.
void CountryLookup::Closer::operator()(GeoIPTag* db) const { GeoIP_delete(Raw(db)); }

// The bare file names are relative, so the process's current folder is tried before the system
// folder.
CountryLookup::CountryLookup()
    : CountryLookup({"GeoIP.dat", std::string(kSystemFolder) + "GeoIP.dat"},
                    {"GeoIPv6.dat", std::string(kSystemFolder) + "GeoIPv6.dat"}) {}

CountryLookup::CountryLookup(std::vector<std::string> ipv4Files, std::vector<std::string> ipv6Files)
    : m_ipv4Files(std::move(ipv4Files)), m_ipv6Files(std::move(ipv6Files)) {}

CountryLookup::~CountryLookup() = default;

CountryLookup::Handle CountryLookup::OpenFirst(const std::vector<std::string>& files, int edition) {
    for (const auto& file : files) {
        // Unreadable paths are skipped before the library is asked to open them.
        if (access(file.c_str(), R_OK) != 0) continue;
        GeoIP* db = GeoIP_open(file.c_str(), GEOIP_MEMORY_CACHE | GEOIP_SILENCE);
        if (db == nullptr) continue;
        // The handle is taken before the edition test, so a file of the wrong edition is deleted
        // when the loop moves on.
        Handle handle(static_cast<GeoIPTag*>(static_cast<void*>(db)));
        // A file of another edition would answer with nonsense.
        if (GeoIP_database_edition(db) == edition) return handle;
    }
    return nullptr;
}

std::string CountryLookup::CountryCode(const std::string& address) {
    in_addr v4{};
    in6_addr v6{};
    const char* code = nullptr;
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
        // The flag makes a failed open final: a file that appears later is not seen by this
        // object.
        if (!m_ipv4Tried) {
            m_ipv4 = OpenFirst(m_ipv4Files, GEOIP_COUNTRY_EDITION);
            m_ipv4Tried = true;
        }
        if (m_ipv4) code = GeoIP_country_code_by_addr(Raw(m_ipv4.get()), address.c_str());
    } else if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
        if (!m_ipv6Tried) {
            m_ipv6 = OpenFirst(m_ipv6Files, GEOIP_COUNTRY_EDITION_V6);
            m_ipv6Tried = true;
        }
        if (m_ipv6) code = GeoIP_country_code_by_addr_v6(Raw(m_ipv6.get()), address.c_str());
    }
    // A null or empty answer, or an address of neither family, gives kUnknown.
    if (code == nullptr || *code == '\0') return kUnknown;
    return code;
}
