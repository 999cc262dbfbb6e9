#!/usr/bin/env bash
# The setup program as an administrator's script runs it: silently (/S) into
# a folder of its choosing (/D=), for the operators' group /OPERATORS=, in a
# Wine prefix of its own; then the program from there, a second install over
# the first, and the silent uninstaller. A group the system does not know
# stops setup before anything is made. The access lists setup gives are
# compared where the system keeps them (Wine derives them from the Linux
# modes instead).
#   bash tests/win32/setup_test.sh BUILD_DIR
# BUILD_DIR is a Windows build with its tests and the setup program made by
# `cpack -G NSIS` (codepregen-VERSION-win64-setup.exe).
set -euo pipefail

BUILD=$(cd "$1" && pwd)
VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")
SETUP=$BUILD/codepregen-$VERSION-win64-setup.exe
CLIENT=$BUILD/tests/win32/fbclient.dll
READER=$BUILD/tests/win32/access_list_reader.exe
for file in "$SETUP" "$CLIENT" "$READER"; do
  [ -f "$file" ] || { echo "setup test: $file is missing" >&2; exit 1; }
done

WORK=$(mktemp -d /tmp/codepregen-setup.XXXXXX)
export WINEPREFIX=$WORK/prefix WINEARCH=win64 WINEDEBUG=-all LANG=C.UTF-8
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WORK"
  return 0
}
trap cleanup EXIT
wineboot --init >/dev/null 2>&1

fail() {
  echo "setup test: $*" >&2
  exit 1
}

# A folder with a blank in its name, as under Program Files.
FOLDER_WIN='C:\Operators tools\codepregen'
FOLDER=$WINEPREFIX/drive_c/"Operators tools"/codepregen
KEY='HKLM\Software\KALDOR\KaldorAdmin'
UNINSTALL_KEY='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\codepregen'

# /D= must come last and unquoted, as in an administrator's batch file:
# through cmd, as Wine would quote an argument with a blank.
cp "$SETUP" "$WINEPREFIX/drive_c/setup.exe"
install() {  # folder [operators]
  run cmd /c "C:\\setup.exe /S ${2:+/OPERATORS=$2 }/D=$1"
}

# Runs a Windows program and then waits for every process of the prefix:
# the uninstaller hands its work to a copy of itself and returns at once.
run() {
  local status=0
  wine "$@" || status=$?
  wineserver -w
  return $status
}

# What reg says of a query: the key and its values, or that it found none.
# Only reg's own answer counts: a query that got none (a new wineserver
# starting while the last one still shuts down) is asked again, and fails
# in the end showing what came back.
reg_query() {
  local raw try
  for try in 1 2 3 4 5; do
    raw=$(wine reg query "$@" 2>&1 | tr -d '\r') || true
    if grep -q "^HKEY_\|reg: Unable to find the specified registry" <<<"$raw"; then
      printf '%s\n' "$raw"
      return 0
    fi
    sleep 1
  done
  echo "setup test: reg query $* got no answer: $raw" >&2
  return 1
}

# The data of a value in the 32-bit view ("" for an empty one); fails when
# the value is missing.
value() {
  local raw line
  raw=$(reg_query "$KEY" /v "$1" /reg:32) || return 1
  line=$(grep -E "^ +$1 +REG_SZ" <<<"$raw") || return 1
  printf '%s' "$line" | sed -E "s/^ +$1 +REG_SZ( +|$)//"
}

echo "-- an operators' group the system does not know"
status=0
install 'C:\Refused\codepregen' NoSuchGroup || status=$?
[ "$status" -eq 2 ] || fail "setup for an unknown group ended with $status, not 2"
[ ! -e "$WINEPREFIX/drive_c/Refused" ] || fail "setup for an unknown group made its folder"
reg_query "$KEY" /reg:32 | grep -q "^HKEY_" && fail "setup for an unknown group made the key"

echo "-- first install"
reg_query "$KEY" /reg:32 | grep -q "^HKEY_" && fail "the key exists before setup"
install "$FOLDER_WIN" Users
for file in codepregen.exe README.md LICENSE Uninstall.exe; do
  [ -f "$FOLDER/$file" ] || fail "$file was not installed"
done
gdb=$(value GDB) || fail "setup made no GDB value"
[ -z "$gdb" ] || fail "GDB is '$gdb', not empty"
codegen=$(value CodeGen) || fail "setup recorded no CodeGen"
[ "$codegen" = "$FOLDER_WIN\\" ] || fail "CodeGen is '$codegen', not '$FOLDER_WIN\\'"
# The key is in the 32-bit view only.
reg_query "$KEY" /reg:64 | grep -q "^HKEY_" && fail "the key was made in the 64-bit view"
reg_query "$UNINSTALL_KEY" /v UninstallString |
  grep -qF "$FOLDER_WIN\\Uninstall.exe" || fail "no uninstaller in Programs and Features"
# The operators (Users, S-1-5-32-545, shown as BU) may list the folder and
# create files in it, and read and write the files there; the program's own
# files they may only read and run.
folder_list=$(wine "$READER" "$FOLDER_WIN" | tr -d '\r')
program_list=$(wine "$READER" "$FOLDER_WIN\\codepregen.exe" | tr -d '\r')
if [[ $folder_list == *";;;BU)"* ]]; then
  [ "$folder_list" = "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200ab;;;BU)(A;OIIO;0x12019f;;;BU)(A;OIIO;0x12019f;;;OW)" ] ||
    fail "the folder's access list is $folder_list"
  [ "$program_list" = "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;BU)" ] ||
    fail "the program's access list is $program_list"
else
  echo "note: this system did not keep the access lists setup gave ($folder_list); not compared"
fi

echo "-- a second install keeps the administrator's GDB"
wine reg add "$KEY" /v GDB /t REG_SZ /d 'dbhost:C:\KALDOR\pins.gdb' /f /reg:32 >/dev/null 2>&1
install "$FOLDER_WIN" S-1-5-32-545
[ "$(value GDB)" = 'dbhost:C:\KALDOR\pins.gdb' ] || fail "the second install changed GDB to '$(value GDB)'"

echo "-- the program runs from the install folder"
# A client that refuses every connection stands in for Firebird's, where a
# Firebird installation puts it: the folder it records in the registry.
mkdir -p "$WINEPREFIX/drive_c/Firebird"
cp "$CLIENT" "$WINEPREFIX/drive_c/Firebird/"
wine reg add 'HKLM\SOFTWARE\Firebird Project\Firebird Server\Instances' /v DefaultInstance \
  /t REG_SZ /d 'C:\Firebird\' /f /reg:64 >/dev/null 2>&1
status=0
printf 'y\r\n\r\n' | wine "$FOLDER_WIN\\codepregen.exe" 6 /local 1 >"$WORK/run.out" 2>"$WORK/run.err" ||
  status=$?
[ $status -eq 0 ] || { cat "$WORK/run.out" "$WORK/run.err" >&2; fail "the program ended with $status"; }
tr -d '\r' <"$WORK/run.out" | grep -qxF "Opening pregenerated codes file $FOLDER_WIN\\Codes6.lst" ||
  { cat "$WORK/run.out" >&2; fail "the program did not use its own folder"; }
size=$(stat -c %s "$FOLDER/Codes6.lst")
[ "$size" -gt 0 ] && [ $((size % 7)) -eq 0 ] || fail "Codes6.lst has $size bytes"
sum=$(sha256sum <"$FOLDER/Codes6.lst")

echo "-- silent uninstall"
run "$FOLDER/Uninstall.exe" /S
for file in codepregen.exe README.md LICENSE Uninstall.exe; do
  [ ! -e "$FOLDER/$file" ] || fail "$file was left behind"
done
[ "$(sha256sum <"$FOLDER/Codes6.lst")" = "$sum" ] || fail "Codes6.lst was changed or removed"
[ "$(value GDB)" = 'dbhost:C:\KALDOR\pins.gdb' ] || fail "the uninstaller took GDB"
[ "$(value CodeGen)" = "$FOLDER_WIN\\" ] || fail "the uninstaller took CodeGen"
reg_query "$UNINSTALL_KEY" | grep -q "^HKEY_" && fail "the uninstaller is still registered"

echo "-- an empty install folder goes with the uninstaller"
install 'C:\Empty after\codepregen'
[ -f "$WINEPREFIX/drive_c/Empty after/codepregen/codepregen.exe" ] || fail "second folder not installed"
run "$WINEPREFIX/drive_c/Empty after/codepregen/Uninstall.exe" /S
[ ! -e "$WINEPREFIX/drive_c/Empty after/codepregen" ] || fail "the empty folder was left behind"

echo "setup test: passed"
