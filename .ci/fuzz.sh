#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs each for a bounded time, starting from
# the seed corpus in fuzz/corpus (which it leaves untouched). A crash, a leak,
# undefined behaviour or a failed property check fails the script; the input
# that caused it is kept in the build folder as crash-<target>-*.
#
#   FUZZ_SECONDS     time per target (default 45)
#   FUZZ_BUILD_DIR   build folder (default $TMPDIR/codepregen-fuzz)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-45}
build=${FUZZ_BUILD_DIR:-${TMPDIR:-/tmp}/codepregen-fuzz}
targets=(key_list code_text code_file command_line)

CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2

summary=()
for target in "${targets[@]}"; do
  corpus=$(mktemp -d)
  cp "$root/fuzz/corpus/$target/"* "$corpus/"
  # Scratch files of the targets, in memory when possible.
  scratch=$(mktemp -d -p "$([ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")")
  log="$build/$target.log"
  echo "== fuzz_$target for ${seconds}s"
  if ! TMPDIR="$scratch" "$build/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/crash-$target-" "$corpus" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz_$target FAILED (log: $log)"
    exit 1
  fi
  rm -rf "$corpus" "$scratch"
  runs=$(awk '/stat::number_of_executed_units/ {print $2}' "$log")
  cover=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 || true)
  summary+=("fuzz_$target: $runs executions in ${seconds}s, ${cover:-cov: ?}, no failure")
done
printf '%s\n' "${summary[@]}"
