#!/usr/bin/env bash
# Installs everything vorp needs on a Debian/Ubuntu machine: the system
# packages (xxHash headers, compiler, CMake, Python headers and venv), then
# the package itself with its test tools into the project's environment
# (scripts/env.sh: .venv unless a virtual environment is active), then runs
# the quick-start example.
set -euo pipefail
cd "$(dirname "$0")/.."

PYTHON=${PYTHON:-python3}
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

missing=()
dpkg -s libxxhash-dev >/dev/null 2>&1 || missing+=(libxxhash-dev)
command -v g++ >/dev/null 2>&1 || missing+=(g++)
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
if ! "$PYTHON" -c 'import os, sysconfig; assert os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h"))' 2>/dev/null; then
  missing+=(python3-dev)
fi
if [ -z "${VIRTUAL_ENV:-}" ] && [ ! -x .venv/bin/python ] && ! "$PYTHON" -c 'import ensurepip, venv' 2>/dev/null; then
  missing+=(python3-venv)
fi
if [ "${#missing[@]}" != 0 ]; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

source scripts/env.sh
"$VORP_PYTHON" -m pip install -q --disable-pip-version-check ".[test]" </dev/null

if [ "${1:-}" != "--no-example" ]; then
  "$VORP_PYTHON" examples/quickstart.py
fi
