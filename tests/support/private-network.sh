#!/bin/bash
# Runs a test program in network and PID namespaces of its own, whose only
# interface is a loopback that nothing else on the machine shares. For tests of
# the agent's port: the service always connects to port 6282, so those tests
# cannot take a free port instead; here they take 6282 whatever else on the
# machine listens on it, and two test runs at once never meet. With
# --with-test-servers, the loopback test servers (tests/servers/start.sh) are
# started inside for this program alone, and their ports written where
# TestServerPorts.h reads them. Every process started inside ends with the
# program (the namespace's first process is this script).
# Used as the test programs' CROSSCOMPILING_EMULATOR, so that gtest's test
# listing at build time runs the program directly.
#
#   private-network.sh [--with-test-servers] PROGRAM [ARGS...]
set -u
servers=0
[ "${1:-}" = --with-test-servers ] && { servers=1; shift; }
for arg in "$@"; do
    [ "$arg" = --gtest_list_tests ] && exec "$@"
done

if [ "${ORVANE_IN_PRIVATE_NETWORK:-}" != 1 ]; then
    flags=()
    [ $servers = 1 ] && flags=(--with-test-servers)
    exec env ORVANE_IN_PRIVATE_NETWORK=1 unshare --net --pid --fork --kill-child --mount-proc -- \
        "$0" "${flags[@]}" "$@"
fi

ip link set lo up || { echo "private-network.sh: cannot bring up loopback" >&2; exit 1; }
if [ $servers = 0 ]; then
    "$@"
    exit $?
fi
servers_dir=$(cd "$(dirname "$0")/../servers" && pwd)
state=$(mktemp -d /tmp/orvane-private-servers-XXXXXX)
export ORVANE_TEST_SERVERS_DIR=$state ORVANE_TEST_SERVERS_HOLDER=$$
"$servers_dir/start.sh" >"$state.start.log" 2>&1 || { cat "$state.start.log" >&2; rm -rf "$state" "$state.start.log"; exit 1; }
"$@"
status=$?
"$servers_dir/stop.sh" >/dev/null 2>&1
rm -rf "$state" "$state.start.log"
exit $status
