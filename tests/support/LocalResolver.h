#pragma once
// For tests of names that cannot be resolved: the lookup must stay on this
// machine, whatever resolver the host is configured with. Both helpers give
// the code under test a mount namespace of its own whose /etc/resolv.conf names
// a resolver on loopback where nothing answers, so a lookup of a name that
// /etc/hosts does not know fails at once and sends no packet off loopback.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

// Runs `body` in a forked child with a private mount namespace (the resolver
// above) and a private network namespace (whose loopback is down, so not even
// a loopback packet is sent). Returns what `body` returned, or nullopt when the
// namespaces cannot be made here.
std::optional<int> InChildWithLocalResolver(const std::function<int()>& body);

// RunProgram, with the program in a private mount namespace whose resolver is
// 127.0.0.1 port 53, checked to have no listener, so that every query is
// refused on loopback. The program keeps this machine's network (and so the
// loopback test servers). Fails the run (exit code -1, a message in Output)
// when the check or the namespace fails.
RunResult RunProgramWithLocalResolver(const std::vector<std::string>& argv,
                                      std::chrono::milliseconds limit = std::chrono::seconds(30));
