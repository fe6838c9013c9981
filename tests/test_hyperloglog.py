"""HyperLogLog: register updates checked against xxhash, the estimator in all
three ranges, merging, error figures, length and representation."""
import json
import math

import pytest

from _vorp import HyperLogLog
from oracle import GAMMA, MASK, splitmix64, xxh3


def _unshift_xor(y, shift):
    x = y
    for _ in range(64 // shift + 1):
        x = y ^ (x >> shift)
    return x


def caller_hash_for(target, seed=0):
    """The caller hash whose mixed value under `seed` is `target`."""
    z = _unshift_xor(target, 31)
    z = (z * pow(0x94D049BB133111EB, -1, 1 << 64)) & MASK
    z = _unshift_xor(z, 27)
    z = (z * pow(0xBF58476D1CE4E5B9, -1, 1 << 64)) & MASK
    z = _unshift_xor(z, 30)
    return ((z - GAMMA) & MASK) ^ seed


def bucket_and_rank(x, p):
    w = (x << p) & MASK
    return x >> (64 - p), min(64 - w.bit_length() + 1, 65 - p)


def expected_registers(values, p):
    regs = [0] * (1 << p)
    for x in values:
        j, r = bucket_and_rank(x, p)
        regs[j] = max(regs[j], r)
    return regs


def registers(h):
    """Registers and insert count, read from the binary form."""
    raw = h.to_bytes()[21:]
    m = int.from_bytes(raw[1:9], "little")
    return list(raw[9:9 + m]), int.from_bytes(raw[10 + m:18 + m], "little")


def reference_estimate(regs):
    """The estimator written out in Python (same double arithmetic)."""
    m = float(len(regs))
    alpha = {16: 0.673, 32: 0.697, 64: 0.709}.get(len(regs), 0.7213 / (1.0 + 1.079 / m))
    s = 0.0
    for r in regs:
        s += 2.0 ** -r
    e = alpha * m * m / s
    zeros = regs.count(0)
    if e <= 2.5 * m:
        return m * math.log(m / zeros) if zeros else e
    if e > 6.148914691236517e17:
        q = e * 2.0 ** -64
        return math.inf if q >= 1.0 else -(2.0 ** 64) * math.log1p(-q)
    return e


def crafted(regs, count=0, seed=0):
    p = len(regs).bit_length() - 1
    return HyperLogLog.from_json(json.dumps(
        {"version": 2, "registers": regs, "precision": p, "count": count, "seed": seed}))


def test_new_counter():
    h = HyperLogLog()
    assert (h.precision, h.seed, h.size_in_bytes) == (14, 0, 16384)
    assert h.cardinality() == h.query() == h.estimate == 0.0
    assert len(h) == 0 and not h
    assert repr(h) == str(h) == "HyperLogLog(precision=14, cardinality=0, memory=16384B)"
    assert h.standard_error == 0.008125
    assert h.relative_error() == 0.8125
    assert h.confidence_interval() == (0.0, 0.0)
    assert registers(h) == ([0] * 16384, 0)


@pytest.mark.parametrize("kwargs, exc, message", [
    ({"precision": 3}, ValueError, "precision must be between 4 and 18"),
    ({"precision": 19}, ValueError, "precision must be between 4 and 18"),
    ({"precision": 256}, OverflowError, None),
    ({"precision": -1}, OverflowError, None),
    ({"seed": 2**64}, OverflowError, None),
    ({"precision": 14.0}, TypeError, "argument 'precision': "),
])
def test_constructor_rejects(kwargs, exc, message):
    with pytest.raises(exc) as info:
        HyperLogLog(**kwargs)
    if message:
        assert str(info.value).startswith(message)


@pytest.mark.parametrize("p", [4, 18])
def test_precision_bounds(p):
    h = HyperLogLog(precision=p, seed=5)
    assert (h.precision, h.seed, h.size_in_bytes) == (p, 5, 1 << p)
    assert h.standard_error == 1.04 / math.sqrt(1 << p)
    assert h.relative_error() == 1.04 / math.sqrt(1 << p) * 100


@pytest.mark.parametrize("p, seed", [(4, 0), (11, 7), (14, 2**64 - 1), (18, 12345)])
def test_items_and_hashes_update_registers(p, seed):
    items = [f"item-{i}".encode() for i in range(300)]
    h = HyperLogLog(precision=p, seed=seed)
    for item in items:
        h.add(item)
    regs, count = registers(h)
    assert regs == expected_registers([xxh3(i, seed) for i in items], p)
    assert count == 300
    assert h.cardinality() == reference_estimate(regs)

    hashes = list(range(0, 3_000_000, 10_007))
    g = HyperLogLog(precision=p, seed=seed)
    for x in hashes:
        g.add_hash(x)
    assert registers(g)[0] == expected_registers([splitmix64(x ^ seed) for x in hashes], p)


def test_one_insert_touches_one_register():
    h = HyperLogLog()
    h.add("abc")
    x = xxh3(b"abc", 0)
    j, r = bucket_and_rank(x, 14)
    regs, count = registers(h)
    assert regs[j] == r and sum(1 for v in regs if v) == 1 and count == 1
    assert h.cardinality() == 1.0000305188197178
    assert len(h) == 1 and h
    assert repr(h) == "HyperLogLog(precision=14, cardinality=1, memory=16384B)"


@pytest.mark.parametrize("p, target, rank", [
    (14, 5 << 50, 51),            # w == 0: capped at 65 - p
    (4, 9 << 60, 61),
    (14, (3 << 50) | 1, 50),      # lowest remaining bit set: not capped
    (14, (3 << 50) | (1 << 49), 1),
])
def test_rank_and_cap(p, target, rank):
    h = HyperLogLog(precision=p, seed=99)
    h.add_hash(caller_hash_for(target, seed=99))
    regs = registers(h)[0]
    assert regs[target >> (64 - p)] == rank


def test_duplicates_and_equal_items():
    h = HyperLogLog()
    for _ in range(1000):
        h.add("abc")
    for same in (b"abc", bytearray(b"abc"), [97, 98, 99]):
        h.add(same)
    regs, count = registers(h)
    assert count == 1003 and sum(1 for v in regs if v) == 1 and len(h) == 1


def test_batches_match_single_inserts():
    items = ["a", b"b", 3, None, (1, 2), "é"] * 3
    one = HyperLogLog(precision=10, seed=3)
    for item in items:
        one.add(item)
    for method in ("update", "update_many"):
        batch = HyperLogLog(precision=10, seed=3)
        getattr(batch, method)(iter(items))
        assert registers(batch) == registers(one)
    hashes = [0, 1, MASK, 2**63]
    one, batch = HyperLogLog(seed=3), HyperLogLog(seed=3)
    for x in hashes:
        one.add_hash(x)
    batch.update_hashes(hashes)
    assert registers(batch) == registers(one)


def test_failed_batches_insert_nothing():
    class Bad:
        def __str__(self):
            raise KeyError("boom")

    h = HyperLogLog()
    h.add("keep")
    before = registers(h)
    with pytest.raises(KeyError):
        h.update(["x", "y", Bad()])
    with pytest.raises(OverflowError):
        h.update_hashes([1, -2])
    assert registers(h) == before


@pytest.mark.parametrize("p, regs", [
    # no empty registers, mid range: the raw estimate with each alpha
    (4, [1, 2, 3, 4] * 4),
    (5, [5, 6, 7, 8] * 8),
    (6, [2, 9] * 32),
    (10, [11] * 1024),
    # a few registers at the rank limit
    (8, [57] * 200 + [1] * 56),
    # small terms vanish one by one into the running sum; summed apart they
    # would move the last bits of the estimate
    (14, [1] * 16000 + [45] * 384),
])
def test_estimate_matches_reference(p, regs):
    h = crafted(regs)
    assert h.cardinality() == reference_estimate(regs)


def test_estimate_large_range_and_infinity():
    finite = crafted([58] * 16)
    value = finite.cardinality()
    assert value > 6.148914691236517e17
    assert value == -(2.0 ** 64) * math.log1p(-(0.673 * 16 * 16 / (16 * 2.0 ** -58)) * 2.0 ** -64)
    assert len(finite) == round(value)

    full = crafted([61] * 16)
    assert full.cardinality() == math.inf
    assert repr(full) == "HyperLogLog(precision=4, cardinality=inf, memory=16B)"
    assert full.confidence_interval() == (0.0, math.inf)
    with pytest.raises(OverflowError) as info:
        len(full)
    assert str(info.value) == ""
    with pytest.raises(OverflowError):
        bool(full)


@pytest.mark.parametrize("regs, shown, length", [
    # estimates that are exact halves: repr rounds to even, len away from zero
    ([48, 48, 52, 50, 50, 50, 50, 48, 49, 45, 48, 51, 47, 46, 50, 50],
     "2402217252632842", 2402217252632843),
    ([52, 50, 52, 50, 49, 48, 48, 49, 50, 49, 50, 52, 48, 49, 48, 45],
     "3193070669137482", 3193070669137482),
])
def test_rounding_of_halves(regs, shown, length):
    h = crafted(regs)
    assert h.cardinality() % 1 == 0.5
    assert repr(h) == f"HyperLogLog(precision=4, cardinality={shown}, memory=16B)"
    assert len(h) == length


def test_accuracy_on_distinct_items():
    h = HyperLogLog()
    h.update(range(100_000))
    assert abs(h.cardinality() - 100_000) < 4 * h.standard_error * 100_000
    assert len(h) == round(h.cardinality())


@pytest.mark.parametrize("level, z", [(0.80, 1.281552), (0.90, 1.644854), (0.95, 1.959964),
                                      (0.99, 2.575829), (math.nextafter(0.95, 1), 1.959964)])
def test_confidence_interval(level, z):
    h = HyperLogLog(precision=10)
    h.update(range(500))
    c = h.cardinality()
    e = 1.04 / math.sqrt(1024) * z * c
    assert h.confidence_interval(level) == (max(c - e, 0.0), c + e)
    assert h.confidence_interval(confidence=level) == h.confidence_interval(level)


@pytest.mark.parametrize("level", [0.5, math.nan, math.inf, 0.95 + 2.0 ** -52, 1])
def test_confidence_interval_rejects_levels(level):
    with pytest.raises(ValueError, match=r"^confidence must be one of 0\.80, 0\.90, 0\.95, or 0\.99$"):
        HyperLogLog().confidence_interval(level)


def test_confidence_must_be_a_float():
    with pytest.raises(TypeError, match="^argument 'confidence': "):
        HyperLogLog().confidence_interval("0.95")


def filled(items, p=12, seed=0):
    h = HyperLogLog(precision=p, seed=seed)
    h.update(items)
    return h


def test_merge_union_and_inplace():
    a, b = filled(range(0, 3000)), filled(range(2000, 6000))
    ra, rb = registers(a), registers(b)

    union = a | b
    assert registers(a) == ra and registers(b) == rb
    assert registers(union)[0] == [max(x, y) for x, y in zip(ra[0], rb[0])]
    assert registers(union)[1] == 7000
    assert registers(union)[0] == registers(filled(range(6000)))[0]

    same = a
    a |= b
    assert a is same and registers(a) == registers(union)
    c = filled(range(0, 3000))
    assert c.merge(b) is None
    assert registers(c) == registers(union) and c.cardinality() == union.cardinality()


def test_merge_count_saturates():
    a = crafted([0] * 16, count=MASK - 1)
    a.merge(crafted([0] * 16, count=5))
    assert registers(a)[1] == MASK


@pytest.mark.parametrize("left, right, message", [
    ((12, 1), (14, 2), "Cannot merge: precision mismatch (12 vs 14)"),
    ((14, 1), (14, 2), "Cannot merge: seed mismatch (1 vs 2)"),
    ((14, 2**64 - 1), (14, 0), "Cannot merge: seed mismatch (18446744073709551615 vs 0)"),
])
def test_merge_mismatch(left, right, message):
    a = filled(["x"], *left)
    b = filled(["y"], *right)
    before = registers(a)
    for attempt in (lambda: a.merge(b), lambda: a | b):
        with pytest.raises(ValueError) as info:
            attempt()
        assert str(info.value) == message
    with pytest.raises(ValueError, match=message.replace("(", r"\(").replace(")", r"\)")):
        a |= b
    assert registers(a) == before


def test_self_merge_and_foreign_operands():
    h = filled(["x", "y"])
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        h.merge(h)
    doubled = h | h
    assert doubled is not h and registers(doubled) == registers(h)[:1] + (4,)
    original = h
    h |= h  # cannot borrow the right side: falls back to h | h
    assert h is not original and registers(h) == registers(doubled)
    with pytest.raises(TypeError):
        h | 3
    with pytest.raises(TypeError):
        3 | h
    with pytest.raises(TypeError):
        h |= 3
    with pytest.raises(TypeError, match="argument 'other': 'int' object cannot be converted to 'HyperLogLog'"):
        h.merge(3)


def test_copy_and_clear():
    h = filled(range(100), seed=9)
    twin = h.copy()
    twin.add("more")
    assert registers(twin) != registers(h)
    h.clear()
    assert registers(h) == ([0] * 4096, 0)
    assert (h.precision, h.seed, len(h)) == (12, 9, 0)


def test_estimate_never_decreases():
    h = HyperLogLog(precision=6)
    last = 0.0
    for i in range(2000):
        h.add(i)
        assert h.cardinality() >= last
        last = h.cardinality()
