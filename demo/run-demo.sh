#!/bin/bash
# Runs codepregen against an embedded Firebird demo database.
#
#   demo/run-demo.sh [--reset] [LEN [/max]]        (as root on Debian 12)
#
# Installs what is missing (Firebird client, embedded engine and tools, build
# tools), builds the program, creates once a dialect-1 demo database with a key
# list and issued PINs of lengths 4 to 8 (database/schema.sql), gives the
# database user CODEPREGEN_OPERATOR an operator's reading rights
# (database/operator-grants.sql), writes a settings key that names the
# database in a registry folder of the demo, runs the generator as that user
# (length 6 by default), and checks the code list file against the issued
# PINs.
#
# Everything lives in $CODEPREGEN_DEMO_DIR (default $HOME/codepregen-demo);
# --reset starts over with a new database and an empty code list. The demo
# builds and runs a program there, so that folder must be the user's own and
# out of every other user's reach: it is made with mode 0700, and an existing
# one is refused when it is a symbolic link, belongs to someone else, may be
# written by others, or lies in a folder where another user could replace it.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ -z "${CODEPREGEN_DEMO_DIR:-}" ] && [ -z "${HOME:-}" ]; then
  echo "run-demo: HOME is not set; name the demo's folder in CODEPREGEN_DEMO_DIR" >&2
  exit 1
fi
DEMO=${CODEPREGEN_DEMO_DIR:-$HOME/codepregen-demo}
case $DEMO in
  /*) ;;
  *) DEMO=$PWD/$DEMO ;;
esac

refuse() {
  echo "run-demo: refusing the demo folder $DEMO: $*" >&2
  exit 1
}
# Every folder above the demo's: root's or the user's, and writable by no one
# else unless sticky (/tmp), where others cannot rename or remove our entry.
check_ancestors() {
  local folder=$1 owner mode
  while :; do
    folder=$(dirname "$folder")
    [ -L "$folder" ] && refuse "$folder is a symbolic link"
    owner=$(stat -c %u "$folder") mode=$(stat -c %a "$folder")
    { [ "$owner" -eq 0 ] || [ "$owner" -eq "$(id -u)" ]; } ||
      refuse "$folder belongs to user $owner"
    if (( 8#$mode & 8#022 )) && ! (( 8#$mode & 8#1000 )); then
      refuse "others may write $folder (mode $mode)"
    fi
    [ "$folder" = / ] && break
  done
}
# The demo's own folder: a real folder of this user's, mode 0700 or stricter.
check_demo_folder() {
  [ -L "$DEMO" ] && refuse "it is a symbolic link"
  [ -d "$DEMO" ] || refuse "it is not a folder"
  [ "$(stat -c %u "$DEMO")" -eq "$(id -u)" ] || refuse "it belongs to user $(stat -c %u "$DEMO")"
  (( 8#$(stat -c %a "$DEMO") & 8#077 )) && refuse "others may use it (mode $(stat -c %a "$DEMO"))"
  return 0
}

if [ "${1:-}" = "--reset" ]; then
  if [ -e "$DEMO" ] || [ -L "$DEMO" ]; then
    check_ancestors "$DEMO"
    check_demo_folder
    rm -rf "$DEMO"
  fi
  shift
fi
LEN=${1:-6}
SWITCH=${2:-}

# --- packages --------------------------------------------------------------
bash "$ROOT/scripts/install-deps.sh" --only libfbclient2 firebird3.0-server-core \
  firebird3.0-utils firebird-dev libsodium-dev pkg-config cmake g++ make

# --- program ---------------------------------------------------------------
if [ ! -e "$DEMO" ] && [ ! -L "$DEMO" ]; then
  mkdir -p "$(dirname "$DEMO")"
  check_ancestors "$DEMO"
  mkdir -m 0700 "$DEMO"
fi
check_ancestors "$DEMO"
check_demo_folder
mkdir -p "$DEMO/bin"
cmake -S "$ROOT" -B "$DEMO/build" -DCMAKE_BUILD_TYPE=Release -DCODEPREGEN_TESTS=OFF >/dev/null
cmake --build "$DEMO/build" -j2 --target codepregen >/dev/null
# The code list files are kept next to the program, so it runs from the demo.
install -m 0755 "$DEMO/build/codepregen" "$DEMO/bin/codepregen"

# --- database, made once ---------------------------------------------------
DB="$DEMO/demo.fdb"
if [ ! -f "$DB" ]; then
  echo "run-demo: creating the demo database $DB"
  {
    echo "SET SQL DIALECT 1;"
    echo "CREATE DATABASE '$DB' USER 'SYSDBA' PAGE_SIZE 4096;"
    # The tables and the function the program reads, as operators make them.
    cat "$ROOT/database/schema.sql"
    echo "INSERT INTO DBOptions VALUES ('GENKEYS', '1-5,7,64-70');"
    # Issued PINs: random digit strings of several lengths, from a fixed seed.
    awk 'BEGIN {
      srand(20240305);
      split("4 5 6 7 8", lengths, " "); split("300 2000 3000 1500 500", counts, " ");
      for (l = 1; l <= 5; l++) {
        made = 0;
        while (made < counts[l]) {
          pin = "";
          for (i = 0; i < lengths[l]; i++) pin = pin int(rand() * 10);
          if (!(pin in seen)) { seen[pin] = 1; made++; print "INSERT INTO tbPins VALUES (\047" pin "\047);" }
        }
      }
    }'
    echo "COMMIT;"
  } | isql-fb -q -b
fi

# The generator runs as a database user with the rights an operator gets,
# reading only (a database made by an older demo gets them here too).
isql-fb -q -b -u SYSDBA -i "$ROOT/database/operator-grants.sql" "$DB"

# --- settings key ------------------------------------------------------------
REGISTRY="$DEMO/registry"
KEY="$REGISTRY/HKEY_LOCAL_MACHINE/Software/KALDOR/KaldorAdmin"
mkdir -p "$(dirname "$KEY")"
if [ ! -f "$KEY" ]; then
  printf '; the settings key of the demo\nGDB=%s\n' "$DB" >"$KEY"
fi

# --- run -----------------------------------------------------------------------
echo "run-demo: $DEMO/bin/codepregen $LEN $SWITCH"
# The embedded engine does not check passwords, but it does check the
# user's rights; ISC_USER skips the login.
CODES="$DEMO/bin/Codes$LEN.lst"
before=$(stat -c %s "$CODES" 2>/dev/null || echo 0)
set +e
CODEPREGEN_REGISTRY="$REGISTRY" ISC_USER=CODEPREGEN_OPERATOR "$DEMO/bin/codepregen" "$LEN" $SWITCH
status=$?
set -e
echo "run-demo: exit status $status; settings key now:"
sed 's/^/    /' "$KEY"

# --- check -----------------------------------------------------------------
[ -f "$CODES" ] || { echo "run-demo: no code list file $CODES"; exit 1; }
pins_of_length() {
  printf 'SET HEADING OFF;\nSELECT PIN FROM tbPins WHERE ufStrLength(PIN)=%d;\n' "$1" |
    isql-fb -q -u SYSDBA "$DB" | awk '{ gsub(/[ \t\r]/, "") } /^[0-9]+$/'
}
pins_of_length "$LEN" >"$DEMO/pins.txt"
pins_of_length $((LEN - 1)) >"$DEMO/shorter.txt"
pins_of_length $((LEN + 1)) >"$DEMO/longer.txt"
# Only the codes this run appended: earlier runs may have been without /max.
tail -c +$((before + 1)) "$CODES" | tr '\0' '\n' | awk -v len="$LEN" -v max="$([ "${SWITCH,,}" = "/max" ] && echo 1 || echo 0)" \
    -v pins="$DEMO/pins.txt" -v shorter="$DEMO/shorter.txt" -v longer="$DEMO/longer.txt" '
  # A code within one digit of a PIN shares with it the PIN itself or one of
  # its texts with a single position blanked out.
  function near_keys(text, out,   i) {
    out[text] = 1
    for (i = 1; i <= length(text); i++) out[substr(text, 1, i - 1) "*" substr(text, i + 1)] = 1
  }
  BEGIN {
    while ((getline p < pins) > 0) { n_pins++; split("", k); near_keys(p, k); for (x in k) near[x] = 1 }
    while ((getline p < shorter) > 0) { n_short++; short[p] = 1 }
    while ((getline p < longer) > 0) { n_long++; inside[substr(p, 1, len)] = 1; inside[substr(p, 2, len)] = 1 }
  }
  length($0) == len {
    codes++
    split("", k); near_keys($0, k)
    for (x in k) if (x in near) { close_ones++; break }
    if ((substr($0, 1, len - 1) in short) || (substr($0, 2, len - 1) in short)) with_shorter++
    if ($0 in inside) in_longer++
  }
  END {
    printf "run-demo: check: %d new codes in Codes%d.lst; %d within one digit of the %d issued PINs of length %d\n",
      codes, len, close_ones, n_pins, len
    printf "run-demo: check: %d contain one of the %d PINs of length %d, %d lie inside one of the %d PINs of length %d%s\n",
      with_shorter, n_short, len - 1, in_longer, n_long, len + 1, max ? " (/max)" : " (not asked for without /max)"
    bad = close_ones + (max ? with_shorter + in_longer : 0)
    exit (codes > 0 && bad == 0) ? 0 : 1
  }'
