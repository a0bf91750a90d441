#pragma once
// The loopback ports of the test servers (tests/servers/start.sh). The servers
// take free ports when they start and write them, as KEY=VALUE lines, into
// run/ports.env of their state folder: $ORVANE_TEST_SERVERS_DIR when set,
// otherwise the folder of this build tree that ctest's "servers" fixture uses.
#include <filesystem>
#include <string>

std::filesystem::path TestServersPortsFile();

// The port of ORVANE_PORT_<key>. Throws std::runtime_error, naming the file,
// when the servers are not running or have no such port.
int TestServerPort(const std::string& key);
