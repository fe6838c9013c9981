#!/usr/bin/env bash
# Checks that our C++ sources match .clang-format; lists the files that do
# not. With --fix, rewrites them in place instead.
#   scripts/check_format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."
CLANG_FORMAT=${CLANG_FORMAT:-clang-format}
# The escape table is generated (scripts/gen_debug_escapes.py) and kept as written.
mapfile -t files < <(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'fuzz/*.cpp' | grep -v '^src/utils/debug_escape_table.h$')
if [ "${1:-}" = "--fix" ]; then
  "$CLANG_FORMAT" -i --style=file "${files[@]}"
  exit 0
fi
status=0
for f in "${files[@]}"; do
  if ! "$CLANG_FORMAT" --style=file "$f" | cmp -s "$f" -; then
    echo "needs formatting: $f"
    status=1
  fi
done
exit "$status"
