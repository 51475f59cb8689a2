#!/usr/bin/env bash
# Formats the tree's C++ sources with its .clang-format; with --check, changes nothing and lists the files
# that differ (exit 1 if any do). The test suite runs the check.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=fix
[ "${1:-}" = "--check" ] && mode=check

files=()
while IFS= read -r -d '' f; do
  files+=("$f")
done < <(find src sim demo tests bench \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)

if [ "$mode" = fix ]; then
  clang-format -i "${files[@]}"
  exit 0
fi

bad=0
for f in "${files[@]}"; do
  if ! clang-format --dry-run -Werror "$f" >/dev/null 2>&1; then
    echo "not formatted: $f (run tools/format.sh)"
    bad=1
  fi
done
[ "$bad" -eq 0 ] && echo "all ${#files[@]} files formatted"
exit "$bad"
