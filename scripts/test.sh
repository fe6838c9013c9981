#!/usr/bin/env bash
# Sets the project up (idempotent) and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
PYTHON=${PYTHON:-python3}

bash scripts/setup.sh --no-example

# Run from outside the source tree so the installed extension is tested.
status=0
(cd tests && "$PYTHON" -m pytest -q -p no:cacheprovider "$@") || status=$?
if [ "$status" = 5 ]; then
  echo "pytest collected no tests" >&2
  exit 1
fi
exit "$status"
