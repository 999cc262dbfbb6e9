#!/usr/bin/env bash
# The manual page renders without a warning in both of Debian's formatters,
# and says what the program does today: every switch of its usage text, and
# the exit statuses of the usage in the README and the page.
#   manual_page_test.sh PAGE PROGRAM README
set -euo pipefail
page=$1
program=$2
readme=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in groff mandoc; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is missing"; exit 77; }
done

# The page is UTF-8 (it quotes the program's Russian messages): groff reads
# it through preconv (-k) for a UTF-8 terminal, as man does.
warnings=$(LC_ALL=C.UTF-8 groff -k -man -ww -Tutf8 -z "$page" 2>&1)
[ -z "$warnings" ] || fail "groff -man -ww -Tutf8 -z: $warnings"
warnings=$(mandoc -T lint -W style "$page" 2>&1) || fail "mandoc -T lint: $warnings"
[ -z "$warnings" ] || fail "mandoc -T lint: $warnings"
# Rendered as man does for an ASCII terminal, where a missing glyph warns;
# the Cyrillic letters of the quoted messages (U+0400 to U+04FF) cannot be
# shown there, every other glyph must.
warnings=$(LC_ALL=C groff -k -man -ww -Tascii "$page" 2>&1 >/dev/null |
  grep -v "warning: can't find special character 'u04[0-9A-F][0-9A-F]" || true)
[ -z "$warnings" ] || fail "groff -Tascii: $warnings"

text=$(mandoc -T ascii -O width=200 "$page" | sed "s/.\x08//g")
for switch in /max /local /verify /status /export /sql /json --help --version CODEPREGEN_REGISTRY CODEPREGEN_PASSWORD_FILE \
              ISC_USER ISC_PASSWORD \
              muCodePreGenFile CodeGen GDB 0660 Err100 Err1000 NOTES; do
  [[ $text == *"$switch"* ]] || fail "the page does not mention $switch"
done
usage=$("$program" --help)
for switch in /max /local /verify /status /export /sql /json --help --version; do
  [[ $usage == *"$switch"* ]] || fail "the program's usage no longer has $switch"
done
# The exit statuses: the usage lists those the program uses (made from
# platform/exit_status.h), and the README's table and the page's EXIT STATUS
# list the same ones, none missing and none more.
statuses() { tr -c '0-9\n' '\n' | grep . | sort -n | uniq | tr '\n' ' '; }
from_usage=$(printf '%s\n' "$usage" | sed -n '/^Exit status:/,$p' | grep -oE '^  [0-9]+ ' | statuses)
from_readme=$(sed -n '/^## Exit status/,/^## /p' "$readme" | grep -oE '^\| [0-9][0-9, ]* \|' | statuses)
exit_section=$(printf '%s\n' "$text" | sed -n '/^EXIT STATUS/,/^ENVIRONMENT/p')
from_page=$(printf '%s\n' "$exit_section" | grep -oE '^       [0-9]+(, [0-9]+)*( |$)' | statuses)
[ -n "$from_usage" ] || fail "the program's usage lists no exit status"
[ "$from_readme" = "$from_usage" ] ||
  fail "the README's exit statuses ($from_readme) are not the usage's ($from_usage)"
[ "$from_page" = "$from_usage" ] ||
  fail "the page's exit statuses ($from_page) are not the usage's ($from_usage)"
# Every field of the machine-readable summaries is named in the page's
# section on them: run the program's /status, /export and /verify on a
# small list of its own.
summaries=$(printf '%s\n' "$text" | sed -n '/^MACHINE-READABLE SUMMARIES/,/^EXIT STATUS/p')
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$program" "$work/codepregen"
printf '12345678\0' > "$work/Codes8.lst"
chmod 0660 "$work/Codes8.lst"
export CODEPREGEN_REGISTRY=$work/registry ISC_USER= ISC_PASSWORD=
json=$("$work/codepregen" 8 /status /json 2>/dev/null)
json+=$("$work/codepregen" 8 /export 1 "$work/out.txt" /json 2>/dev/null)
json+=$("$work/codepregen" 8 /verify /json 2>/dev/null </dev/null || true)
fields=$(grep -o '"[a-z_]*":' <<< "$json" | tr -d '":' | sort -u)
[ "$(wc -l <<< "$fields")" -ge 20 ] || fail "too few summary fields read: $json"
for field in $fields; do
  grep -qw -- "$field" <<< "$summaries" || fail "summary field $field is not in the page"
done
echo "ok: $page"
