#!/usr/bin/env bash
# Fails, naming each file, when a C++ source of the repository differs from
# what clang-format (Debian 12's, version 14) writes for it under
# .clang-format. `clang-format -i --style=file FILE` mends one.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "check-format: clang-format is missing" >&2; exit 1; }
differ=()
while IFS= read -r -d '' file; do
  clang-format --style=file "$file" | cmp -s - "$file" || differ+=("$file")
done < <(git ls-files -z '*.cpp' '*.h')
if [ ${#differ[@]} -gt 0 ]; then
  echo "check-format: ${#differ[@]} file(s) differ from clang-format --style=file:" >&2
  printf '  %s\n' "${differ[@]}" >&2
  exit 1
fi
echo "check-format: every C++ source is as clang-format writes it"
