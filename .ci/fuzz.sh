#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs each for a bounded time, starting from
# the seed corpus in fuzz/corpus (which it leaves untouched). A crash, a leak,
# undefined behaviour or a failed property check fails the script; the input
# that caused it is kept in the build folder as crash-<target>-*.
#
# Each target must also keep its speed: a target that runs fewer executions
# per second than its floor below fails the script, named with its rate. A
# fuzzer that has become a hundred times slower tries too few inputs to guard
# anything, and would otherwise pass without a word.
#
#   FUZZ_SECONDS     time per target (default 45)
#   FUZZ_BUILD_DIR   build folder, kept (default: a new private folder, removed
#                    when every target passed). An existing folder must be the
#                    user's own and writable by nobody else.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-45}

# Executions per second below which a target fails: about a tenth of what
# each does with a core to itself under the sanitizers. A loaded machine
# that leaves the fuzzer a third of a core costs a third of the rate and
# passes; the code list target's reallocating load (a tenth of today's rate)
# fails. Figures in docs/reliability.md.
declare -A floor=(
  [key_list]=8000
  [code_text]=6000
  [code_file]=3000
  [command_line]=4000
  [settings_key]=200
  [verify]=350
  [memory_limit]=8000
)
targets=(key_list code_text code_file command_line settings_key verify memory_limit)

# The build folder holds the programs that are then run: another local user
# must not be able to put their own there first or swap them in between.
if [ -n "${FUZZ_BUILD_DIR:-}" ]; then
  build=$FUZZ_BUILD_DIR
  keep_build=1
  if [ -L "$build" ]; then
    echo "FUZZ_BUILD_DIR $build is a symbolic link; give the folder itself" >&2
    exit 1
  fi
  mkdir -p -m 700 "$build"
  read -r owner mode < <(stat -c '%u %a' "$build")
  if [ "$owner" != "$(id -u)" ] || (( 8#$mode & 022 )); then
    echo "FUZZ_BUILD_DIR $build is not this user's own, or others may write in it (owner $owner, mode $mode)" >&2
    exit 1
  fi
  # Nor may anyone else rename it away: each folder above it is root's or the
  # user's, and sticky where others may write (as /tmp is).
  above=$(cd "$build/.." && pwd -P)
  while :; do
    read -r owner mode < <(stat -c '%u %a' "$above")
    if { [ "$owner" != 0 ] && [ "$owner" != "$(id -u)" ]; } || { (( 8#$mode & 022 )) && ! (( 8#$mode & 01000 )); }; then
      echo "FUZZ_BUILD_DIR $build lies in $above, which others may change (owner $owner, mode $mode)" >&2
      exit 1
    fi
    [ "$above" = / ] && break
    above=$(dirname "$above")
  done
else
  build=$(mktemp -d "${TMPDIR:-/tmp}/codepregen-fuzz.XXXXXX")
  keep_build=0
fi
echo "== building the fuzz targets in $build"

CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2

summary=()
slow=()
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
  rate=$(awk '/stat::average_exec_per_sec/ {print $2}' "$log")
  cover=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 || true)
  summary+=("fuzz_$target: $runs executions in ${seconds}s, $rate/s (floor ${floor[$target]}/s), ${cover:-cov: ?}")
  if [ -z "$rate" ] || (( rate < floor[$target] )); then
    slow+=("fuzz_$target runs ${rate:-?} executions per second, below its floor of ${floor[$target]}/s (log: $log)")
  fi
done
printf '%s\n' "${summary[@]}"
if ((${#slow[@]} > 0)); then
  printf 'FAILED: %s\n' "${slow[@]}"
  exit 1
fi
echo "No failure in any target, each above its floor."
if ((keep_build == 0)); then rm -rf "$build"; fi
