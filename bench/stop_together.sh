#!/bin/bash
# Three generation runs of one length in one folder on two cores, stopped
# together with SIGTERM once each has printed LINES status lines, as a
# shutdown stops them: prints how long they took to end after the signal,
# each run's exit status and peak resident set, and the lines before its
# end. Then checks the file with /verify.
#
#   bench/stop_together.sh PROGRAM FOLDER [LEN [KEYS [LINES [CORES]]]]
#
# Defaults: 12 digits, keys 1-5,7,64-70, 2 status lines, cores 0,1. FOLDER
# is made if missing; its code list file of LEN is removed first.
set -eu
program=$1
folder=$2
len=${3:-12}
keys=${4:-1-5,7,64-70}
lines=${5:-2}
cores=${6:-0,1}
mkdir -p "$folder/registry"
cp "$program" "$folder/codepregen"
cd "$folder"
rm -f "Codes$len.lst"
# No settings key: local mode, without a database whatever the machine has.
export CODEPREGEN_REGISTRY="$folder/registry"
timers=()
for i in 1 2 3; do
  echo y | /usr/bin/time -v -o "time$i.txt" taskset -c "$cores" ./codepregen "$len" /local "$keys" \
    > "out$i.txt" 2>&1 &
  timers+=($!)
done
sleep 1
runs=()
for t in "${timers[@]}"; do runs+=($(pgrep -P "$t")); done
start=$(date +%s)
status_lines() { grep -c '^[0-9][0-9]\.[0-9][0-9]\.[0-9][0-9] ' "$1" || true; }
while :; do
  ready=0
  for i in 1 2 3; do [ "$(status_lines "out$i.txt")" -ge "$lines" ] && ready=$((ready + 1)); done
  [ "$ready" -eq 3 ] && break
  sleep 0.2
done
echo "status line $lines of each after $(($(date +%s) - start)) s"
kill -TERM "${runs[@]}"
signalled=$(date +%s.%N)
wait
echo "all ended $(echo "$(date +%s.%N) - $signalled" | bc) s after SIGTERM"
for i in 1 2 3; do
  echo "== run $i: $(grep 'Exit status' "time$i.txt" | tr -d '\t'), $(grep 'Maximum resident' "time$i.txt" | tr -d '\t')"
  grep -v '^[0-9][0-9]\.' "out$i.txt" | tail -4
done
ls -l "Codes$len.lst"
./codepregen "$len" /verify < /dev/null | tail -4 || true
