#!/usr/bin/env bash
# Sets the project up (idempotent), runs the whole test suite, then the
# native checks and the frame's Python tests against an AddressSanitizer/
# UBSan build, then fuzzes all decoders together for a bounded time
# (VORP_FUZZ_SECONDS, 0 to skip). Warnings in our code fail every build, and
# so does C++ source that does not follow .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
FUZZ_SECONDS=${VORP_FUZZ_SECONDS:-180}

SKBUILD_CMAKE_DEFINE="VORP_WERROR=ON" bash scripts/setup.sh --no-example
bash scripts/install_java.sh

# The C++ sources follow .clang-format (the checker's version comes from the
# distribution, so every machine formats alike).
if ! command -v clang-format >/dev/null 2>&1; then
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq clang-format >/dev/null
fi
bash scripts/check_format.sh
source scripts/env.sh
PYTHON=$VORP_PYTHON

# Run from outside the source tree so the installed extension is tested.
status=0
log=$(mktemp)
trap 'rm -f "$log" "$log.build"' EXIT
(cd tests && "$PYTHON" -m pytest -q "$@") 2>&1 | tee "$log" || status=${PIPESTATUS[0]}
if [ "$status" = 5 ]; then
  echo "pytest collected no tests" >&2
  exit 1
fi
[ "$status" = 0 ] || exit "$status"

# The item encoding again, every str taking the route of an interpreter
# whose str layout the probe does not recognise (frame/str_layout.h).
(cd tests && VORP_STR_FALLBACK=1 "$PYTHON" -m pytest -q -p no:cacheprovider test_item_encoding.py test_batch_paths.py)

# The stubs must match the installed module, the package must check under
# --strict (named with -p: an installed package's own errors are otherwise
# not reported), and so must typed use of it.
(cd tests && "$PYTHON" -m mypy.stubtest _vorp vorp && "$PYTHON" -m mypy --strict -p vorp \
  && "$PYTHON" -m mypy --strict typing/usage.py)

# Native checks (codecs, probe walk, refused declarations) and the frame's
# Python tests, all under AddressSanitizer/UBSan.
cmake -S . -B build/sanitized -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORP_CORE_TESTS=ON -DVORP_SANITIZE=ON \
  -DVORP_WERROR=ON -DPython_EXECUTABLE="$(command -v "$PYTHON")" >/dev/null
cmake --build build/sanitized -j2 >"$log.build" 2>&1 || { tail -n 60 "$log.build"; exit 1; }
ctest --test-dir build/sanitized --output-on-failure

if [ "$FUZZ_SECONDS" != 0 ]; then
  bash scripts/install_fuzz_tools.sh
  bash fuzz/run.sh "$FUZZ_SECONDS"
fi

# Repeat the test count last, so it closes the run's output.
passed=$(grep -Eo '[0-9]+ passed' "$log" | tail -n 1 | grep -Eo '[0-9]+')
echo "pytest: ${passed:-0} passed, 0 failed"
