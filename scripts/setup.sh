#!/usr/bin/env bash
# Installs vorp on a Debian/Ubuntu machine: the system packages it builds
# with (xxHash headers, compiler, CMake, Python headers and venv) in one
# apt-get step, then the package itself into the project's environment
# (scripts/env.sh: .venv unless a virtual environment is active), then runs
# the quick-start example (not with --no-example; --packages-only stops
# after the apt-get step). Every step says what it does and how long the
# run has taken so far; the build shows the compiler's progress.
#   VORP_APT_EXTRA      more system packages for the same apt-get step
#   VORP_REQUIREMENTS   a requirements file installed into the same
#                       environment while vorp compiles (downloads overlap
#                       the build); scripts/test.sh passes its tools this way
set -euo pipefail
cd "$(dirname "$0")/.."

PYTHON=${PYTHON:-python3}
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
step() { printf '[setup %3ds] %s\n' "$SECONDS" "$*"; }

missing=(${VORP_APT_EXTRA:-})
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
  step "apt-get: installing ${missing[*]}"
  # Slim Debian images lack this folder, and a Java runtime's set-up fails without it.
  $SUDO mkdir -p /usr/share/man/man1
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" 2>&1 \
    | { grep --line-buffered -E '^(Get:|Setting up|E:)' || true; }
fi

if [ "${1:-}" = "--packages-only" ]; then
  exit 0
fi

step "Python environment"
source scripts/env.sh
echo "  $VORP_PYTHON"

log=$(mktemp)
trap 'rm -f "$log" "$log.requirements"' EXIT
if [ -n "${VORP_REQUIREMENTS:-}" ]; then
  step "Installing $(grep -c . "$VORP_REQUIREMENTS") requirements from $VORP_REQUIREMENTS in the background"
  "${VORP_PIP[@]}" install --disable-pip-version-check --progress-bar off -r "$VORP_REQUIREMENTS" \
    </dev/null >"$log.requirements" 2>&1 &
  requirements_pid=$!
fi

# The build's output is kept in a log; what is shown is the compiler's
# progress (one line per source file), and the log's end when it fails.
step "Building vorp (C++ core and two extension modules, about two minutes on two cores) and installing it"
"${VORP_PIP[@]}" install -v --disable-pip-version-check . </dev/null 2>&1 | tee "$log" \
  | { grep --line-buffered -E '^ *\[[0-9]+/[0-9]+\] |^Successfully installed' \
      | sed -u 's/^ *//; s/ CXX object .*\/src\// /; s/\.o$//' || true; } \
  || { tail -n 80 "$log" >&2; echo "building vorp failed" >&2; exit 1; }

if [ -n "${VORP_REQUIREMENTS:-}" ]; then
  step "Waiting for the requirements"
  wait "$requirements_pid" || { tail -n 40 "$log.requirements" >&2; echo "installing the requirements failed" >&2; exit 1; }
  grep -E '^Successfully installed' "$log.requirements" | fold -s -w 100 || echo "  all present already"
fi

if [ -n "$VORP_PIP_BOOTSTRAP" ]; then
  wait "$VORP_PIP_BOOTSTRAP" || { echo "installing pip into $VORP_PYTHON failed" >&2; exit 1; }
fi

if [ "${1:-}" != "--no-example" ]; then
  step "Quick-start example (examples/quickstart.py)"
  "$VORP_PYTHON" examples/quickstart.py
fi
step "Done"
