"""BloomFilter construction, statistics, merging and representation."""
import math

import pytest

import _vorp
from oracle import bloom_bits, item_pair, probes

BF = _vorp.BloomFilter


@pytest.mark.parametrize("kwargs, m, k", [
    (dict(expected_items=10000), 95851, 7),
    (dict(expected_items=1000), 9586, 7),
    (dict(expected_items=1000, false_positive_rate=0.5), 1443, 1),
    (dict(num_bits=1000), 1000, 7),
    (dict(num_bits=5), 5, 3),
    (dict(num_bits=64, expected_items=1000), 64, 1),
    (dict(num_bits=1000, num_hashes=3, expected_items=0), 1000, 3),
    # no probe count and zero expected items: sized as if items were absent
    (dict(num_bits=1000, expected_items=0), 1000, 7),
    (dict(num_bits=5, expected_items=0), 5, 3),
])
def test_sizing(kwargs, m, k):
    bf = BF(**kwargs)
    assert (bf.num_bits, bf.num_hashes) == (m, k)
    assert bf.size_in_bytes == 8 * math.ceil(m / 64)


def test_zero_expected_items_with_size_adds_and_queries_normally():
    bf = BF(num_bits=1000, expected_items=0)
    bf.update(str(i) for i in range(50))
    assert all(bf.query_many([str(i) for i in range(50)]))
    assert bf.bit_count() <= 50 * 7


@pytest.mark.parametrize("kwargs, exc, message", [
    (dict(), ValueError, "Either expected_items or num_bits must be provided"),
    (dict(false_positive_rate=0), ValueError, "false_positive_rate must be between 0 and 1 (exclusive)"),
    (dict(num_bits=1000, num_hashes=3, false_positive_rate=1.5), ValueError, "false_positive_rate must be"),
    (dict(num_bits=10, false_positive_rate=float("nan")), ValueError, "false_positive_rate must be"),
    (dict(num_bits=10, false_positive_rate=1.0), ValueError, "false_positive_rate must be"),
    (dict(expected_items=0), ValueError, "expected_items must be positive"),
    (dict(num_bits=0, expected_items=10), ValueError, "num_bits must be positive"),
    (dict(num_bits=10, num_hashes=0), ValueError, "num_hashes must be positive"),
    (dict(num_bits=10, num_hashes=2**32), OverflowError, "out of range integral type conversion attempted"),
    (dict(num_bits=10, num_hashes=-1), OverflowError, "out of range integral type conversion attempted"),
    (dict(num_bits=-1), OverflowError, None),
])
def test_constructor_errors(kwargs, exc, message):
    with pytest.raises(exc) as info:
        BF(**kwargs)
    if message:
        assert str(info.value).startswith(message)


def test_huge_size_fails_cleanly():
    with pytest.raises(MemoryError):
        BF(num_bits=2**64 - 1)


def test_fresh_filter():
    bf = BF(expected_items=1000)
    assert bf.size_in_bytes == 1200 and len(bf) == 0 and not bf
    assert repr(bf) == str(bf) == "BloomFilter(num_bits=9586, num_hashes=7, count=0, fpr=0.0000)"
    assert bf.seed == 0 and bf.false_positive_rate == 0.0
    assert bf.estimate_count() == 0.0 and math.copysign(1, bf.estimate_count()) == -1
    assert bf.health() == "healthy" and not bf.is_saturated()


def test_insert_sets_probe_positions_and_counts_operations():
    bf = BF(num_bits=1000, num_hashes=5, seed=9)
    bf.add("abc")
    bf.add("abc")
    assert len(bf) == 2
    assert bloom_bits(bf) == set(probes(item_pair(b"abc", 9), 1000, 5))
    assert b"abc" in bf and bf.query("abc") and bf.contains(bytearray(b"abc"))


def test_single_bit_filter():
    bf = BF(num_bits=1)
    assert bf.size_in_bytes == 8
    bf.add("x")
    assert bf.fill_ratio() == 1.0 and bf.estimate_count() == math.inf
    assert bf.health() == "saturated" and bf.is_saturated()
    assert bloom_bits(bf) == {0}


@pytest.mark.parametrize("set_bits, health", [(64, "healthy"), (65, "warning"), (79, "warning"), (80, "saturated")])
def test_health_thresholds(set_bits, health):
    bf = BF(num_bits=100, num_hashes=1)
    n = 0
    while bf.bit_count() < set_bits:
        bf.add_hash(n)
        n += 1
    assert bf.bit_count() == set_bits
    assert bf.health() == health
    assert bf.is_saturated() == (set_bits >= 80)
    f = set_bits / 100
    assert bf.fill_ratio() == f
    assert bf.false_positive_rate == f ** 1
    assert bf.estimate_count() == math.log(1 - f) * (-100 / 1)


def test_update_variants_agree():
    items = [f"k{i}" for i in range(500)]
    a, b, c = BF(num_bits=4096), BF(num_bits=4096), BF(num_bits=4096)
    a.update(items)
    b.update_many(iter(items))
    for item in items:
        c.add(item)
    assert bloom_bits(a) == bloom_bits(b) == bloom_bits(c)
    assert len(a) == len(b) == len(c) == 500
    hashes = list(range(300))
    d = BF(num_bits=4096)
    d.update_hashes(hashes)
    assert d.query_hashes(hashes) == [True] * 300 and len(d) == 300


def test_merge_union_and_intersection():
    a = BF(num_bits=2048, num_hashes=3)
    b = BF(num_bits=2048, num_hashes=3)
    a.update(["x", "shared"])
    b.update(["y", "shared"])
    u = a | b
    assert len(u) == 4 and bloom_bits(u) == bloom_bits(a) | bloom_bits(b)
    i = a & b
    assert len(i) == 0 and bloom_bits(i) == bloom_bits(a) & bloom_bits(b)
    assert i.bit_count() == len(bloom_bits(a) & bloom_bits(b))
    assert bloom_bits(a.intersection(b)) == bloom_bits(i)
    a_bits = bloom_bits(a)
    a.merge(b)
    assert bloom_bits(a) == bloom_bits(u) and len(a) == 4
    assert bloom_bits(b) != a_bits  # b unchanged by the merge
    c = b.copy()
    c |= a
    assert len(c) == 6


@pytest.mark.parametrize("other, message", [
    (dict(expected_items=2000), "Cannot merge: num_bits mismatch (9586 vs 19171)"),
    (dict(expected_items=1000, seed=1), "Cannot merge: seed mismatch (0 vs 1)"),
    (dict(num_bits=9586, num_hashes=3), "Cannot merge: num_hashes mismatch (7 vs 3)"),
])
def test_merge_mismatch(other, message):
    a = BF(expected_items=1000)
    a.add("keep")
    before = bloom_bits(a)
    b = BF(**other)
    b.add("other")
    for op in (lambda: a.merge(b), lambda: a | b):
        with pytest.raises(ValueError) as info:
            op()
        assert str(info.value) == message
    with pytest.raises(ValueError, match="^Cannot intersect: filters must have same configuration$"):
        a & b
    assert bloom_bits(a) == before and len(a) == 1


def test_count_saturates():
    a = BF(num_bits=64)
    a.add("x")
    for _ in range(64):
        a = a | a
    with pytest.raises(OverflowError):
        len(a)
    assert repr(a).startswith(f"BloomFilter(num_bits=64, num_hashes=7, count={2**64 - 1},")


def test_copy_and_clear():
    a = BF(num_bits=512, num_hashes=2, seed=3)
    a.update(["a", "b"])
    c = a.copy()
    c.add("c")
    assert len(a) == 2 and len(c) == 3
    a.clear()
    assert len(a) == 0 and a.bit_count() == 0
    assert (a.num_bits, a.num_hashes, a.seed) == (512, 2, 3)
    assert "a" in c


def test_repr_rounds_fpr_to_four_places():
    bf = BF(num_bits=100, num_hashes=1)
    for n in range(37):
        bf.add_hash(n)
    f = bf.bit_count() / 100
    assert repr(bf) == f"BloomFilter(num_bits=100, num_hashes=1, count=37, fpr={f:.4f})"
