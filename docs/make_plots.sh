#!/usr/bin/env bash
# Regenerates every picture under docs/img: runs the benchmark through
# benchmarks/run.sh (which prepares benchmarks/.venv with the peer libraries
# and vorp from this working tree with its docs extra) and keeps its results
# in benchmarks/results.json, draws the speed plots from them
# (benchmarks/plot.py), then draws the accuracy plots (docs/accuracy.py).
#
#   bash docs/make_plots.sh            # the full benchmark (1M items per workload)
#   bash docs/make_plots.sh --quick    # 100k items, one repeat: to try it (the plots say so)
#
# VORP_BENCH_SKIP_INSTALL=1 reuses benchmarks/.venv as it is. Run it on a
# quiet machine: the speed plots are only as good as the timings.
set -euo pipefail
cd "$(dirname "$0")/.."

bench_args=()
accuracy_args=()
for arg in "$@"; do
  case "$arg" in
    --quick) bench_args+=(--quick); accuracy_args+=(--quick) ;;
    *) echo "usage: bash docs/make_plots.sh [--quick]" >&2; exit 2 ;;
  esac
done

RESULTS=benchmarks/results.json
PYTHON=benchmarks/.venv/bin/python

bash benchmarks/run.sh "${bench_args[@]}" --json "$RESULTS"
"$PYTHON" benchmarks/plot.py "$RESULTS" docs/img
if [ -f docs/accuracy.py ]; then
  # Its quick mode, where it has one.
  if [ "${#accuracy_args[@]}" != 0 ] && ! "$PYTHON" docs/accuracy.py --help 2>/dev/null | grep -q -- --quick; then
    accuracy_args=()
  fi
  OPENBLAS_NUM_THREADS=1 "$PYTHON" docs/accuracy.py "${accuracy_args[@]}"
fi
