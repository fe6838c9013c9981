"""vorp.MinHashLSH at scale: insert_many, query_many and candidate_pairs on
one thread of work, memory per entry, and the byte form (to_bytes, load);
then end to end, shingles to pairs, with the recall of the true pairs.

    PYTHONPATH=build-dev python benchmarks/near_duplicates.py [--entries N] [--documents N]

Signatures are random rows of 128 hashes with planted near-copies (a tenth of
the rows share 100 of their 128 slots with another row), so the pairs found
are known. Memory is the growth of the process's resident set while the
index is built from a ready array, divided by the entries; wall and CPU
times are the best of --repeat runs.
"""
import argparse
import gc
import os
import pathlib
import random
import tempfile
import time

import numpy as np

import vorp

NUM_HASHES = 128
THRESHOLD = 0.7


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def best(run, repeat):
    """Best (wall, CPU) seconds of run() over `repeat` runs, and its last result."""
    times, result = [], None
    for _ in range(repeat):
        gc.collect()
        wall, cpu = time.perf_counter(), time.process_time()
        result = run()
        times.append((time.perf_counter() - wall, time.process_time() - cpu))
    return min(times), result


def planted_signatures(n, seed=3):
    """n random rows; row i + n//2 copies 100 slots of row i for a tenth of the i."""
    rng = np.random.default_rng(seed)
    rows = rng.integers(0, 2**64, size=(n, NUM_HASHES), dtype=np.uint64)
    half = n // 2
    planted = rng.choice(half, size=n // 10, replace=False)
    rows[planted + half, :100] = rows[planted, :100]
    return rows


def index_rows(args):
    rows = planted_signatures(args.entries)
    keys = np.arange(args.entries, dtype=np.int64)
    print(f"index: {args.entries:,} signatures of {NUM_HASHES} hashes, threshold {THRESHOLD}")

    def build():
        index = vorp.MinHashLSH(THRESHOLD, NUM_HASHES)
        index.insert_many(keys, rows)
        return index

    gc.collect()
    before = resident_bytes()
    index = build()
    grown = resident_bytes() - before
    print(f"  {index.bands} bands of {index.rows} rows; resident growth {grown / args.entries:,.0f} bytes per entry "
          f"(bound: 1,024 signature bytes + 24 x {index.bands} bands + 8 key bytes = "
          f"{1024 + 24 * index.bands + 8:,})")
    del index
    (wall, cpu), index = best(build, args.repeat)
    print(f"  insert_many      {wall:7.2f} s wall {cpu:7.2f} s CPU  {wall * 1e9 / args.entries:8.0f} ns/entry")
    queries = rows[: min(args.entries, 100_000)]
    (wall, cpu), found = best(lambda: index.query_many(queries), args.repeat)
    print(f"  query_many       {wall:7.2f} s wall {cpu:7.2f} s CPU  {wall * 1e9 / len(queries):8.0f} ns/query "
          f"({len(queries):,} queries, {sum(map(len, found)) / len(queries):.2f} keys each)")
    (wall, cpu), pairs = best(index.candidate_pairs, args.repeat)
    print(f"  candidate_pairs  {wall:7.2f} s wall {cpu:7.2f} s CPU  {len(pairs):,} pairs")
    (wall, cpu), pairs = best(lambda: index.candidate_pairs(min_jaccard=THRESHOLD), args.repeat)
    print(f"  ... min_jaccard  {wall:7.2f} s wall {cpu:7.2f} s CPU  {len(pairs):,} pairs "
          f"({args.entries // 10:,} planted)")
    (wall, cpu), data = best(index.to_bytes, args.repeat)
    print(f"  to_bytes         {wall:7.2f} s wall {cpu:7.2f} s CPU  {len(data) / args.entries:,.0f} bytes per entry")
    with tempfile.TemporaryDirectory() as tmp:
        path = pathlib.Path(tmp, "index.bin")
        index.save(path)
        (wall, cpu), _ = best(lambda: vorp.MinHashLSH.load(path), args.repeat)
    print(f"  load             {wall:7.2f} s wall {cpu:7.2f} s CPU")


def shingled_corpus(n, seed=11):
    """n documents of 50..150 word 3-shingles; every fifth is an edit of an
    earlier one (a few words replaced), so its true Jaccard is known."""
    rng = random.Random(seed)
    words = [f"w{i}" for i in range(20_000)]
    texts = []
    for i in range(n):
        if i % 5 == 4:
            text = list(texts[rng.randrange(i)])
            for _ in range(rng.randrange(1, 6)):
                text[rng.randrange(len(text))] = rng.choice(words)
        else:
            text = rng.choices(words, k=rng.randrange(52, 152))
        texts.append(text)
    return [{" ".join(t[j:j + 3]) for j in range(len(t) - 2)} for t in texts]


def end_to_end(args):
    docs = shingled_corpus(args.documents)
    print(f"end to end: {args.documents:,} documents of 50..150 shingles, threshold {THRESHOLD}")
    start = time.perf_counter()
    signatures = vorp.minhash_signatures(docs, NUM_HASHES)
    signed = time.perf_counter()
    index = vorp.MinHashLSH(THRESHOLD, NUM_HASHES)
    index.insert_many(range(len(docs)), signatures)
    found = set(index.candidate_pairs(min_jaccard=THRESHOLD))
    done = time.perf_counter()
    # The true pairs: the exact Jaccard of every pair sharing a shingle.
    by_shingle = {}
    for i, doc in enumerate(docs):
        for s in doc:
            by_shingle.setdefault(s, []).append(i)
    sharing = {(a, b) for ids in by_shingle.values() if len(ids) > 1
               for x, a in enumerate(ids) for b in ids[x + 1:]}
    true = {(a, b) for a, b in sharing if len(docs[a] & docs[b]) / len(docs[a] | docs[b]) >= THRESHOLD}
    recall = len(found & true) / len(true) if true else 1.0
    print(f"  signatures {signed - start:.2f} s, index and pairs {done - signed:.2f} s; {len(found):,} pairs found, "
          f"{len(true):,} true; recall {recall:.3f}, precision {len(found & true) / max(len(found), 1):.3f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--entries", type=int, default=1_000_000)
    parser.add_argument("--documents", type=int, default=100_000)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    print(f"{os.cpu_count()} cores, load {os.getloadavg()[0]:.1f}")
    index_rows(args)
    end_to_end(args)


if __name__ == "__main__":
    main()
