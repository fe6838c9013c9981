#!/usr/bin/env bash
# Installs everything vorp needs on a Debian/Ubuntu machine (system headers,
# the package itself and the test tools), then runs the quick-start example.
set -euo pipefail
cd "$(dirname "$0")/.."

PYTHON=${PYTHON:-python3}
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

if ! dpkg -s libxxhash-dev >/dev/null 2>&1; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq libxxhash-dev g++ cmake >/dev/null
fi

"$PYTHON" -m pip install -q --disable-pip-version-check ".[test]"

if [ "${1:-}" != "--no-example" ]; then
  "$PYTHON" examples/quickstart.py
fi
