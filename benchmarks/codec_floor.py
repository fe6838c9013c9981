"""Binary codecs against their floor: one copy of the serialized bytes plus
one XXH3 pass over them (each timed on its own, best of N, and added). Prints, per class, the best-of-N time of to_bytes
and from_bytes and their multiple of that floor.

    PYTHONPATH=build-dev python3 benchmarks/codec_floor.py [--repeat N]
"""
import argparse
import time

import xxhash

import _vorp

CHECKSUM_SEED = 0x564F5250534B4554


def best_each(fns, repeat):
    """Best CPU time of each function, run in turns so that load on the
    machine falls on all of them alike (CPU time of this thread, so time spent
    descheduled on a busy machine does not count)."""
    best = [float("inf")] * len(fns)
    for _ in range(repeat):
        for i, fn in enumerate(fns):
            t0 = time.thread_time_ns()
            fn()
            best[i] = min(best[i], time.thread_time_ns() - t0)
    return best




def cases():
    keys = [f"key-{i}" for i in range(200_000)]
    yield "BloomFilter 12 MiB", _vorp.BloomFilter(num_bits=100_000_000, num_hashes=7), keys
    yield "CountingBloomFilter 92 MiB", _vorp.CountingBloomFilter(expected_items=10_000_000), keys
    yield "ScalableBloomFilter", _vorp.ScalableBloomFilter(initial_capacity=100_000), keys
    yield "CuckooFilter 16 MiB", _vorp.CuckooFilter(4_000_000), keys
    yield "HyperLogLog p14", _vorp.HyperLogLog(precision=14), keys
    yield "HyperLogLog p18", _vorp.HyperLogLog(precision=18), keys
    yield "CountMinSketch 2^20 x 5", _vorp.CountMinSketch(width=1 << 20, depth=5), keys
    yield "MinHash 128", _vorp.MinHash(num_hashes=128), keys
    yield "TopK 100", _vorp.TopK(100), keys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=30)
    args = parser.parse_args()
    print(f"{'class':28} {'MiB':>7} {'floor us':>10} {'to_bytes':>14} {'from_bytes':>14}")
    for name, obj, keys in cases():
        obj.update(keys)
        raw = obj.to_bytes()
        cls = type(obj)
        copy, checksum, to, fr = best_each(
            [lambda: bytes(memoryview(raw)), lambda: xxhash.xxh3_64_intdigest(raw, CHECKSUM_SEED),
             obj.to_bytes, lambda: cls.from_bytes(raw)], args.repeat)
        f = copy + checksum
        print(f"{name:28} {len(raw) / 2**20:7.2f} {f / 1e3:10.1f} "
              f"{to / 1e3:9.1f} {to / f:4.1f}x {fr / 1e3:9.1f} {fr / f:4.1f}x")


if __name__ == "__main__":
    main()
