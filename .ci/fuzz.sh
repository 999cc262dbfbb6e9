#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs each for a bounded time. A crash, a
# leak, undefined behaviour or a failed property check fails the script; the
# input that caused it is kept in the build folder as crash-<target>-*.
#
# Each target first replays its seed corpus (fuzz/corpus/<target>, which it
# leaves untouched) input by input: an input that once failed must never fail
# again. Then it fuzzes from that corpus with a seed fixed for the commit, so
# that a red run can be run again exactly: the log prints the seed and the
# command that repeats the run.
#
# Each target must also keep its speed: a target that runs fewer executions
# per second than its floor below fails the script, named with its rate. A
# fuzzer that has become a hundred times slower tries too few inputs to guard
# anything, and would otherwise pass without a word.
#
#   FUZZ_SECONDS     time per target (default 45)
#   FUZZ_RUNS        executions per target instead of a time: a failed run
#                    prints the number it got to, to be run again exactly
#   FUZZ_TARGETS     the targets to run, blank-separated (default: all)
#   FUZZ_SEED        the seed of the mutations (default: from the commit,
#                    `git rev-parse HEAD`; without git, from the sources)
#   FUZZ_BUILD_DIR   build folder, kept (default: a new private folder, removed
#                    when every target passed). An existing folder must be the
#                    user's own and writable by nobody else.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-45}

# Executions per second below which a target fails: about a tenth of what
# each does with a core to itself under the sanitizers. A loaded machine
# that leaves the fuzzer a third of a core costs a third of the rate and
# passes; a slow-down by ten times or more fails. The code list and command
# line targets run the program's append and its whole run for each input, so
# their floors are lower. Figures in docs/reliability.md.
declare -A floor=(
  [key_list]=1000
  [code_text]=1000
  [code_file]=350
  [command_line]=350
  [settings_key]=200
  [verify]=350
  [memory_limit]=1000
  [control_group]=800
)
all_targets=(key_list code_text code_file command_line settings_key verify memory_limit control_group)
read -r -a targets <<<"${FUZZ_TARGETS:-${all_targets[*]}}"
for target in "${targets[@]}"; do
  if [ -z "${floor[$target]:-}" ]; then
    echo "FUZZ_TARGETS: no target $target (there are: ${all_targets[*]})" >&2
    exit 1
  fi
done

# One seed per commit: the same commit fuzzes the same inputs in the same
# order on every machine (as far as its speed takes it in the time given).
# libFuzzer takes 0 as "pick one at random", so the seed is 1 to 2^31 - 1.
if [ -n "${FUZZ_SEED:-}" ]; then
  seed=$FUZZ_SEED
  seed_from="FUZZ_SEED"
else
  if [ "$(git -C "$root" rev-parse --show-toplevel 2>/dev/null)" = "$(cd "$root" && pwd -P)" ] &&
      commit=$(git -C "$root" rev-parse HEAD 2>/dev/null); then
    seed_from="commit $commit"
    if [ -n "$(git -C "$root" status --porcelain --untracked-files=no 2>/dev/null)" ]; then
      seed_from="$seed_from, with changes not committed"
    fi
  else
    # No git (a source archive): the sources themselves decide.
    commit=$(cd "$root" && find entry generation platform database fuzz -type f -print0 2>/dev/null |
      LC_ALL=C sort -z | xargs -0 sha256sum | sha256sum | cut -c1-40)
    seed_from="sources $commit"
  fi
  seed=$(( 16#${commit:0:8} % 2147483647 ))
  if ((seed == 0)); then seed=1; fi
fi
if ! [[ "$seed" =~ ^[0-9]+$ ]] || (( seed < 1 || seed > 2147483647 )); then
  echo "FUZZ_SEED must be a number from 1 to 2147483647, not '$seed'" >&2
  exit 1
fi
echo "== fuzz seed $seed ($seed_from)"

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

# The same seed takes the same path only where the fuzzer sees the same
# coverage for the same input. Two things change it between runs of one
# program: libFuzzer rereads its corpus folder every second (a time, not a
# count), and address space layout randomisation moves the stack and the heap,
# which the stack-depth feature and comparisons of pointers see. So the corpus
# is not reread, and the targets run without randomisation where the system
# allows it (setarch -R).
if setarch "$(uname -m)" -R true 2>/dev/null; then
  same_layout=(setarch "$(uname -m)" -R)
else
  same_layout=()
  echo "== setarch -R is refused here: runs with this seed may take different paths"
fi
# FUZZ_RUNS (a number of executions, for a rerun of a failed run on any
# machine) or FUZZ_SECONDS.
if [ -n "${FUZZ_RUNS:-}" ]; then
  if ! [[ "$FUZZ_RUNS" =~ ^[1-9][0-9]*$ ]]; then
    echo "FUZZ_RUNS must be a number of executions, not '$FUZZ_RUNS'" >&2
    exit 1
  fi
  bound=(-runs="$FUZZ_RUNS")
  bound_text="$FUZZ_RUNS executions"
else
  bound=(-max_total_time="$seconds")
  bound_text="${seconds}s"
fi

summary=()
slow=()
for target in "${targets[@]}"; do
  program="$build/fuzz_$target"
  # Scratch files of the targets, in memory when possible.
  scratch_base=$([ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")
  scratch=$(mktemp -d -p "$scratch_base")
  seeds=("$root/fuzz/corpus/$target/"*)
  log="$build/$target.replay.log"
  echo "== fuzz_$target: replaying its ${#seeds[@]} corpus inputs"
  if ! TMPDIR="$scratch" "$program" -timeout=10 -rss_limit_mb=2048 "${seeds[@]}" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz_$target FAILED on an input of its corpus (log: $log): the last \"Running: FILE\""
    echo "above. Run it alone with:  TMPDIR=\$(mktemp -d) $program FILE"
    exit 1
  fi
  rm -rf "$scratch"

  corpus=$(mktemp -d)
  cp "${seeds[@]}" "$corpus/"
  rm -f "$build/crash-$target-"*
  scratch=$(mktemp -d -p "$scratch_base")
  log="$build/$target.log"
  echo "== fuzz_$target for $bound_text, seed $seed:"
  echo "   ${same_layout[*]} $program -seed=$seed ${bound[*]} -reload=0 -timeout=10 -rss_limit_mb=2048 CORPUS"
  if ! TMPDIR="$scratch" "${same_layout[@]}" "$program" -seed="$seed" "${bound[@]}" -reload=0 \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/crash-$target-" "$corpus" >"$log" 2>&1; then
    tail -n 60 "$log"
    runs=$(awk '/stat::number_of_executed_units/ {print $2}' "$log")
    echo "fuzz_$target FAILED after ${runs:-?} executions (log: $log)"
    for input in "$build/crash-$target-"*; do
      [ -e "$input" ] || continue
      echo "The input that failed: $input (base64: $(base64 -w0 "$input" | cut -c1-2000))"
      echo "  run it alone:  TMPDIR=\$(mktemp -d) $program $input"
    done
    echo "  run the same fuzzing again (this commit's corpus and seed; as many executions, so"
    echo "  the speed of the machine does not matter):"
    echo "    FUZZ_SEED=$seed FUZZ_RUNS=${runs:-N} FUZZ_TARGETS=$target bash .ci/fuzz.sh"
    exit 1
  fi
  rm -rf "$corpus" "$scratch"
  runs=$(awk '/stat::number_of_executed_units/ {print $2}' "$log")
  rate=$(awk '/stat::average_exec_per_sec/ {print $2}' "$log")
  cover=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 || true)
  summary+=("fuzz_$target: ${#seeds[@]} corpus inputs replayed; $runs executions in $bound_text, $rate/s (floor ${floor[$target]}/s), ${cover:-cov: ?}")
  if [ -z "$rate" ] || (( rate < floor[$target] )); then
    slow+=("fuzz_$target runs ${rate:-?} executions per second, below its floor of ${floor[$target]}/s (log: $log)")
  fi
done
printf '%s\n' "${summary[@]}"
if ((${#slow[@]} > 0)); then
  printf 'FAILED: %s\n' "${slow[@]}"
  exit 1
fi
echo "No failure in any target, each above its floor (seed $seed)."
if ((keep_build == 0)); then rm -rf "$build"; fi
