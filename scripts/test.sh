#!/usr/bin/env bash
# Builds codepregen and runs its test suite twice: a normal build, then one
# under AddressSanitizer and UndefinedBehaviorSanitizer. Run as root on a
# fresh Debian 12 machine; it installs what it needs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

# A Firebird server on 127.0.0.1 for the remote-connection tests, with a
# SYSDBA password made for this run only.
if [ -z "${CODEPREGEN_FB_PASSWORD:-}" ]; then
  CODEPREGEN_FB_PASSWORD=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
fi
export CODEPREGEN_FB_PASSWORD
bash tests/firebird_server.sh start
trap 'bash tests/firebird_server.sh stop' EXIT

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
