#pragma once
// Ports of the loopback test servers, by key (ORVANE_PORT_<key> of the ports
// file that tests/servers/start.sh wrote for the servers it started).
#include <string>

#include "tests/support/TestServerPorts.h"

inline int ServerPort(const std::string& key) { return TestServerPort(key); }
