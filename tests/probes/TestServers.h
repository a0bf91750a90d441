#pragma once
// Ports of the loopback test servers (tests/servers/ports.env), by key.
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

inline int ServerPort(const std::string& key) {
    static const std::map<std::string, std::string> values = [] {
        std::map<std::string, std::string> v;
        std::ifstream in(ORVANE_PORTS_ENV);
        if (!in) throw std::runtime_error("cannot read " ORVANE_PORTS_ENV);
        for (std::string line; std::getline(in, line);) {
            const auto eq = line.find('=');
            if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
            v[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return v;
    }();
    const auto it = values.find("ORVANE_PORT_" + key);
    if (it == values.end()) throw std::runtime_error("no port ORVANE_PORT_" + key);
    return std::stoi(it->second);
}
