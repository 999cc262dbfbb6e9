#!/usr/bin/env bash
# codepregen.exe's message boxes on a real desktop: Wine on a virtual X
# display, answered with keys pressed through the X server as an operator's
# keyboard would press them.
#   bash tests/win32/desktop_test.sh BUILD_DIR
# BUILD_DIR is a Windows build with its tests (codepregen.exe, the test
# client library, message_box_reader.exe). Needs wine, Xvfb, xdotool and
# ImageMagick's import (a screenshot of a failure is left in BUILD_DIR).
#
# Every step waits for what it needs (a window, the keyboard focus, the end
# of the program) with a time limit; no step relies on a pause being long
# enough.
set -euo pipefail

BUILD=$(cd "$1" && pwd)
EXE=$BUILD/codepregen.exe
CLIENT=$BUILD/tests/win32/fbclient.dll
READER=$BUILD/tests/win32/message_box_reader.exe
SHOT=$BUILD/desktop-test-failure.png
for file in "$EXE" "$CLIENT" "$READER"; do
  [ -f "$file" ] || { echo "desktop test: $file is missing" >&2; exit 1; }
done

WORK=$(mktemp -d /tmp/codepregen-desktop.XXXXXX)
# A prefix of its own, made on the display: a prefix made without one
# (as the headless suite's is) keeps showing nothing.
export WINEPREFIX=$WORK/prefix WINEARCH=win64 WINEDEBUG=-all LANG=C.UTF-8
# No debugger (a crash must fail, not wait in one), and no offers to
# install .NET and the HTML engine: those are windows of their own.
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
unset WAYLAND_DISPLAY

XVFB_PID=
PROGRAM_PID=
cleanup() {
  [ -n "$PROGRAM_PID" ] && kill "$PROGRAM_PID" 2>/dev/null
  [ -d "$WINEPREFIX" ] && wineserver -k >/dev/null 2>&1
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  rm -rf "$WORK"
  return 0
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# What the test did, with the time: printed when it fails.
step() { echo "$(date +%T.%N | cut -c1-12) $*" >>"$WORK/steps"; }
phase() {
  echo "== $*"
  step "== $*"
}

fail() {
  echo "desktop test FAILED: $*" >&2
  echo "steps:" >&2
  cat "$WORK/steps" >&2 2>/dev/null
  if [ -n "${DISPLAY:-}" ]; then
    echo "windows on the display:" >&2
    xwininfo -root -tree 2>/dev/null | grep -E '^ +0x[0-9a-f]+ "' >&2 || true
    import -window root "$SHOT" 2>/dev/null && echo "screenshot: $SHOT" >&2
  fi
  for file in "$WORK"/run/out "$WORK"/run/err; do
    [ -s "$file" ] && { echo "--- ${file##*/}:" >&2; cat "$file" >&2; }
  done
  exit 1
}

# wait_until SECONDS WHAT COMMAND...: runs COMMAND until it succeeds.
wait_until() {
  local seconds=$1 what=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "no $what within ${seconds} s"
    sleep 0.1
  done
}

# The X server picks a free display itself and writes its number once it
# accepts connections: two tests on one machine never take the same one.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$WORK/display" \
  2>"$WORK/xvfb.log" &
XVFB_PID=$!
display_ready() {
  kill -0 "$XVFB_PID" 2>/dev/null || fail "Xvfb ended: $(cat "$WORK/xvfb.log")"
  grep -qx '[0-9][0-9]*' "$WORK/display"
}
wait_until 30 "X display" display_ready
export DISPLAY=:$(cat "$WORK/display")
echo "== desktop test on display $DISPLAY, Wine prefix $WINEPREFIX"

mkdir "$WINEPREFIX"
wineserver -p
wineboot --init >/dev/null 2>&1
# The client library is found where a Firebird installation puts it: the
# folder it records in the registry (never the program's folder).
mkdir -p "$WINEPREFIX/drive_c/Firebird"
cp "$CLIENT" "$WINEPREFIX/drive_c/Firebird/"
wine reg add 'HKLM\SOFTWARE\Firebird Project\Firebird Server\Instances' /v DefaultInstance \
  /t REG_SZ /d 'C:\Firebird\' /f /reg:64 >/dev/null 2>&1

# Waits for the X window of the box with exactly this title to be shown;
# its id goes to WINDOW. xdotool walks the window tree, and a window that
# Wine destroys during the walk (the previous box, a helper window) ends the
# walk with an X error: such a search is repeated, as is one that found
# nothing yet.
shown_window() {
  local ids
  ids=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null) || return 1
  [ "$(wc -w <<<"$ids")" -eq 1 ] || fail "more than one window \"$1\": $ids"
  WINDOW=$ids
}
find_window() {
  local title=$1
  step "waiting for window \"$title\""
  wait_until 60 "window \"$title\"" shown_window "$title"
  step "window \"$title\" is $WINDOW"
}

# Checks what the system shows in the box: its text and its buttons.
expect_box() {
  local title=$1 expected=$2 seen
  step "reading box \"$title\""
  seen=$(wine "$READER" "$title" 60) || fail "box \"$title\" not readable"
  step "box \"$title\" read"
  [ "$seen" = "$expected" ] ||
    fail "box \"$title\" shows \"$seen\", expected \"$expected\""
}

focused() { [ "$(xdotool getwindowfocus -f 2>/dev/null)" = "$1" ]; }

# Presses KEY in the box's X window. Without a window manager nobody gives
# a new window the keyboard: the X server sends keys to the window under
# the pointer, which a centred box covers or not depending on its size. So
# the keyboard focus is put on the box, as a window manager would, and the
# key is pressed only once the server reports it there.
press() {
  local window=$1 key=$2
  step "focusing window $window"
  xdotool windowfocus "$window" 2>/dev/null || fail "window $window is gone"
  wait_until 30 "keyboard focus on window $window" focused "$window"
  step "pressing $key"
  xdotool key --clearmodifiers "$key"
}

# start ARGS...: runs codepregen.exe in $WORK/run, input from run/in.
start() {
  (cd "$WORK/run" && exec wine ./codepregen.exe "$@" <in >out 2>err) &
  PROGRAM_PID=$!
  step "started codepregen.exe $* as $PROGRAM_PID"
}

# Waits for the program's end; its exit status goes to STATUS.
program_ended() { ! kill -0 "$PROGRAM_PID" 2>/dev/null; }
finish() {
  wait_until 300 "end of codepregen.exe" program_ended
  STATUS=0
  wait "$PROGRAM_PID" || STATUS=$?
  step "codepregen.exe ended with $STATUS"
  PROGRAM_PID=
}

fresh_run_folder() {
  rm -rf "$WORK/run"
  mkdir "$WORK/run"
  cp "$EXE" "$WORK/run/"
  : >"$WORK/run/in"
}

expect_output() {
  local expected=$1 seen
  seen=$(tr -d '\r' <"$WORK/run/out")
  [ "$seen" = "$expected" ] || fail "standard output \"$seen\", expected \"$expected\""
}

# A code list file of LEN-digit codes: whole records of LEN digits and a
# zero byte; none within one digit of another or of the sentinel 0. Two
# codes differ in fewer than two digits exactly when, with some one
# position blanked out, they are equal. The count goes to RECORDS.
check_code_file() {
  local file=$1 len=$2 size records i
  size=$(stat -c %s "$file")
  [ $((size % (len + 1))) -eq 0 ] || fail "$file: size $size is not whole records"
  records=$((size / (len + 1)))
  [ "$records" -gt 1000 ] || fail "$file: only $records records"
  [ "$(tr '\0' '\n' <"$file" | wc -l)" -eq "$records" ] &&
    [ "$(tr '\0' '\n' <"$file" | grep -cx "[0-9]\{$len\}")" -eq "$records" ] ||
    fail "$file: a record is not $len digits and a zero byte"
  ! tr '\0' '\n' <"$file" | grep -qx '0*[1-9]\?0*' ||
    fail "$file: a record within one digit of 0"
  for ((i = 1; i <= len; i++)); do
    ! tr '\0' '\n' <"$file" | sed "s/./*/$i" | sort | uniq -d | grep -q . ||
      fail "$file: two records within one digit (position $i)"
  done
  RECORDS=$records
}

phase "a failure at the top level: a box with the message, closed by Enter"
fresh_run_folder
start abc
find_window Error
expect_box Error "'abc' is not a valid integer value
OK"
press "$WINDOW" Return
finish
[ "$STATUS" -eq 1 ] || fail "exit status $STATUS after the failure, expected 1"
expect_output ""
# The error stream holds only the run's end line for scripts.
[ "$(tr -d '\r' <"$WORK/run/err")" = '{"length":0,"appended":0,"left_out":0,"unsaved":0,"missing":0,"keys_full":0,"keys_total":0,"end":"failure","exit_status":1}' ] ||
  fail "the error stream holds more than the end line: $(cat "$WORK/run/err")"

# No settings key in the fresh prefix, and a client library that refuses
# every connection: the settings key's message, then the question.
# Standard input says No: with a desktop, only the box asks, and the line
# is left for the wait for Enter at the end.
no_database_run() {
  fresh_run_folder
  printf 'n\r\n' >"$WORK/run/in"
  start 5 /local 1
  find_window codepregen
  expect_box codepregen "В реестре не прописан путь к БД.
OK"
  # Shown while connecting: the database phase, and so the question, come
  # only after it is closed.
  expect_output "Len = 5
Priority set successfuly"
  press "$WINDOW" Return
  find_window 'БД не доступна'
  expect_box 'БД не доступна' "Начать генерацию с чистого листа?
&Yes
&No"
  # Written before the question: nothing more comes while it is open.
  expect_output "Len = 5
Priority set successfuly
No Data Base"
}

# The error stream holds the hints beside the boxes (the missing key's, and
# the line before the question), never the boxes' own texts, and then the
# run's end line for scripts.
expect_hints_only() {
  local err
  err=$(tr -d '\r' <"$WORK/run/err")
  [ "$(wc -l <<<"$err")" -eq 3 ] || fail "not two hint lines and the end line on the error stream: $err"
  [[ $(sed -n 3p <<<"$err") == '{"length":5,'* ]] || fail "no end line: $err"
  [[ $(sed -n 1p <<<"$err") == "Ключ настроек HKEY_LOCAL_MACHINE\\Software\\KALDOR\\KaldorAdmin не найден или не читается: "* ]] ||
    fail "no hint naming the settings key: $err"
  [[ $(sed -n 2p <<<"$err") == "Без базы данных выданные PIN-коды не проверяются: "* ]] ||
    fail "no line before the question: $err"
  ! grep -q 'В реестре не прописан путь к БД\|Начать генерацию с чистого листа' <<<"$err" ||
    fail "the boxes' texts also went to the error stream"
}

phase "no database, local mode declined with the No key"
no_database_run
press "$WINDOW" n
finish
# No settings key: the status of a missing setting.
[ "$STATUS" -eq 7 ] || fail "exit status $STATUS after No, expected 7"
expect_output "Len = 5
Priority set successfuly
No Data Base"
[ ! -e "$WORK/run/Codes5.lst" ] || fail "Codes5.lst written after No"
expect_hints_only

phase "no database, local mode accepted with the Yes key"
no_database_run
press "$WINDOW" y
finish
[ "$STATUS" -eq 0 ] || fail "exit status $STATUS after Yes, expected 0"
out=$(tr -d '\r' <"$WORK/run/out")
grep -qx 'Existing codes 1. Starting generation...' <<<"$out" ||
  fail "local mode did not start"
[ "$(tail -n 1 <<<"$out")" = "Stopped. " ] || fail "the run did not reach its end"
expect_hints_only
check_code_file "$WORK/run/Codes5.lst" 5
echo "   Codes5.lst: $RECORDS sound records"

echo "== desktop test passed"
