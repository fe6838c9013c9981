#!/usr/bin/env bash
# Builds the fuzzers (CMake targets fuzz_decoders and fuzz_columns) and runs them.
#   fuzz/run.sh SECONDS            all decoders together and the column
#                                  readers, side by side, each for SECONDS
#   fuzz/run.sh SECONDS NAME...    each named decoder (substring) for SECONDS
#   fuzz/run.sh SECONDS columns    the column readers for SECONDS
# FUZZ_BUILD_ONLY=1 builds them and stops. Needs clang++ with libFuzzer (set
# XXHASH_INCLUDE if xxhash.h is not on the default include path). Crash
# inputs are written to build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: fuzz/run.sh SECONDS [DECODER_NAME...|columns]}
shift

out=build-fuzz
mkdir -p "$out/corpus_decoders" "$out/corpus_columns"

# The fuzzers are CMake targets on the core library, built with clang.
cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DVORP_FUZZ=ON \
  ${XXHASH_INCLUDE:+-DXXHASH_INCLUDE_DIR="$XXHASH_INCLUDE"} >/dev/null
cmake --build "$out" --target fuzz_decoders fuzz_columns -j2 >/dev/null
[ -z "${FUZZ_BUILD_ONLY:-}" ] || exit 0

cp -n fuzz/corpus/* "$out/corpus_decoders/" 2>/dev/null || true

# run NAME SECONDS FLAGS...: one fuzzer over its corpus.
run() {
  local name=$1 time=$2 log="$out/fuzz_$1.log" status=0
  shift 2
  "$out/fuzz_$name" "$out/corpus_$name" -max_total_time="$time" -malloc_limit_mb=256 -print_final_stats=1 \
    -artifact_prefix="$out/$name-" "$@" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 80 "$log"
  else
    echo "== $name"
    grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || true
  fi
  return "$status"
}
# The decoders take inputs long enough for the large seeds they write first.
decoders() {
  VORP_FUZZ_LARGE_SEEDS="$out/corpus_decoders" run decoders "$1" -max_len=163840 -dict=fuzz/json.dict
}
columns() {
  run columns "$1" -max_len=4096
}

if [ $# -eq 0 ]; then
  # Side by side, one per core: each fuzzer gets the whole time.
  decoders "$seconds" &
  decoders_pid=$!
  status=0
  columns "$seconds" || status=$?
  wait "$decoders_pid" || status=$?
  exit "$status"
else
  for name in "$@"; do
    if [ "$name" = columns ]; then
      columns "$seconds"
    else
      echo "== $name"
      VORP_FUZZ_DECODER="$name" decoders "$seconds"
    fi
  done
fi
