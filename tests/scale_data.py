"""One small stream shared by the Dask and Spark tests: a few clear heavy
hitters over a uniform background, some missing values, a day to group by
and a 64-bit hash per item."""
import os
import random

import _vorp

GAMMA = 0x9E3779B97F4A7C15
HOT = {"hot-0": 200, "hot-1": 180, "hot-2": 160, "hot-3": 140, "hot-4": 120}
DAYS = ("mon", "tue", "wed")
DRIVER_PID = os.getpid()

# The factories are lambdas so that the engines ship them by value to their
# worker processes.
EXACT = {
    "BloomFilter": lambda: _vorp.BloomFilter(expected_items=5_000, seed=7),
    "CountingBloomFilter": lambda: _vorp.CountingBloomFilter(expected_items=5_000),
    "HyperLogLog": lambda: _vorp.HyperLogLog(precision=12, seed=3),
    "CountMinSketch": lambda: _vorp.CountMinSketch(width=512, depth=4),
    "MinHash": lambda: _vorp.MinHash(num_hashes=64),
}
UNMERGEABLE = {"ScalableBloomFilter": _vorp.ScalableBloomFilter, "CuckooFilter": lambda: _vorp.CuckooFilter(100)}
TOPK = lambda: _vorp.TopK(k=200)  # noqa: E731
# Works where the job is planned, fails in every worker process.
FAILS_IN_WORKERS = lambda: _vorp.HyperLogLog(precision=12 if os.getpid() == DRIVER_PID else 99)  # noqa: E731


def rows():
    """(day, item, hash) rows in a fixed shuffled order; item is None in a few."""
    items = [f"item-{i}" for i in range(3_000) for _ in range(4)]
    items += [item for item, count in HOT.items() for _ in range(count)]
    items += [None] * 3
    random.Random(16).shuffle(items)
    return [(DAYS[i % 3], item, hash_of(item)) for i, item in enumerate(items)]


def rows_with_missing_keys():
    """(text, number, item) rows where both keys are sometimes missing (None)."""
    return [("a" if i % 3 else None, float(i % 2) if i % 5 else None, f"item-{i}") for i in range(90)]


# Group keys of rows_with_missing_keys, for by = "text", "number" and both.
MISSING_KEY_GROUPINGS = [("text", lambda row: row[0]), ("number", lambda row: row[1]),
                         (["text", "number"], lambda row: row[:2])]


def grouped_locally(factory, rows, key_of):
    """Sketch bytes per group key, each group built on one machine."""
    groups = {}
    for row in rows:
        groups.setdefault(key_of(row), []).append(row[-1])
    return {key: built_locally(factory, items).to_bytes() for key, items in groups.items()}


def hash_of(item):
    return None if item is None else (int.from_bytes(item.encode()[-8:].rjust(8, b"\0"), "little") * GAMMA) % 2**64


def built_locally(factory, values, hashes=False):
    """One instance fed every non-missing value, as on one machine."""
    sketch = factory()
    values = [value for value in values if value is not None]
    (sketch.update_hashes if hashes else sketch.update)(values)
    return sketch


def error_of(call):
    """The exception call raises on one machine."""
    try:
        call()
    except Exception as error:  # noqa: BLE001
        return error
    raise AssertionError("expected an error")


def counting_overflow():
    """Merges two counting filters whose shared counters add up past 255."""
    a, b = (built_locally(_vorp.CountingBloomFilter, ["x"] * 200) for _ in range(2))
    a.merge(b)


def assert_heavy_hitters_found(built, reference):
    """The distributed TopK names the same heavy hitters as one machine and
    never counts one of them below its true frequency."""
    assert {item for item, _ in built.top(len(HOT))} == set(HOT)
    assert {item for item, _ in reference.top(len(HOT))} == set(HOT)
    assert all(built.query(item) >= count for item, count in HOT.items())
