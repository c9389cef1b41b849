#!/usr/bin/env bash
# Runs the whole benchmark program in one process with a short minimum time
# and checks that it reaches its ratio table: every benchmark has to leave
# the process as it found it (servers, the resource loader, worlds, threads)
# for the ones after it. Builds the release preset with the benchmarks; not
# part of CI.
#   BENCH_MIN_TIME  the least time of each benchmark, in seconds (default 0.01)
#   BENCH_TIMEOUT   seconds after which the run counts as hung (default 1800)
#   JOBS            build jobs (default the cores)
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${JOBS:-$(nproc)}
cmake --preset release -DZOLT_BUILD_BENCH=ON >/dev/null
cmake --build --preset release -j "$jobs" --target zolt_bench
log=build/release/bench-check.log
status=0
timeout "${BENCH_TIMEOUT:-1800}" ./build/release/bin/zolt_bench \
  --benchmark_min_time="${BENCH_MIN_TIME:-0.01}" >"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ] || ! grep -q '^Ratios (peer time' "$log"; then
  tail -n 40 "$log"
  echo "check-bench: the benchmark program did not run whole (exit status $status; log: $log)" >&2
  exit 1
fi
# A benchmark that could not measure what it is for says so and is skipped.
if grep -q 'ERROR OCCURRED' "$log"; then
  grep 'ERROR OCCURRED' "$log" >&2
  echo "check-bench: a benchmark stopped on an error (log: $log)" >&2
  exit 1
fi
echo "check-bench: every benchmark ran in one process, up to the ratio table (log: $log)"
