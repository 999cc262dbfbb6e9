#!/usr/bin/env bash
# Installs what building and testing codepregen needs on Debian 12 (as root),
# and any package named on the command line.
#   bash scripts/install-deps.sh [PACKAGE...]
#   bash scripts/install-deps.sh --only PACKAGE...   just these packages
# Installed packages are left alone; without root, missing ones are named
# and the script fails.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
packages=(
  build-essential cmake pkg-config
  libgtest-dev libbenchmark-dev libsodium-dev
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils
  firebird3.0-server
  # the package's library scan (file), the manual page's checks and the
  # package's lint; systemd-analyze (systemd) and man (man-db) check the
  # package's service unit
  file mandoc groff-base lintian systemd man-db
)
if [ "${1:-}" = "--only" ]; then
  shift
  packages=()
fi
missing=()
for p in "${packages[@]}" "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "install-deps: missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  echo "== installing ${missing[*]}"
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
