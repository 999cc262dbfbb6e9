#!/usr/bin/env bash
# The keyed digit sets are a build setting: a bad table stops the configure
# step with a message naming the fault, and a build made with another table
# puts that table's digits into its codes and prints that table's fingerprint.
#   keyed_digit_sets_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1
work=$2
mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

default_table="02468/13579,13579/02468,01234/56789,56789/01234,01458/23679,23679/01458,03479/12568"

# --- Bad tables: each is refused, with the reason -------------------------
cat > "$work/check.cmake" <<CMAKE
include("$source_dir/cmake/KeyedDigitSets.cmake")
codepregen_keyed_digit_sets("\${TABLE}" "$work/check-out" fingerprint)
message("fingerprint \${fingerprint}")
CMAKE
bad_cases=(
  "|is empty"
  "02468/13579,13579/02468,01234/56789,56789/01234,01458/23679,23679/01458|has 6 positions, needs 7"
  "$default_table,02468/13579|has 8 positions, needs 7"
  "02468/13579;13579/02468,01234/56789,56789/01234,01458/23679,23679/01458,03479/12568|not semicolons"
  "02468/13579,13579/02468,0123/456789,56789/01234,01458/23679,23679/01458,03479/12568|position 3, set for bit 0 \"0123\": has 4 digits, needs 5"
  "02468/13579,13579/02468,01234/56789,56789/01234,01458/23679,23679/01458,03479/125689|position 7, set for bit 1 \"125689\": has 6 digits"
  "02468/13579,13579/02468,01234/56789,56789/01234,01458/23679,23679/01458,03479/12558|position 7, set for bit 1 \"12558\": digit 5 occurs twice"
  "02468/13579,13579/02468,01234/56789,56789/01234,01458/23678,23679/01458,03479/12568|position 5 \"01458/23678\": digit 8 is in both sets"
  "02468/13579,13579/02468,01234/5678x,56789/01234,01458/23679,23679/01458,03479/12568|position 3 \"01234/5678x\": needs two sets of digits separated by a slash"
  "02468/13579,1357902468,01234/56789,56789/01234,01458/23679,23679/01458,03479/12568|position 2 \"1357902468\": needs two sets of digits separated by a slash"
)
for case in "${bad_cases[@]}"; do
  table=${case%|*}
  expected=${case##*|}
  if output=$(cmake -DTABLE="$table" -P "$work/check.cmake" 2>&1); then
    fail "table \"$table\" was accepted: $output"
  fi
  # CMake wraps long messages: compare with the line breaks undone.
  flat=$(printf '%s\n' "$output" | tr -s ' \n' '  ')
  [[ $flat == *"$expected"* ]] || fail "table \"$table\": expected \"$expected\" in: $output"
done

# Sets are read in the order written; the fingerprint only sees which digits
# each set holds, and blanks do not count.
cmake -DTABLE="$default_table" -P "$work/check.cmake" > "$work/default.out" 2>&1
cmake -DTABLE="86420/97531, 13579/02468,43210/56789,56789/01234,01458/23679,23679/01458,03479/12568" \
  -P "$work/check.cmake" > "$work/reordered.out" 2>&1
cmp -s "$work/default.out" "$work/reordered.out" || fail "reordered sets change the fingerprint"

# The real configure step refuses a bad table too.
rm -rf "$work/refused"
if output=$(cmake -S "$source_dir" -B "$work/refused" -DCODEPREGEN_TESTS=OFF \
              -DCODEPREGEN_KEYED_DIGIT_SETS="02468/13579" 2>&1); then
  fail "configure accepted a table of one position"
fi
[[ $output == *"has 1 positions, needs 7"* ]] || fail "configure error without the reason: $output"

# --- A build with another table ------------------------------------------
# Written with blanks and with sets out of order, as an operator might.
other_table="01289/34567, 45670/12389, 13579/02468, 98765/43210, 23456/78901, 06789/12345, 14709/23568"
other_canonical="01289/34567,04567/12389,13579/02468,56789/01234,23456/01789,06789/12345,01479/23568"
build="$work/other-table"
cmake -S "$source_dir" -B "$build" -DCODEPREGEN_TESTS=OFF -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DCODEPREGEN_KEYED_DIGIT_SETS="$other_table" > "$work/configure.out"
cmake --build "$build" --target codepregen -j2 > "$work/build.out" \
  || { cat "$work/build.out"; fail "the build with another table failed"; }

expected_fingerprint=$(printf %s "$other_canonical" | sha256sum | cut -c1-12)
default_fingerprint=$(printf %s "$default_table" | sha256sum | cut -c1-12)
[ "$expected_fingerprint" != "$default_fingerprint" ] || fail "the two tables share a fingerprint"
version=$("$build/codepregen" --version)
[[ $version == *"keyed digit sets $expected_fingerprint"* ]] \
  || fail "--version of the other build: \"$version\", expected fingerprint $expected_fingerprint"

# A local run with the single key 85 (bits 1,0,1,0,1,0,1 for the second to
# the eighth digit), in a folder of its own with no settings key.
run="$work/run"
rm -rf "$run"
mkdir -p "$run/registry"
cp "$build/codepregen" "$run/"
printf 'y\n' | CODEPREGEN_REGISTRY="$run/registry" \
  ISC_USER= ISC_PASSWORD= "$run/codepregen" 8 /local 85 > "$run/out.txt" 2>&1 \
  || { cat "$run/out.txt"; fail "the local run failed"; }
[ -s "$run/Codes8.lst" ] || fail "no codes written"

# How many records decode to key 85 under TABLE (seven "set0/set1" pairs).
records_with_key() {
  tr '\0' '\n' < "$run/Codes8.lst" | awk -v table="$1" -v key=85 '
    BEGIN { n = split(table, pos, ",") }
    {
      if (length($0) != 8 || $0 !~ /^[0-9]+$/) { bad++; next }
      k = 0
      for (p = 1; p <= 7; p++) {
        split(pos[p], sets, "/")
        d = substr($0, p + 1, 1)
        if (index(sets[2], d) > 0) k += 2 ^ (p - 1)
      }
      total++
      if (k == key) match_count++
    }
    END { printf "%d %d %d\n", total, match_count, bad }'
}
read -r total matching bad < <(records_with_key "$other_canonical")
[ "$bad" -eq 0 ] || fail "$bad records are not 8 digits"
[ "$total" -gt 1000 ] || fail "only $total records written"
[ "$matching" -eq "$total" ] || fail "$((total - matching)) of $total records do not carry key 85 under the build's table"
# The check tells the tables apart: under the default table the same records
# mostly carry other keys.
read -r _ default_matching _ < <(records_with_key "$default_table")
[ "$default_matching" -lt "$((total / 2))" ] \
  || fail "$default_matching of $total records also decode to 85 under the default table"
echo "ok: $total codes of the other table's build carry key 85; fingerprint $expected_fingerprint"
