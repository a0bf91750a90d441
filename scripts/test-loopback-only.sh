#!/usr/bin/env bash
# Runs the whole Release test suite inside a network namespace whose only
# interface is loopback: whatever a test sends can reach nothing but this
# namespace's own loopback (and the namespaces the tests make themselves), so a
# test that needed anything off the machine fails here. The loopback test
# servers are started inside the namespace for this run alone.
# Not part of scripts/test.sh; run as root on Debian 12 after a Release build
# (scripts/test.sh, or cmake --build build/release).
#
#   scripts/test-loopback-only.sh [build-dir]   (default: build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/release}
[ -f "$dir/CTestTestfile.cmake" ] || { echo "no build in $dir: build the Release configuration first" >&2; exit 1; }

if [ "${ORVANE_INSIDE_LOOPBACK_NS:-}" != 1 ]; then
  # A new network namespace (only "lo", down) and a mount namespace so that
  # "ip netns" of the tests does not touch the host's /run/netns.
  exec env ORVANE_INSIDE_LOOPBACK_NS=1 unshare --net --mount --propagation private "$0" "$@"
fi

ip link set lo up
mount -t tmpfs tmpfs /run/netns 2>/dev/null || { mkdir -p /run/netns && mount -t tmpfs tmpfs /run/netns; }
echo "interfaces in this namespace:"
ip -brief link
[ "$(ip -brief link | wc -l)" -eq 1 ] || { echo "more than loopback here" >&2; exit 1; }
echo "routes off loopback: $(ip route show | wc -l)"

# Servers of our own: the namespace's loopback is its own.
state=$(mktemp -d /tmp/orvane-loopback-servers-XXXXXX)
export ORVANE_TEST_SERVERS_DIR=$state
status=0
ctest --test-dir "$dir" --output-on-failure --timeout 300 ${CTEST_ARGS:-} || status=$?
echo "loopback counters after the run:"
ip -s link show lo
rm -rf "$state"
exit $status
