#!/usr/bin/env bash
# Builds the decoder fuzzer (CMake target fuzz_decoders) and runs it.
#   fuzz/run.sh SECONDS            all decoders together for SECONDS
#   fuzz/run.sh SECONDS NAME...    each named decoder (substring) for SECONDS
# Needs clang++ with libFuzzer (set XXHASH_INCLUDE if xxhash.h is not on the
# default include path). Crash inputs are written to build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: fuzz/run.sh SECONDS [DECODER_NAME...]}
shift

out=build-fuzz
mkdir -p "$out/corpus"

# The fuzzer is a CMake target on the core library, built with clang.
cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DVORP_FUZZ=ON \
  ${XXHASH_INCLUDE:+-DXXHASH_INCLUDE_DIR="$XXHASH_INCLUDE"} >/dev/null
cmake --build "$out" --target fuzz_decoders -j2 >/dev/null

cp -n fuzz/corpus/* "$out/corpus/" 2>/dev/null || true

run() {
  local log="$out/fuzz.log" status=0
  "$out/fuzz_decoders" "$out/corpus" -max_total_time="$seconds" -max_len=4096 \
    -malloc_limit_mb=256 -dict=fuzz/json.dict -print_final_stats=1 \
    -artifact_prefix="$out/" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 80 "$log"
  else
    grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || true
  fi
  return "$status"
}

if [ $# -eq 0 ]; then
  run
else
  for name in "$@"; do
    echo "== $name"
    VORP_FUZZ_DECODER="$name" run
  done
fi
