#!/usr/bin/env bash
# The Windows target: cross-builds codepregen.exe and its tests with Debian's
# mingw-w64 (posix threading) compilers and runs the tests under Wine.
#   bash .ci/windows.sh            build in build-win/ and test
#   BUILD_DIR=dir bash .ci/windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-win}

# The posix variant is named explicitly; the mingw-w64 metapackage is not
# installed, as its win32 variant would take over the plain compiler names.
# googletest: GoogleTest's sources, built with the cross compiler.
# firebird-dev: ibase.h, the client's C interface, the same on every platform.
# nsis: makensis, which cpack runs to make the setup program.
bash scripts/install-deps.sh --only g++-mingw-w64-x86-64-posix wine wine64 googletest \
  firebird-dev cmake nsis

# A fresh Wine prefix, no display (a message box then fails at once and its
# text goes to stderr), no debugger: with winedbg a crash may end with exit
# code 0 and pass.
WINEPREFIX=$(mktemp -d /tmp/codepregen-wine.XXXXXX)
export WINEPREFIX
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="winedbg.exe=d" LANG=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

echo "== preparing Wine prefix $WINEPREFIX"
# A persistent server, started before anything else uses the prefix: without
# it each test process would pay for a server start.
wineserver -p
wineboot --init >/dev/null 2>&1

echo "== building the Windows target in $BUILD_DIR"
cmake -S . -B "$BUILD_DIR" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j2

echo "== Windows tests under Wine"
# Under load Wine now and then fails to start a test program at all (seen: a
# test "failing" in 20 ms with no output). Such a start is tried again; a test
# that fails on its own merit fails every attempt and still fails the run.
ctest --test-dir "$BUILD_DIR" --output-on-failure --timeout 300 -j2 --repeat until-pass:3

echo "== where the database client comes from (Wine prefix of its own)"
# The registry's record of a Firebird installation changes from case to
# case, so these runs cannot share the suite's prefix.
bash tests/win32/client_loader_test.sh "$BUILD_DIR"

# ---- Message boxes on a desktop ---------------------------------------------
# The program's boxes shown on a virtual X display and answered with keys
# pressed through the X server. The test makes its own display and Wine
# prefix: the suite above stays without a desktop, where the boxes fall back
# to the console streams.
missing=()
command -v Xvfb >/dev/null || missing+=(xvfb)
command -v xdotool >/dev/null || missing+=(xdotool)
command -v xwininfo >/dev/null || missing+=(x11-utils)
command -v import >/dev/null || missing+=(imagemagick)
if [ ${#missing[@]} -gt 0 ]; then
  echo "== installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
echo "== message boxes on a desktop (Wine on Xvfb)"
bash tests/win32/desktop_test.sh "$BUILD_DIR"
# ---- end of the desktop block -----------------------------------------------

echo "== the operator's zip"
# What an operator receives: the program, the README and the license in a
# folder of their own. Listed with CMake's own archive reader.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_DIR/CMakeCache.txt")
zip_name="codepregen-$version-win64"
rm -f "$BUILD_DIR/$zip_name.zip"
(cd "$BUILD_DIR" && cpack -G ZIP >/dev/null)
[ -f "$BUILD_DIR/$zip_name.zip" ] || { echo "no $zip_name.zip" >&2; exit 1; }
(cd "$BUILD_DIR" && cmake -E tar tf "$zip_name.zip") | sort > "$BUILD_DIR/zip-contents.txt"
cat "$BUILD_DIR/zip-contents.txt"
printf '%s\n' "$zip_name/LICENSE" "$zip_name/README.md" "$zip_name/codepregen.exe" \
  | diff -u - "$BUILD_DIR/zip-contents.txt" || { echo "unexpected zip contents" >&2; exit 1; }

echo "== the setup program"
# What an administrator installs: made by cpack with NSIS, then installed,
# run, installed again and uninstalled silently in a Wine prefix of its own.
rm -f "$BUILD_DIR/$zip_name-setup.exe"
(cd "$BUILD_DIR" && cpack -G NSIS >/dev/null)
[ -f "$BUILD_DIR/$zip_name-setup.exe" ] || { echo "no $zip_name-setup.exe" >&2; exit 1; }
bash tests/win32/setup_test.sh "$BUILD_DIR"
