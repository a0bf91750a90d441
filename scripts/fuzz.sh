#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ (clang, ASan + UBSan) and runs each
# one in turn for a fixed time, starting from its seeds in fuzz/corpus/<name>/.
# Fails when any harness finds a crash, a sanitizer report, a broken property,
# a leak or a hang; the input that did it is kept in build/fuzz/findings/<name>/.
#
#   scripts/fuzz.sh                      every harness, 300 s each
#   scripts/fuzz.sh --seconds 20         every harness, 20 s each (the CI run)
#   scripts/fuzz.sh allow_list job_line  only these
#
# New inputs that reach new code stay in build/fuzz/corpus/<name>/ and seed the
# next run; a finding, once fixed, belongs in fuzz/corpus/<name>/ as a seed.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
seconds=300
harnesses=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --seconds=*) seconds=${1#*=}; shift ;;
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) harnesses+=("$1"); shift ;;
  esac
done
if [ ${#harnesses[@]} -eq 0 ]; then
  for dir in fuzz/corpus/*/; do harnesses+=("$(basename "$dir")"); done
fi

build=build/fuzz
launcher=()
if command -v ccache > /dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
mkdir -p build
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_FUZZ=ON \
  -DORVANE_BUILD_TESTS=OFF -DORVANE_BUILD_CONSOLE=OFF "${launcher[@]}" > "$build.configure.log" 2>&1 \
  || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j"$(nproc)" --target fuzzers

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
for name in "${harnesses[@]}"; do
  binary=$build/bin/fuzz_$name
  [ -x "$binary" ] || { echo "fuzz.sh: no harness $name" >&2; exit 2; }
  work=$build/corpus/$name
  findings=$build/findings/$name
  log=$build/logs/$name.log
  mkdir -p "$work" "$findings" "$(dirname "$log")"
  printf '%-14s ' "$name"
  if "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
       -print_final_stats=1 -artifact_prefix="$findings/" "$work" "fuzz/corpus/$name" > "$log" 2>&1; then
    done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1)
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "$runs runs in ${seconds}s; ${done_line#*DONE   }"
  else
    echo "FINDING (log $log)"
    grep -E 'ERROR: |runtime error|property does not hold|Test unit written|SUMMARY' "$log" | head -8 | sed 's/^/    /'
    failed+=("$name")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz.sh: findings in ${failed[*]}; reproduce with $build/bin/fuzz_<name> <input>" >&2
  exit 1
fi
echo "fuzz.sh: no findings in ${#harnesses[@]} harnesses"
