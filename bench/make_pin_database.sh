#!/usr/bin/env bash
# Makes an embedded database of the PIN-issuing system's shape with COUNT
# random issued PINs of LEN digits, for the start-up figures of
# docs/performance.md.
#   bash bench/make_pin_database.sh DATABASE LEN COUNT [KEYS]
# DATABASE must not exist; KEYS (default 5) becomes the GENKEYS option.
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: $0 DATABASE LEN COUNT [KEYS]" >&2; exit 2; }
db=$1 len=$2 count=$3 keys=${4:-5}
[ ! -e "$db" ] || { echo "$db exists" >&2; exit 1; }
[ "$len" -ge 5 ] && [ "$len" -le 18 ] || { echo "LEN must be 5 to 18" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
# A PIN of LEN digits in pieces of at most six, each from RAND(): dialect 1
# has no 64-bit integers.
piece() { echo "LPAD(CAST(CAST(RAND()*$((10 ** $1 - 1)) AS INTEGER) AS VARCHAR(6)),$1,'0')"; }
expr="" left=$len
while [ "$left" -gt 0 ]; do
  n=$(( left > 6 ? 6 : left ))
  expr="${expr:+$expr || }$(piece "$n")"
  left=$(( left - n ))
done
{
  echo "SET SQL DIALECT 1;"
  echo "CREATE DATABASE '$db' USER 'SYSDBA' PAGE_SIZE 8192;"
  cat "$root/database/schema.sql"
  echo "INSERT INTO DBOptions VALUES ('GENKEYS', '$keys');"
  echo "COMMIT;"
  echo "SET TERM ^ ;"
  echo "EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN"
  echo "  WHILE (i < $count) DO BEGIN INSERT INTO tbPins VALUES ($expr); i = i + 1; END"
  echo "END^"
  echo "SET TERM ; ^"
  echo "COMMIT;"
} | isql-fb -q -b
