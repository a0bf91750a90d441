#!/usr/bin/env bash
# Runs the whole test suite while every core is busy: builds the Release and
# ThreadSanitizer configurations (as scripts/test.sh does), starts
# `stress-ng --cpu <cores>`, and runs each suite twice in a row under that load.
# Not part of scripts/test.sh; run as root on Debian 12.
#
#   scripts/test-under-load.sh [release|tsan|both] [runs]   (default: both 2)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
which=${1:-both}
runs=${2:-2}
cores=$(nproc)

command -v stress-ng >/dev/null ||
  { echo "stress-ng not found: install the Debian package stress-ng (scripts/install-deps.sh)" >&2; exit 1; }

step() { printf '\n==== %s (%s)\n' "$*" "$(date +%T)"; }
launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
command -v ccache >/dev/null || launcher=()

build() {   # build DIR CMAKE-ARGS...
  local dir=$1; shift
  step "configure and build $dir"
  cmake -S "$top" -B "$dir" "${launcher[@]}" "$@" > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
  cmake --build "$dir" -j"$cores"
}

configs=()
case $which in
  release|both) configs+=(release) ;;&
  tsan|both) configs+=(tsan) ;;
  release) ;;
  *) echo "usage: $0 [release|tsan|both] [runs]" >&2; exit 2 ;;
esac

mkdir -p build
for c in "${configs[@]}"; do
  case $c in
    release) build build/release -DCMAKE_BUILD_TYPE=Release -DORVANE_WERROR=ON ;;
    tsan) build build/tsan -DCMAKE_BUILD_TYPE=Debug -DORVANE_SANITIZE=thread -DORVANE_BUILD_CONSOLE=OFF ;;
  esac
done

# The load: one busy worker per core, for at most three hours.
load_cmd=(stress-ng --cpu "$cores" --cpu-method matrixprod --timeout 3h --quiet)
step "starting the load: ${load_cmd[*]}"
"${load_cmd[@]}" &
load_pid=$!
trap 'kill "$load_pid" 2>/dev/null || true; wait "$load_pid" 2>/dev/null || true' EXIT

export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
status=0
summary=()
for c in "${configs[@]}"; do
  for run in $(seq "$runs"); do
    step "test $c, run $run of $runs, under load"
    log=build/$c.under-load.$run.log
    start=$(date +%s)
    if ctest --test-dir "build/$c" --output-on-failure --timeout 300 ${CTEST_ARGS:-} >"$log" 2>&1; then
      result=passed
    else
      result=FAILED; status=1
      grep -E '^\s+[0-9]+ - ' "$log" >&2 || true
    fi
    summary+=("$c run $run: $result, $(grep -E 'tests passed|tests failed' "$log" | tail -1) ($(( $(date +%s) - start )) s, log $log)")
    tail -n 3 "$log"
  done
done

step "summary (load: ${load_cmd[*]})"
printf '%s\n' "${summary[@]}"
exit $status
