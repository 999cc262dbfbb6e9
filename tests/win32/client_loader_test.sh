#!/usr/bin/env bash
# Where codepregen.exe takes its database client from, in a Wine prefix of
# its own (the registry is the prefix's, and each case changes it). The
# operators may create files in the program's folder, so a library planted
# there under the client's names (fbclient.dll, gds32.dll), in the current
# folder or on the PATH must never be loaded: the planted library leaves a
# file beside itself when it is. The client is taken only from the folder the
# Firebird installation records in the registry (or its bin folder) and from
# the system folder, under either name.
#   bash tests/win32/client_loader_test.sh BUILD_DIR
# A manifest planted beside the program must never be read either: the
# program embeds its own, which Windows then takes instead.
# BUILD_DIR is a Windows build with its tests (codepregen.exe, the test
# client library tests/win32/fbclient.dll, the planted one
# tests/win32/planted/fbclient.dll, and the program built without its
# manifest, tests/win32/without-manifest/codepregen.exe).
set -euo pipefail

BUILD=$(cd "$1" && pwd)
EXE=$BUILD/codepregen.exe
CLIENT=$BUILD/tests/win32/fbclient.dll
PLANTED=$BUILD/tests/win32/planted/fbclient.dll
UNMANIFESTED=$BUILD/tests/win32/without-manifest/codepregen.exe
for file in "$EXE" "$CLIENT" "$PLANTED" "$UNMANIFESTED"; do
  [ -f "$file" ] || { echo "client loader test: $file is missing" >&2; exit 1; }
done

WORK=$(mktemp -d /tmp/codepregen-loader.XXXXXX)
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
  echo "client loader test: $*" >&2
  exit 1
}

C=$WINEPREFIX/drive_c
INSTANCES='HKLM\SOFTWARE\Firebird Project\Firebird Server\Instances'
REFUSAL="codepregen: Unable to complete network request to host. Connection refused by the test client library."

# The program in a folder of its own, as setup installs it; the planted
# library under both names there, in the folder the program is started from
# and in a folder on the PATH.
mkdir -p "$C/Program folder" "$C/start here" "$C/on path"
cp "$EXE" "$C/Program folder/"
for folder in "Program folder" "start here" "on path"; do
  cp "$PLANTED" "$C/$folder/fbclient.dll"
  cp "$PLANTED" "$C/$folder/gds32.dll"
done
export WINEPATH='C:\on path'
wine reg add 'HKLM\Software\KALDOR\KaldorAdmin' /v GDB /t REG_SZ \
  /d 'testhost:C:\KALDOR\pins.gdb' /f /reg:32 >/dev/null 2>&1
SYSTEM32=$C/windows/system32

# Runs the program from "start here", answering No to local mode; STATUS,
# OUT and ERR hold the outcome.
run() {
  STATUS=0
  (cd "$C/start here" && printf 'n\r\n' |
     wine 'C:\Program folder\codepregen.exe' 5 /local 1 >"$WORK/out" 2>"$WORK/err") || STATUS=$?
  wineserver -w
  OUT=$(tr -d '\r' <"$WORK/out")
  ERR=$(tr -d '\r' <"$WORK/err")
  for folder in "Program folder" "start here" "on path"; do
    [ ! -e "$C/$folder/planted-library-ran" ] ||
      { echo "$ERR" >&2; fail "$1: the library planted in '$folder' was loaded"; }
  done
}

record_firebird() {  # Windows folder, or nothing to remove the record
  if [ -n "${1:-}" ]; then
    wine reg add "$INSTANCES" /v DefaultInstance /t REG_SZ /d "$1" /f /reg:64 >/dev/null 2>&1
  else
    wine reg delete "$INSTANCES" /f /reg:64 >/dev/null 2>&1 || true
  fi
}

# The client was loaded: it refused the connection, and the run ended at
# the local-mode question (answered No) with the unreachable server's status.
expect_loaded() {
  [ "$STATUS" -eq 9 ] || { echo "$OUT" >&2; echo "$ERR" >&2; fail "$1: exit $STATUS, not 9"; }
  grep -qxF "$REFUSAL" <<<"$ERR" || { echo "$ERR" >&2; fail "$1: the client was not loaded"; }
  grep -qx "No Data Base" <<<"$OUT" || { echo "$OUT" >&2; fail "$1: no 'No Data Base'"; }
  echo "ok: $1"
}

echo "-- the libraries the program imports"
# Imported libraries are loaded before main, where SetDefaultDllDirectories
# cannot yet help: each must be one that Windows always takes from the
# system folder (HKLM\SYSTEM\CurrentControlSet\Control\Session
# Manager\KnownDLLs), or a library planted in the program's folder would run
# first. These are known DLLs on every Windows the program supports.
KNOWN="advapi32.dll comdlg32.dll gdi32.dll imm32.dll kernel32.dll msvcrt.dll ole32.dll
oleaut32.dll psapi.dll rpcrt4.dll shell32.dll shlwapi.dll user32.dll ws2_32.dll"
imports=$(x86_64-w64-mingw32-objdump -p "$EXE" | sed -n 's/^[[:space:]]*DLL Name: //p' |
          tr 'A-Z' 'a-z' | sort -u)
[ -n "$imports" ] || fail "objdump listed no imports of $EXE"
for dll in $imports; do
  grep -qw "$dll" <<<"$KNOWN" || fail "codepregen.exe imports $dll, which Windows may take from the program's folder"
done
echo "ok: imports $(echo $imports)"

echo "-- a manifest planted beside the program"
# Side-by-side redirection comes before the search that
# SetDefaultDllDirectories limits: a codepregen.exe.manifest that an operator
# plants in the program's folder could send the libraries the program (or
# the client) loads by name to files of theirs. Windows takes a program's
# embedded manifest (type 24, RT_MANIFEST, id 1) and then never reads one
# beside it. Wine traces which manifests its loader reads (+actctx): the
# program reads none beside itself, while the same program built without its
# manifest, in a folder with the same planted one, reads it, so that the
# check sees a manifest when one is taken.
resources=$(x86_64-w64-mingw32-objdump -p "$EXE" | sed -n '/The .rsrc Resource Directory section/,$p')
grep -q "Entry: ID: 0x000018," <<<"$resources" || fail "codepregen.exe embeds no manifest (RT_MANIFEST)"
grep -q "Entry: ID: 0x000001," <<<"$resources" || fail "codepregen.exe's manifest is not resource 1"
mkdir -p "$C/Without manifest"
cp "$UNMANIFESTED" "$C/Without manifest/codepregen.exe"
for folder in "Program folder" "Without manifest"; do
  cp "$PLANTED" "$C/$folder/fbclient.dll"
  cat >"$C/$folder/codepregen.exe.manifest" <<'MANIFEST'
<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <assemblyIdentity type="win32" name="planted" version="1.0.0.0" processorArchitecture="amd64"/>
  <file name="fbclient.dll"/>
  <file name="bcrypt.dll"/>
</assembly>
MANIFEST
done
manifests_read() {  # folder -> the loader's trace of the program started there
  (cd "$C/start here" && printf 'n\r\n' | WINEDEBUG=-all,+actctx \
     wine "C:\\$1\\codepregen.exe" 5 /local 1 >/dev/null 2>"$WORK/trace") || true
  wineserver -w
  tr -d '\r' <"$WORK/trace"
}
trace=$(manifests_read "Without manifest")
grep -qF 'loading manifest file L"\\??\\C:\\Without manifest\\codepregen.exe.manifest"' <<<"$trace" ||
  fail "Wine read no planted manifest even for a program without its own: the check cannot see one"
trace=$(manifests_read "Program folder")
grep -qF 'looking for res #0001 in module' <<<"$trace" || fail "no loader trace of the program"
if grep -qF 'codepregen.exe.manifest' <<<"$trace"; then
  grep -F 'codepregen.exe.manifest' <<<"$trace" >&2
  fail "the program read the manifest planted beside it"
fi
for folder in "Program folder" "Without manifest"; do
  [ ! -e "$C/$folder/planted-library-ran" ] || fail "a planted manifest had the library in '$folder' loaded"
  rm -f "$C/$folder/codepregen.exe.manifest"
done
rm -rf "$C/Without manifest"
echo "ok: a manifest planted beside the program is not read; without the program's own it would be"

echo "-- no Firebird recorded, no client in the system folder"
run "no client anywhere"
[ "$STATUS" -eq 1 ] || { echo "$ERR" >&2; fail "no client: exit $STATUS, not 1"; }
for text in "Не удалось загрузить клиентскую библиотеку Firebird fbclient.dll" \
            "установка Firebird не записана в реестре" \
            "fbclient.dll и gds32.dll не загружены ни из одной из папок" \
            "в папке программы, в текущей папке и на PATH клиент не ищется"; do
  grep -qF "$text" <<<"$ERR" || { echo "$ERR" >&2; fail "no client: not said: $text"; }
done
[ ! -e "$C/Program folder/Codes5.lst" ] || fail "no client: a code list file was made"
echo "ok: no client anywhere: the run ends naming the names and the folders"

echo "-- the client where Firebird 3 and later put it"
mkdir -p "$C/Firebird/Firebird_3_0"
cp "$CLIENT" "$C/Firebird/Firebird_3_0/fbclient.dll"
record_firebird 'C:\Firebird\Firebird_3_0\'
run "Firebird 3"
expect_loaded "the installation's folder"

echo "-- the root recorded without its trailing backslash"
record_firebird 'C:\Firebird\Firebird_3_0'
run "no trailing backslash"
expect_loaded "the installation's folder without a trailing backslash"

echo "-- only gds32.dll in the installation's folder"
mv "$C/Firebird/Firebird_3_0/fbclient.dll" "$C/Firebird/Firebird_3_0/gds32.dll"
record_firebird 'C:\Firebird\Firebird_3_0\'
run "gds32.dll"
expect_loaded "the legacy name in the installation's folder"
rm -rf "$C/Firebird"

echo "-- the client in bin, where Firebird 2.5 and earlier put it"
mkdir -p "$C/Firebird_2_5/bin"
cp "$CLIENT" "$C/Firebird_2_5/bin/fbclient.dll"
record_firebird 'C:\Firebird_2_5\'
run "Firebird 2.5"
expect_loaded "the installation's bin folder"
rm -rf "$C/Firebird_2_5"

echo "-- a recorded folder without a client, the client in the system folder"
mkdir -p "$C/Firebird empty"
record_firebird 'C:\Firebird empty\'
cp "$CLIENT" "$SYSTEM32/fbclient.dll"
run "system folder"
expect_loaded "the system folder"

echo "-- nothing recorded, the client in the system folder"
record_firebird
run "system folder alone"
expect_loaded "the system folder with no installation recorded"
rm -f "$SYSTEM32/fbclient.dll"

echo "client loader test: passed"
