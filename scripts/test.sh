#!/usr/bin/env bash
# Sets the project up (idempotent), runs the whole test suite, then the
# native checks and the frame's Python tests against an AddressSanitizer/
# UBSan build, then fuzzes the decoders and the column readers side by side
# for a bounded time (VORP_FUZZ_SECONDS each, default 120; 0 skips it). Warnings in our code fail every build, and
# so does C++ source that does not follow .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
FUZZ_SECONDS=${VORP_FUZZ_SECONDS:-120}
step() { printf '[test %4ds] %s\n' "$SECONDS" "$*"; }

# Every system package in the set-up's one apt-get step: a Java runtime for
# Spark (17 where the release has it; newer releases carry only later
# versions, which Spark runs on as well), clang-format (the distribution's,
# so every machine formats alike) and clang with libFuzzer (the sanitized
# build and the fuzzers). The test tools (the test extra) download while vorp
# compiles.
apt_extra=()
if ! command -v java >/dev/null 2>&1; then
  java=openjdk-17-jre-headless
  if [ -z "$(apt-cache policy "$java" 2>/dev/null | grep 'Candidate: [0-9]')" ]; then java=default-jre-headless; fi
  apt_extra+=("$java")
fi
command -v clang-format >/dev/null 2>&1 || apt_extra+=(clang-format)
command -v clang++ >/dev/null 2>&1 || apt_extra+=(clang)
requirements=$(mktemp)
log=$(mktemp)
build_pid=""
trap '[ -z "$build_pid" ] || kill "$build_pid" 2>/dev/null; rm -f "$log" "$log.build" "$log.built" "$log.fuzzbuild" "$requirements"' EXIT
"${PYTHON:-python3}" scripts/requirements.py test >"$requirements"
VORP_APT_EXTRA="${apt_extra[*]}" bash scripts/setup.sh --packages-only
bash scripts/install_java.sh

# The native checks (codecs, probe walk, column readers, refused
# declarations) and the frame's Python tests run under AddressSanitizer/UBSan
# from a build of their own, and the fuzzers from another. Both compile at
# low priority from here on, through vorp's own build and the test suite,
# on whatever the two leave idle. The sanitized build uses the system Python
# for headers; its frame tests run in the environment set up next.
step "Sanitized build and fuzzers (in the background)"
VORP_ENV_PATH_ONLY=1
source scripts/env.sh
unset VORP_ENV_PATH_ONLY
# clang: its UBSan checks more than GCC's, and it compiles this build in
# 5.4 min of CPU against 7.6. -O1 as the sanitizers advise, and line tables
# only (-g1), which is all their stack traces print. fuzz/run.sh builds the
# fuzzers again before it runs them, with nothing left to do.
(
  nice -n 10 bash scripts/install_clang.sh
  nice -n 10 cmake -S . -B build/sanitized -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DVORP_CORE_TESTS=ON -DVORP_SANITIZE=ON -DVORP_WERROR=ON \
    -DPython_EXECUTABLE="$(command -v "${PYTHON:-python3}")" -DVORP_TEST_PYTHON="$VORP_PYTHON"
  nice -n 10 cmake --build build/sanitized -j2
  touch "$log.built"
  [ "$FUZZ_SECONDS" = 0 ] || FUZZ_BUILD_ONLY=1 nice -n 10 bash fuzz/run.sh 0 >"$log.fuzzbuild" 2>&1
) >"$log.build" 2>&1 &
build_pid=$!

VORP_REQUIREMENTS="$requirements" SKBUILD_CMAKE_DEFINE="VORP_WERROR=ON" bash scripts/setup.sh --no-example

step "Format check"
bash scripts/check_format.sh
source scripts/env.sh
PYTHON=$VORP_PYTHON
status=0

# Run from outside the source tree so the installed extension is tested.
step "Test suite"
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
step "Stubs and types"
(cd tests && "$PYTHON" -m mypy.stubtest --mypy-config-file typing/stubtest.ini _vorp vorp && "$PYTHON" -m mypy --strict -p vorp \
  && "$PYTHON" -m mypy --strict typing/usage.py)

step "Native checks and frame tests under the sanitizers"
until [ -e "$log.built" ]; do
  kill -0 "$build_pid" 2>/dev/null || { tail -n 60 "$log.build"; exit 1; }
  sleep 1
done
# The checks are single-threaded, two at a time, beside the fuzz build.
ctest --test-dir build/sanitized --output-on-failure -j2

if [ "$FUZZ_SECONDS" != 0 ]; then
  step "Fuzzing"
  wait "$build_pid" || { tail -n 60 "$log.fuzzbuild"; exit 1; }
  build_pid=""
  bash fuzz/run.sh "$FUZZ_SECONDS"
fi

# Repeat the test count last, so it closes the run's output.
passed=$(grep -Eo '[0-9]+ passed' "$log" | tail -n 1 | grep -Eo '[0-9]+')
step "Done"
echo "pytest: ${passed:-0} passed, 0 failed"
