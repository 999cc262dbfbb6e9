#!/bin/bash
# A whole run of the program as an operator starts it, measured with
# /usr/bin/time -v, stopped by SIGTERM to the program once a status line
# shows at least CODES codes (or when the run ends by itself): the figures
# of docs/performance.md's whole runs.
#
#   bench/run_until_codes.sh PROGRAM FOLDER LEN KEYS CODES
#
# PROGRAM is copied into FOLDER (made if missing; a code list file already
# there is kept and loaded), and run there in local mode without a database
# (an empty settings folder), answering the local-mode question. The
# program's output goes to FOLDER/out.txt, time's report to FOLDER/time.txt;
# the last status line and time's main figures are printed at the end.
set -u
if [ $# -ne 5 ]; then
  echo "usage: $0 PROGRAM FOLDER LEN KEYS CODES" >&2
  exit 2
fi
program=$1 folder=$2 len=$3 keys=$4 codes=$5
mkdir -p "$folder/registry"
cp "$program" "$folder/codepregen"
cd "$folder" || exit 1
rm -f out.txt time.txt
start=$(date +%s)
echo "start $(date -u +%H:%M:%S) UTC, $(uptime)"
# The answer to the question, then nothing: a stopped run does not wait
# for Enter, and one that ends by itself reads the end of input.
printf 'y\n' | CODEPREGEN_REGISTRY="$folder/registry" /usr/bin/time -v -o time.txt \
  ./codepregen "$len" /local "$keys" > out.txt 2> err.txt &
timer=$!
program_pid=""
while kill -0 "$timer" 2> /dev/null; do
  sleep 2
  [ -n "$program_pid" ] || program_pid=$(pgrep -P "$timer" -x codepregen)
  last=$(grep -E '^[0-9]{2}\.[0-9]{2}\.[0-9]{2} ' out.txt | tail -1)
  # The count starts right after the date and time, in a field of nine
  # characters that a longer count overflows: from 10^8 codes on it touches
  # the time, so it is not a blank-separated field of the whole line.
  shown=$(echo "${last:17}" | awk '{ print $1 }')
  if [ -n "$shown" ] && [ "$shown" -ge "$codes" ] && [ -n "$program_pid" ]; then
    kill -TERM "$program_pid"
    break
  fi
done
wait "$timer"
status=$?
echo "end $(date -u +%H:%M:%S) UTC after $(( $(date +%s) - start )) s, exit status $status, $(uptime)"
grep -E '^[0-9]{2}\.[0-9]{2}\.[0-9]{2} ' out.txt | tail -1
grep -vE '^[0-9]{2}\.[0-9]{2}\.[0-9]{2} |Date  \|' out.txt | tail -4
grep -E 'Elapsed|User time|System time|Maximum resident|Exit status' time.txt
ls -l "Codes$len.lst"
