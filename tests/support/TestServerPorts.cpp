/*
 * Finds the ports file written by the test servers and looks up named ports in it. The path comes
 * from the environment or a build-time default, and the file is parsed once into a key/value map
 * cached in function-local statics.
 */
#include "tests/support/TestServerPorts.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>

namespace {

std::map<std::string, std::string> ReadPortsFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in)
        throw std::runtime_error("cannot read " + file.string() +
                                 ": the test servers are not running (ctest starts them with the test servers.start)");
    std::map<std::string, std::string> values;
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        // Splits at the first '=', so "A=b=c" gives key A the value "b=c"; a later duplicate key
        // overwrites an earlier one.
        if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
        values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

}  // namespace

std::filesystem::path TestServersPortsFile() {
    const char* dir = std::getenv("ORVANE_TEST_SERVERS_DIR");
    // An empty variable counts as unset.
    const std::filesystem::path state = dir && *dir ? dir : ORVANE_TEST_SERVERS_BUILD_DIR;
    return state / "run" / "ports.env";
}

int TestServerPort(const std::string& key) {
    // Read once per process: the servers keep their ports while any test runs.
    static const auto file = TestServersPortsFile();
    // If reading throws, this static stays uninitialized and the next call tries again.
    static const auto values = ReadPortsFile(file);
    const auto it = values.find("ORVANE_PORT_" + key);
    if (it == values.end()) throw std::runtime_error("no ORVANE_PORT_" + key + " in " + file.string());
    // std::stoi throws when the value is not a number.
    return std::stoi(it->second);
}
