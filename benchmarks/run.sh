#!/usr/bin/env bash
# The one benchmark command. Creates benchmarks/.venv (git-ignored), installs
# the peer libraries (and pyarrow, xxhash for the column rows and the
# serialization floor) from PyPI into it (each on its own, so one that does not
# build leaves the others), the benchmark-only floor helper and vorp built
# from this working tree with its docs extra (matplotlib, for docs/make_plots.sh),
# then prints the tables. Arguments go to bench.py (--quick, --only
# BloomFilter,HyperLogLog, --markdown FILE, --json FILE).
set -euo pipefail
cd "$(dirname "$0")/.."

VENV=benchmarks/.venv
PYTHON=${PYTHON:-python3}
PEERS=(numpy pyarrow xxhash rbloom fastbloom-rs pybloomfiltermmap3 pybloom-live pyprobables datasketch datasketches rensa bounter)

[ -x "$VENV/bin/python" ] || "$PYTHON" -m venv "$VENV"
PIP=("$VENV/bin/python" -m pip install -q --disable-pip-version-check)

if [ "${VORP_BENCH_SKIP_INSTALL:-}" != 1 ]; then
  : > "$VENV/peers-failed.txt"
  for peer in "${PEERS[@]}"; do
    if ! "${PIP[@]}" "$peer" >"$VENV/install-$peer.log" 2>&1; then
      echo "$peer" >> "$VENV/peers-failed.txt"
      echo "peer $peer did not install (see $VENV/install-$peer.log)" >&2
    fi
  done
  "${PIP[@]}" ./benchmarks/floor
  "${PIP[@]}" ".[docs]"
fi

# numpy's OpenBLAS threads spin after use and steal the cores being measured;
# nothing here calls BLAS.
export OPENBLAS_NUM_THREADS=1
exec "$VENV/bin/python" benchmarks/bench.py "$@"
