"""MinHash: per-slot item and caller-hash rules checked against xxhash, the
similarity and its interval, merging and the accessors."""
import json
import math

import pytest

from _vorp import MinHash
from oracle import GAMMA, MASK, splitmix64, xxh3


def slot_seeds(n, seed):
    return [(seed + i * GAMMA) & MASK for i in range(n)]


def item_signature(items, n, seed=0):
    return [min((xxh3(b, s) for b in items), default=MASK) for s in slot_seeds(n, seed)]


def hash_signature(hashes, n, seed=0):
    return [min((splitmix64(h ^ s) for h in hashes), default=MASK) for s in slot_seeds(n, seed)]


def with_signature(sig, seed=0):
    return MinHash.from_json(json.dumps([2, sig, len(sig), seed]))


def test_new_instance():
    m = MinHash()
    assert (m.num_hashes, m.seed, m.size_in_bytes) == (128, 0, 1024)
    assert m.is_empty()
    assert m.signature() == m.get_signature() == [MASK] * 128
    assert repr(m) == str(m) == "MinHash(num_hashes=128, is_empty=true)"
    assert m.standard_error() == 0.08838834764831843
    assert bool(m)  # no length: always truthy
    with pytest.raises(TypeError):
        len(m)
    m.add("x")
    assert repr(m) == "MinHash(num_hashes=128, is_empty=false)"


@pytest.mark.parametrize("kwargs, exc, message", [
    ({"num_hashes": 0}, ValueError, "num_hashes must be positive"),
    ({"num_hashes": -1}, OverflowError, None),
    ({"seed": 2**64}, OverflowError, None),
    ({"num_hashes": "8"}, TypeError, "argument 'num_hashes': "),
])
def test_constructor_rejects(kwargs, exc, message):
    with pytest.raises(exc) as info:
        MinHash(**kwargs)
    if message:
        assert str(info.value).startswith(message)


def test_unallocatable_signature_raises_memory_error():
    with pytest.raises(MemoryError):
        MinHash(num_hashes=2**61)


@pytest.mark.parametrize("n, seed", [(1, 0), (7, 42), (128, 2**64 - 1), (300, GAMMA)])
def test_item_rule_hashes_each_slot(n, seed):
    # Lengths on both sides of each XXH3 length class, with bytes that differ.
    lengths = [0, 1, 3, 4, 8, 9, 16, 17, 128, 129, 240, 241, 1000]
    items = [bytes((i * 7 + k) % 256 for i in range(k)) for k in lengths]
    m = MinHash(num_hashes=n, seed=seed)
    for item in items:
        m.add(item)
    assert m.signature() == item_signature(items, n, seed)
    assert (m.num_hashes, m.seed, m.size_in_bytes) == (n, seed, 8 * n)


@pytest.mark.parametrize("n, seed", [(1, 0), (64, 5), (129, 2**64 - 1)])
def test_hash_rule_mixes_each_slot(n, seed):
    hashes = [0, 1, MASK, 2**63, (-GAMMA) & MASK]
    m = MinHash(num_hashes=n, seed=seed)
    for h in hashes:
        m.add_hash(h)
    assert m.signature() == hash_signature(hashes, n, seed)
    batch = MinHash(num_hashes=n, seed=seed)
    batch.update_hashes(hashes)
    assert batch.signature() == m.signature()


def test_item_and_caller_hash_signatures_differ():
    item, hashed = MinHash(num_hashes=16), MinHash(num_hashes=16)
    item.add(b"abc")
    hashed.add_hash(xxh3(b"abc", 0))
    assert item.signature()[0] != hashed.signature()[0]


def test_equal_items_duplicates_and_order():
    a, b = MinHash(num_hashes=32), MinHash(num_hashes=32)
    for item in ["abc", "q", 42]:
        a.add(item)
    for item in [42, b"abc", "q", [97, 98, 99], "42", bytearray(b"q")]:
        b.add(item)
    assert a.signature() == b.signature() == item_signature([b"abc", b"q", b"42"], 32)


def test_batches_match_single_adds():
    items = ["a", b"b", 3, None, (1, 2), "é"]
    one = MinHash(num_hashes=20, seed=1)
    for item in items:
        one.add(item)
    for method in ("update", "update_many"):
        batch = MinHash(num_hashes=20, seed=1)
        getattr(batch, method)(x for x in items)
        assert batch.signature() == one.signature()


def test_failed_batches_change_nothing():
    class Bad:
        def __str__(self):
            raise KeyError("boom")

    m = MinHash(num_hashes=8)
    m.add("keep")
    before = m.signature()
    with pytest.raises(KeyError):
        m.update(["x", Bad()])
    with pytest.raises(OverflowError):
        m.update_hashes([1, 2**64])
    with pytest.raises(OverflowError):
        m.add_hash(-1)
    assert m.signature() == before


def test_jaccard_counts_equal_slots():
    a, b = MinHash(num_hashes=256, seed=3), MinHash(num_hashes=256, seed=3)
    a.update(range(0, 150))
    b.update(range(50, 200))
    expected = sum(x == y for x, y in zip(a.signature(), b.signature())) / 256
    assert a.jaccard(b) == a.query(b) == b.jaccard(a) == expected
    assert abs(expected - 0.5) < 4 * a.standard_error()
    assert a.jaccard(a) == 1.0


def test_jaccard_of_empty_signatures():
    empty, other, full = MinHash(), MinHash(), MinHash()
    full.add("x")
    assert empty.jaccard(other) == 1.0
    assert empty.jaccard_interval(other) == (1.0, 1.0)
    assert empty.jaccard(full) == 0.0
    assert empty.jaccard_interval(full) == (0.0, 0.0)


@pytest.mark.parametrize("level, z", [(0.80, 1.281552), (0.90, 1.644854), (0.95, 1.959964),
                                      (0.99, 2.575829), (math.nextafter(0.99, 0), 2.575829)])
def test_jaccard_interval(level, z):
    a = with_signature(list(range(128)))
    b = with_signature(list(range(64)) + [MASK] * 64)
    margin = z * math.sqrt(((1 - 0.5) * 0.5) / 128)
    assert a.jaccard(b) == 0.5
    assert a.jaccard_interval(b, level) == (max(0.5 - margin, 0.0), min(0.5 + margin, 1.0))
    assert a.jaccard_interval(other=b, confidence=level) == a.jaccard_interval(b, level)


def test_jaccard_interval_default_level():
    a = with_signature(list(range(128)))
    b = with_signature(list(range(64)) + [MASK] * 64)
    low, high = a.jaccard_interval(b)
    assert round(low, 5) == 0.41338 and round(high, 5) == 0.58662


@pytest.mark.parametrize("level", [0.85, math.nan, 0.99 + 2.0 ** -52 * 2])
def test_jaccard_interval_rejects_levels(level):
    a, b = MinHash(num_hashes=4), MinHash(num_hashes=4)
    with pytest.raises(ValueError, match=r"^confidence must be one of 0\.80, 0\.90, 0\.95, or 0\.99$"):
        a.jaccard_interval(b, level)


@pytest.mark.parametrize("left, right, field, values", [
    ((64, 0), (128, 0), "num_hashes", "(64 vs 128)"),
    ((64, 1), (128, 2), "num_hashes", "(64 vs 128)"),
    ((8, 2**64 - 1), (8, 7), "seed", "(18446744073709551615 vs 7)"),
])
def test_mismatch_messages(left, right, field, values):
    a = MinHash(*left)
    b = MinHash(*right)
    a.add("x")
    before = a.signature()
    compare = f"Cannot compare: {field} mismatch {values}"
    merge = f"Cannot merge: {field} mismatch {values}"
    for call, message in [(lambda: a.jaccard(b), compare), (lambda: a.query(b), compare),
                          (lambda: a.jaccard_interval(b, 0.85), compare),  # mismatch wins
                          (lambda: a.merge(b), merge), (lambda: a | b, merge)]:
        with pytest.raises(ValueError) as info:
            call()
        assert str(info.value) == message
    with pytest.raises(ValueError) as info:
        a |= b
    assert str(info.value) == merge
    assert a.signature() == before


def test_merge_union_and_inplace():
    a, b = MinHash(num_hashes=40, seed=8), MinHash(num_hashes=40, seed=8)
    a.update(["p", "q", "r"])
    b.update(["r", "s"])
    sa, sb = a.signature(), b.signature()

    union = a | b
    assert a.signature() == sa and b.signature() == sb
    assert union.signature() == [min(x, y) for x, y in zip(sa, sb)]
    assert union.signature() == item_signature([b"p", b"q", b"r", b"s"], 40, 8)
    assert (union.num_hashes, union.seed) == (40, 8)

    same = a
    a |= b
    assert a is same and a.signature() == union.signature()
    c = MinHash(num_hashes=40, seed=8)
    assert c.merge(union) is None
    assert c.signature() == union.signature()


def test_self_merge_and_foreign_operands():
    m = MinHash(num_hashes=8)
    m.add("x")
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        m.merge(m)
    copy = m | m
    assert copy is not m and copy.signature() == m.signature()
    original = m
    m |= m
    assert m is not original and m.signature() == original.signature()
    with pytest.raises(TypeError):
        m | 5
    with pytest.raises(TypeError):
        m |= 5
    with pytest.raises(TypeError, match="argument 'other': 'str' object cannot be converted to 'MinHash'"):
        m.jaccard("x")


def test_copy_and_clear():
    m = MinHash(num_hashes=16, seed=4)
    m.update(["a", "b"])
    twin = m.copy()
    twin.add("c")
    assert twin.signature() != m.signature()
    assert m.signature() == item_signature([b"a", b"b"], 16, 4)
    m.clear()
    assert m.is_empty() and m.signature() == [MASK] * 16
    assert (m.num_hashes, m.seed) == (16, 4)
    assert not twin.is_empty()
