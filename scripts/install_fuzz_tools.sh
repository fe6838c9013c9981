#!/usr/bin/env bash
# clang with libFuzzer and the sanitizer runtimes, for fuzz/run.sh.
set -euo pipefail
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' >"$probe/t.cpp"
if clang++ -fsanitize=fuzzer,address "$probe/t.cpp" -o "$probe/t" >/dev/null 2>&1; then exit 0; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq clang >/dev/null
major=$(clang++ --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "libclang-rt-$major-dev" >/dev/null 2>&1 || true
clang++ -fsanitize=fuzzer,address "$probe/t.cpp" -o "$probe/t"
