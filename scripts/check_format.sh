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
# One clang-format per batch of files, two at a time; they name each place
# that differs, and the files are listed once.
if ! report=$(printf '%s\0' "${files[@]}" | xargs -0 -P2 -n 40 "$CLANG_FORMAT" --style=file --dry-run -Werror 2>&1); then
  grep -Eo '^[^:]+:[0-9]+:[0-9]+: error' <<<"$report" | cut -d: -f1 | sort -u | sed 's/^/needs formatting: /'
  exit 1
fi
