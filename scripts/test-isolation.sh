#!/usr/bin/env bash
# Shows that the test suite cannot be disturbed by other programs on this
# machine, nor by a second run of itself. While web servers of this script's
# own hold 127.0.0.1:18080 (a port the test servers used to take) and
# 0.0.0.0:6282 (the agent's port):
#   1. with ORVANE_TEST_FIXED_PORTS=1 the test servers refuse to start, at once,
#      naming the port and the process that holds it;
#   2. the whole suite of each build tree given passes; with two build trees,
#      both suites run at the same time.
# Not part of scripts/test.sh; run as root on Debian 12 after the Release
# build(s) (scripts/test.sh, or cmake --build build/release).
#
#   scripts/test-isolation.sh [build-dir [second-build-dir]]   (default: build/release)
set -uo pipefail
cd "$(dirname "$0")/.."
dirs=("${@:-build/release}")
for dir in "${dirs[@]}"; do
  [ -f "$dir/CTestTestfile.cmake" ] || { echo "no build in $dir: build it first" >&2; exit 1; }
done

work=$(mktemp -d /tmp/orvane-isolation-XXXXXX)
holders=()
cleanup() {
  local pid
  for pid in "${holders[@]}"; do kill -TERM "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

# A web server of our own on ADDRESS:PORT; returns once it answers.
hold() {
  local address=$1 port=$2 i
  mkdir -p "$work/site-$port"
  echo "not an Orvane test server" >"$work/site-$port/index.html"
  (cd "$work/site-$port" && exec /usr/bin/python3 -m http.server --bind "$address" "$port") \
    >"$work/holder-$port.log" 2>&1 &
  holders+=($!)
  for i in $(seq 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "holding $address:$port (pid ${holders[-1]})"
      return 0
    fi
    sleep 0.1
  done
  echo "could not hold $address:$port:" >&2
  cat "$work/holder-$port.log" >&2
  exit 1
}
hold 127.0.0.1 18080
hold 0.0.0.0 6282

status=0
echo
echo "==== 1. fixed ports: the test servers must refuse to start"
start=$(date +%s%N)
if ORVANE_TEST_FIXED_PORTS=1 ORVANE_TEST_SERVERS_DIR="$work/fixed" tests/servers/start.sh >"$work/fixed.log" 2>&1; then
  echo "FAILED: the test servers started although 18080 is held" >&2
  ORVANE_TEST_SERVERS_DIR="$work/fixed" tests/servers/stop.sh --force >/dev/null
  status=1
fi
cat "$work/fixed.log"
echo "refused after $(( ($(date +%s%N) - start) / 1000000 )) ms"
grep -q "port 18080 (ORVANE_PORT_HTTP_200) on 127.0.0.1 is taken by pid ${holders[0]} (python3)" "$work/fixed.log" ||
  { echo "FAILED: the message does not name port 18080 and its holder (pid ${holders[0]})" >&2; status=1; }

echo
echo "==== 2. the whole suite of: ${dirs[*]} (at the same time)"
pids=()
for i in "${!dirs[@]}"; do
  ctest --test-dir "${dirs[$i]}" --output-on-failure --timeout 300 ${CTEST_ARGS:-} >"$work/suite-$i.log" 2>&1 &
  pids+=($!)
done
# Each tree's servers run in a state folder of its own, on ports of their own:
# shown for each tree once its servers run (the fixture starts them mid-suite).
states=()
for i in "${!dirs[@]}"; do
  states+=("$(grep -o '/tmp/orvane-test-servers-[0-9a-f]*' "${dirs[$i]}/tests/servers/CTestTestfile.cmake" | head -1)")
done
declare -A shown=()
for t in $(seq 3000); do
  for i in "${!dirs[@]}"; do
    [ -n "${shown[$i]:-}" ] && continue
    port=$(grep -s '^ORVANE_PORT_HTTP_200=' "${states[$i]}/run/ports.env" | cut -d= -f2)
    [ -n "$port" ] || continue
    echo "${dirs[$i]}: servers running in ${states[$i]}, web server 200 on port $port"
    shown[$i]=1
  done
  [ ${#shown[@]} = ${#dirs[@]} ] && break
  kill -0 "${pids[@]}" 2>/dev/null || break   # a suite ended
  sleep 0.1
done
for i in "${!dirs[@]}"; do
  result=0
  wait "${pids[$i]}" || result=$?
  echo "--- ${dirs[$i]}: ctest exit status $result"
  grep -E "tests passed|tests failed|Total Test time" "$work/suite-$i.log"
  if [ $result != 0 ]; then
    status=1
    sed -n '/The following tests FAILED/,$p' "$work/suite-$i.log"
  fi
  cp "$work/suite-$i.log" "/tmp/orvane-isolation-suite-$i.log" && echo "whole log: /tmp/orvane-isolation-suite-$i.log"
done
exit $status
