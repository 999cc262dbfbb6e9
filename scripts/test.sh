#!/usr/bin/env bash
# Builds codepregen and runs its test suite twice: a normal build, then one
# under AddressSanitizer and UndefinedBehaviorSanitizer. Run as root on a
# fresh Debian 12 machine; it installs what it needs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

# A private Firebird server on a free 127.0.0.1 port for the remote-connection
# tests, with a SYSDBA password made for this run only; the machine's own
# Firebird (configuration, security database, any running server) is left
# alone, and its folder goes when the run ends.
if [ -z "${CODEPREGEN_FB_PASSWORD:-}" ]; then
  CODEPREGEN_FB_PASSWORD=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
fi
CODEPREGEN_FB_STATE=$(mktemp -d /tmp/codepregen-firebird.XXXXXX)
export CODEPREGEN_FB_PASSWORD CODEPREGEN_FB_STATE
trap 'bash tests/firebird_server.sh stop' EXIT
bash tests/firebird_server.sh start
CODEPREGEN_FB_PORT=$(cat "$CODEPREGEN_FB_STATE/port")
export CODEPREGEN_FB_PORT

jobs=$(nproc)
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DCODEPREGEN_TESTS=ON "$@" > /dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600
}

run_suite build -DCODEPREGEN_BENCH=ON
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-sanitize -DCODEPREGEN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
