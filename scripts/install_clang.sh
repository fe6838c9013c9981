#!/usr/bin/env bash
# clang with libFuzzer and the sanitizer runtimes, for the sanitized build
# of scripts/test.sh and for fuzz/run.sh. Whether they work is asked of the
# fuzz build's own configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
probe=$(mktemp -d)
trap 'rm -rf "$probe" "$probe.log"' EXIT
fuzz_build_configures() {
  rm -rf "${probe:?}"/*
  command -v clang++ >/dev/null &&
    cmake -S . -B "$probe" -DCMAKE_CXX_COMPILER=clang++ -DVORP_FUZZ=ON >"$probe.log" 2>&1
}
if fuzz_build_configures; then exit 0; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq clang >/dev/null
major=$(clang++ --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "libclang-rt-$major-dev" >/dev/null 2>&1 || true
if ! fuzz_build_configures; then
  tail -n 20 "$probe.log" >&2
  exit 1
fi
