"""Views of saved files and builds on local threads, measured.

    PYTHONPATH=build-dev python3 benchmarks/views.py                 # a 64 MiB filter, 2M keys
    PYTHONPATH=build-dev python3 benchmarks/views.py --mib 1024 --keys 10000000

1. Opening a saved BloomFilter: load against open(verify=True/False), next
   to one XXH3 pass over the file; the file is in the page cache.
2. Private memory (/proc/self/smaps_rollup) of a process that loads or opens
   the file and reads all of it, alone and as one of 4 at once; Pss shows
   whether the 4 share one copy.
3. Queries of a view against the loaded instance (pages cached).
4. build with 1 and 2 threads for an Arrow string column into HyperLogLog,
   BloomFilter, CountMinSketch and MinHash, against one update.
"""
import argparse
import multiprocessing
import os
import statistics
import tempfile
import time

import numpy as np
import pyarrow as pa
import xxhash

import vorp


def best_of(runs, fn):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times), statistics.median(times)


def memory():
    """Private dirty and proportional memory of this process, in bytes.

    Pages of a mapped file that no other process maps count as Private_Clean
    yet belong to the page cache, which drops them under pressure; the cost
    of a process of its own is what it wrote (Private_Dirty)."""
    fields = {}
    with open("/proc/self/smaps_rollup") as f:
        for line in f:
            parts = line.split()
            if len(parts) == 3 and parts[2] == "kB":
                fields[parts[0].rstrip(":")] = int(parts[1]) * 1024
    return fields.get("Private_Dirty", 0), fields.get("Pss", 0)


def _reader(args):
    how, path, barrier = args
    before_private, _ = memory()
    sketch = vorp.BloomFilter.load(path) if how == "load" else vorp.open(path, verify=how == "open")
    sketch.bit_count()  # reads every word
    barrier.wait()  # all processes hold their sketch now
    private, pss = memory()
    barrier.wait()
    return private - before_private, pss


def memory_table(path, size):
    context = multiprocessing.get_context("spawn")
    print(f"\n2. memory per process after reading every word of a {size / 2**20:.0f} MiB file "
          "(growth of Private_Dirty, Pss)")
    for how in ("load", "open", "open verify=False"):
        for processes in (1, 4):
            manager = context.Manager()
            barrier = manager.Barrier(processes)
            with context.Pool(processes) as pool:
                results = pool.map(_reader, [(how.split()[0] if "False" not in how else "quick", path, barrier)]
                                   * processes)
            manager.shutdown()
            private = max(r[0] for r in results)
            pss = max(r[1] for r in results)
            print(f"  {how:<18} {processes} process(es): private {private / 2**20:8.1f} MiB "
                  f"({100 * private / size:5.2f}% of the file), Pss {pss / 2**20:8.1f} MiB")


def open_table(path, size):
    data = open(path, "rb").read()  # noqa: SIM115 - warms the page cache
    del data
    print(f"\n1. opening a {size / 2**20:.0f} MiB BloomFilter file (cached), best/median of 5")

    def xxh3_pass():
        with open(path, "rb") as f:
            import mmap

            with mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as m:
                xxhash.xxh3_64_intdigest(m)

    rows = [("XXH3 pass over the file", xxh3_pass),
            ("BloomFilter.load", lambda: vorp.BloomFilter.load(path)),
            ("open(verify=True)", lambda: vorp.open(path).close()),
            ("open(verify=False)", lambda: vorp.open(path, verify=False).close())]
    for name, fn in rows:
        best, median = best_of(5, fn)
        print(f"  {name:<24} {best * 1e3:10.3f} ms  (median {median * 1e3:.3f} ms)")


def query_table(path, keys):
    loaded = vorp.BloomFilter.load(path)
    view = vorp.open(path)
    hashes = np.random.default_rng(1).integers(0, 2**63, 1_000_000, dtype=np.uint64)
    column = pa.array(keys[:1_000_000])
    print("\n3. queries, ns per key, best of 5 (loaded / view)")
    for name, call in (("query_hashes(NumPy)", lambda s: s.query_hashes(hashes)),
                       ("query_many(Arrow str)", lambda s: s.query_many(column))):
        a, _ = best_of(5, lambda: call(loaded))
        b, _ = best_of(5, lambda: call(view))
        print(f"  {name:<24} {a / 1e6 * 1e9:7.1f} / {b / 1e6 * 1e9:7.1f}  (view {b / a:.2f}x)")
    assert loaded.query_hashes(hashes) == view.query_hashes(hashes)
    view.close()


def build_table(keys):
    column = pa.array(keys)
    n = len(keys)
    print(f"\n4. build from an Arrow string column of {n:,} keys, best of 3 (ms; speed-up of 2 threads)")
    factories = {"HyperLogLog": lambda: vorp.HyperLogLog(precision=14),
                 "BloomFilter": lambda: vorp.BloomFilter(expected_items=n),
                 "CountMinSketch": lambda: vorp.CountMinSketch(error_rate=0.0001, confidence=0.99),
                 "MinHash": lambda: vorp.MinHash(num_hashes=128)}
    for name, factory in factories.items():
        def one_update():
            factory().update(column)

        one, _ = best_of(3, one_update)
        t1, _ = best_of(3, lambda: vorp.build(column, factory, threads=1))
        t2, _ = best_of(3, lambda: vorp.build(column, factory, threads=2))
        print(f"  {name:<16} update {one * 1e3:8.1f}   threads=1 {t1 * 1e3:8.1f}   threads=2 {t2 * 1e3:8.1f}"
              f"   ({t1 / t2:.2f}x)")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--mib", type=int, default=64, help="size of the filter's bit array (1024 for 1 GiB)")
    parser.add_argument("--keys", type=int, default=2_000_000, help="keys of the build column (10M for the full run)")
    parser.add_argument("--dir", default=None, help="where to write the file (a temporary directory)")
    args = parser.parse_args()
    print(f"cores usable: {vorp._local_build.usable_cores()}")
    keys = [f"user-{i:09d}" for i in range(args.keys)]
    with tempfile.TemporaryDirectory(dir=args.dir) as directory:
        path = os.path.join(directory, "filter.vorp")
        bf = vorp.BloomFilter(num_bits=args.mib * 2**23, num_hashes=7)
        bf.update_hashes(np.random.default_rng(0).integers(0, 2**63, args.mib * 2**16, dtype=np.uint64))
        bf.save(path)
        del bf
        size = os.path.getsize(path)
        open_table(path, size)
        memory_table(path, size)
        query_table(path, keys)
    build_table(keys)


if __name__ == "__main__":
    main()
