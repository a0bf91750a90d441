#!/usr/bin/env bash
# Builds everything and runs every test: a Release build with warnings as errors
# (all tests, the GUI ones offscreen and once under Xvfb), then the whole suite
# again under AddressSanitizer + UndefinedBehaviorSanitizer, then everything but
# the console under ThreadSanitizer. Run as root on Debian 12.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
jobs=$(nproc)

step() { printf '\n==== %s (%s)\n' "$*" "$(date +%T)"; }

step "installing packages"
scripts/install-deps.sh

run_suite() {
  local dir=$1; shift
  local label=$1; shift
  step "configure $label"
  cmake -S "$top" -B "$dir" "$@" > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
  step "build $label"
  cmake --build "$dir" -j"$jobs"
  step "test $label"
  ctest --test-dir "$dir" --output-on-failure --timeout 300 -j"${TEST_JOBS:-1}" ${CTEST_ARGS:-}
}

mkdir -p build
# Every suite runs two tests at a time (the test servers, installations and the
# agent's namespaces keep them apart; most tests wait on sockets): what the
# suites are run with here, whatever the machine's processors. TEST_JOBS=1 runs
# them one at a time.
export TEST_JOBS=${TEST_JOBS:-2}
run_suite build/release release -DCMAKE_BUILD_TYPE=Release -DORVANE_WERROR=ON

# The Debian packages, made from the Release build just tested: lintian, the
# units' exposure, then install, upgrade, remove and purge on this machine.
step "Debian packages from the release build"
tests/package/package-cycle.sh build/release

# The same packages under a real systemd: a fresh Debian 12 root (cached in
# /var/cache/orvane-ci, made with debootstrap when missing) booted as a
# container with a private network; each case is named in the output.
step "Debian packages under systemd in a container"
tests/package/systemd-cycle.sh build/release

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite build/asan "address+undefined sanitizers" -DCMAKE_BUILD_TYPE=Debug -DORVANE_SANITIZE=address,undefined

export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
run_suite build/tsan "thread sanitizer, everything but the console" -DCMAKE_BUILD_TYPE=Debug -DORVANE_SANITIZE=thread -DORVANE_BUILD_CONSOLE=OFF

# Fuzzing: every parser of untrusted bytes runs under libFuzzer (clang, ASan +
# UBSan) for a short fixed time; any finding fails the run (scripts/fuzz.sh).
step "fuzz every parser for ${FUZZ_SECONDS:-20} s each"
scripts/fuzz.sh --seconds "${FUZZ_SECONDS:-20}"

step "all tests passed"
