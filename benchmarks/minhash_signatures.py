"""vorp.minhash_signatures: documents of 50 short shingles, 128 hashes, on one
thread against the C floor (benchmarks/floor: CPython iterating the same
documents and items, one XXH3_64bits_withSeed call per item and slot, and
the minimum), and on two threads against one.

    PYTHONPATH=build-dev:<dir of _floor> python benchmarks/minhash_signatures.py [--documents N]

Wall time is what threads save; CPU time (all threads of the process) shows
how much of the machine the run got: on a loaded machine the wall times of
two threads say little.
"""
import argparse
import gc
import os
import random
import time

import vorp

try:
    import _floor
except ImportError:
    _floor = None

NUM_HASHES = 128
SHINGLES = 50


def make_documents(n, seed=7):
    """n documents of SHINGLES word 3-shingles (10..30 bytes), drawn from a
    vocabulary of a few thousand words, each a str object of its own."""
    rng = random.Random(seed)
    words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randrange(2, 9)))
             for _ in range(5000)]
    return [[" ".join(rng.choices(words, k=3)) for _ in range(SHINGLES)] for _ in range(n)]


def best(run, repeat):
    """Best (wall, CPU) seconds of run() over `repeat` runs."""
    results = []
    for _ in range(repeat):
        gc.collect()
        gc.disable()
        try:
            wall, cpu = time.perf_counter(), time.process_time()
            run()
            results.append((time.perf_counter() - wall, time.process_time() - cpu))
        finally:
            gc.enable()
    return min(results)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--documents", type=int, default=1_000_000)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    docs = make_documents(args.documents)
    items = args.documents * SHINGLES
    print(f"{args.documents:,} documents of {SHINGLES} shingles, {NUM_HASHES} hashes; "
          f"{os.cpu_count()} cores, load {os.getloadavg()[0]:.1f} before")
    rows = {}
    if _floor is not None:
        rows["floor (C, one thread)"] = best(lambda: _floor.minhash(docs, NUM_HASHES), args.repeat)
    for threads in (1, 2):
        rows[f"vorp, {threads} thread{'s' if threads > 1 else ''}"] = best(
            lambda: vorp.minhash_signatures(docs, NUM_HASHES, threads=threads), args.repeat)
    floor = rows.get("floor (C, one thread)")
    print(f"{'':24} {'wall ns/item':>13} {'CPU ns/item':>12}  ratio")
    for name, (wall, cpu) in rows.items():
        ratio = ""
        if name == "vorp, 1 thread" and floor:
            ratio = f"{wall / floor[0]:.2f}x floor (CPU {cpu / floor[1]:.2f}x)"
        elif name == "vorp, 2 threads":
            one = rows["vorp, 1 thread"][0]
            ratio = f"{one / wall:.2f}x one thread"
        print(f"{name:24} {wall * 1e9 / items:13.1f} {cpu * 1e9 / items:12.1f}  {ratio}")
    print(f"load {os.getloadavg()[0]:.1f} after")


if __name__ == "__main__":
    main()
