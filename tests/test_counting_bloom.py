import json
import os

import pytest

from _vorp import CountingBloomFilter as CBF
from oracle import caller_pair, probes
from oracle import item_pair as bytes_pair

HEADER = 21

OVERFLOW = "counter capacity exceeded; create a larger filter or clear it"
# AddressSanitizer aborts on an impossible allocation instead of throwing.
real_allocator = pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""), reason="sanitizer build")


def item_pair(item, seed=0):
    return bytes_pair(item.encode() if isinstance(item, str) else item, seed)


def counters(f):
    """The counter array, read from the binary payload."""
    n = f.num_counters
    return list(f.to_bytes()[HEADER + 8 : HEADER + 8 + n])


def expected_counters(f, pairs):
    c = [0] * f.num_counters
    for pair in pairs:
        for i in probes(pair, f.num_counters, f.num_hashes):
            c[i] += 1
    return c


def loaded(counter_values, num_hashes=1, count=0, seed=0):
    doc = {
        "counters": counter_values,
        "num_counters": len(counter_values),
        "num_hashes": num_hashes,
        "count": count,
        "seed": seed,
    }
    return CBF.from_json(json.dumps(doc))


def find_item(pred, prefix="item"):
    for i in range(100000):
        name = f"{prefix}{i}"
        if pred(name):
            return name
    raise AssertionError("no such item")


# --- construction -----------------------------------------------------------


@pytest.mark.parametrize(
    "kwargs, m, k",
    [
        (dict(expected_items=1000), 9586, 7),
        (dict(expected_items=1000, false_positive_rate=0.5), 1443, 1),
        (dict(num_counters=100), 100, 7),
        (dict(num_counters=5), 5, 3),
        (dict(num_counters=64, expected_items=1000), 64, 1),
        (dict(expected_items=0, num_counters=10, num_hashes=2), 10, 2),
        # expected_items=0 cannot size the probes; they are sized as if absent.
        (dict(expected_items=0, num_counters=100), 100, 7),
        (dict(expected_items=None, num_counters=100, num_hashes=None), 100, 7),
    ],
)
def test_sizing(kwargs, m, k):
    f = CBF(**kwargs)
    assert (f.num_counters, f.num_hashes, f.size_in_bytes, len(f), f.seed) == (m, k, m, 0, 0)


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({}, "Either expected_items or num_counters must be provided"),
        (dict(false_positive_rate=0), "false_positive_rate must be between 0 and 1 (exclusive)"),
        (dict(num_counters=100, false_positive_rate=1.0), "false_positive_rate must be between 0 and 1 (exclusive)"),
        (dict(num_counters=100, false_positive_rate=float("nan")), "false_positive_rate must be between 0 and 1 (exclusive)"),
        (dict(expected_items=0), "expected_items must be positive"),
        (dict(num_counters=0, expected_items=10), "num_counters must be positive"),
        (dict(num_counters=10, num_hashes=0), "num_hashes must be positive"),
    ],
)
def test_constructor_errors(kwargs, message):
    with pytest.raises(ValueError) as e:
        CBF(**kwargs)
    assert str(e.value) == message


@pytest.mark.parametrize(
    "kwargs, exc",
    [
        (dict(num_counters=10, num_hashes=2**32), OverflowError),
        (dict(num_counters=-1), OverflowError),
        (dict(num_counters=10, seed=2**64), OverflowError),
        (dict(num_counters=10, false_positive_rate=None), TypeError),
        (dict(num_counters="10"), TypeError),
    ],
)
def test_constructor_conversion_errors(kwargs, exc):
    with pytest.raises(exc):
        CBF(**kwargs)


@real_allocator
def test_unallocatable_size_raises_memory_error():
    with pytest.raises(MemoryError):
        CBF(num_counters=2**64 - 1, num_hashes=1)


# --- adding and positions ---------------------------------------------------


@pytest.mark.parametrize("seed", [0, 7, 2**64 - 1])
def test_counters_follow_the_probe_sequence(seed):
    f = CBF(num_counters=37, num_hashes=5, seed=seed)
    items = ["a", b"bytes", 42, "é", ""]
    for it in items:
        f.add(it)
    f.add_hash(5)
    f.add_hash(2**64 - 1)
    pairs = [item_pair(str(it).encode() if not isinstance(it, bytes) else it, seed) for it in items]
    pairs += [caller_pair(5, seed), caller_pair(2**64 - 1, seed)]
    assert counters(f) == expected_counters(f, pairs)
    assert len(f) == 7


def test_batches_match_single_adds():
    items = [f"x{i}" for i in range(50)] + ["x1"]
    one, many, upd = CBF(num_counters=64, num_hashes=3), CBF(num_counters=64, num_hashes=3), CBF(num_counters=64, num_hashes=3)
    for it in items:
        one.add(it)
    many.update_many(items)
    upd.update(iter(items))
    assert one.to_bytes() == many.to_bytes() == upd.to_bytes()
    h = CBF(num_counters=64, num_hashes=3)
    h.update_hashes(range(20))
    assert counters(h) == expected_counters(h, [caller_pair(x) for x in range(20)])


def test_same_item_encodings_share_counters():
    f = CBF(num_counters=1000, num_hashes=4)
    f.add("abc")
    assert f.contains(b"abc") and bytearray(b"abc") in f and f.query([97, 98, 99])
    assert f.count("abc") == 1


def test_overflow_at_255_changes_nothing():
    f = CBF(num_counters=1000, num_hashes=3)
    item = find_item(lambda s: len(set(probes(item_pair(s), 1000, 3))) == 3)
    for _ in range(255):
        f.add(item)
    before = f.to_bytes()
    with pytest.raises(OverflowError) as e:
        f.add(item)
    assert str(e.value) == OVERFLOW
    assert f.to_bytes() == before
    assert f.count(item) == 255 and len(f) == 255


def test_repeated_index_counts_per_occurrence():
    m, k = 7, 3
    item = find_item(lambda s: len(set(probes(item_pair(s), m, k))) == 2)
    pos = probes(item_pair(item), m, k)
    twice = max(set(pos), key=pos.count)
    f = CBF(num_counters=m, num_hashes=k)
    f.add(item)
    assert counters(f)[twice] == 2
    for _ in range(126):
        f.add(item)
    assert counters(f)[twice] == 254
    before = f.to_bytes()
    with pytest.raises(OverflowError, match="counter capacity exceeded"):
        f.add(item)
    assert f.to_bytes() == before  # the other index (at 127) was not raised either
    # removal lowers the repeated index twice as well
    assert f.remove(item)
    assert counters(f)[twice] == 252


def test_failed_add_hash_changes_nothing():
    f = loaded([255] * 4, num_hashes=2, count=9)
    before = f.to_bytes()
    with pytest.raises(OverflowError, match="counter capacity exceeded"):
        f.add_hash(1)
    assert f.to_bytes() == before


@pytest.mark.parametrize("batch", ["update", "update_many", "update_hashes"])
def test_batch_overflow_keeps_earlier_items(batch):
    m, k = 1000, 3
    if batch == "update_hashes":
        values, pair, single = list(range(200)), caller_pair, "add_hash"
    else:
        values, pair, single = [f"v{i}" for i in range(200)], item_pair, "add"
    blocked = values[0]
    taken = set(probes(pair(blocked), m, k))
    free = [v for v in values[1:] if not taken & set(probes(pair(v), m, k))][:4]

    def filled():
        f = CBF(num_counters=m, num_hashes=k)
        for _ in range(255):
            getattr(f, single)(blocked)
        return f

    f = filled()
    with pytest.raises(OverflowError, match="counter capacity exceeded"):
        getattr(f, batch)([free[0], free[1], blocked, free[2], free[3]])
    ref = filled()
    getattr(ref, single)(free[0])
    getattr(ref, single)(free[1])
    assert f.to_bytes() == ref.to_bytes()
    assert len(f) == 257


def test_batch_conversion_failure_adds_nothing():
    class Bad:
        def __str__(self):
            raise KeyError("boom")

    f = CBF(num_counters=100)
    with pytest.raises(KeyError):
        f.update(["a", Bad()])
    with pytest.raises(OverflowError):
        f.update_hashes([1, -2])
    assert len(f) == 0 and f.fill_ratio() == 0.0


# --- queries, remove, count -------------------------------------------------


def test_membership_and_batch_queries():
    f = CBF(expected_items=100)
    f.update(["a", "b"])
    f.add_hash(99)
    assert "a" in f and f.contains("b") and f.query("a") and not f.contains("zzz")
    assert f.query_many(["a", "zzz", "b"]) == [True, False, True]
    assert f.query_hashes([99, 98]) == [True, False]
    assert f.contains_hash(99) and not f.contains_hash(98)
    assert f.query_many([]) == [] and f.query_hashes([]) == []
    assert f.update([]) is None and len(f) == 3


def test_remove():
    f = CBF(num_counters=1000, num_hashes=4)
    f.add("a")
    f.add("a")
    assert not f.remove("never") and len(f) == 2
    assert f.remove("a") and len(f) == 1 and f.count("a") == 1
    assert f.remove("a") and len(f) == 0 and "a" not in f
    assert counters(f) == [0] * 1000


def test_remove_never_drops_len_below_zero():
    f = loaded([1, 1, 1, 1], num_hashes=1, count=0)
    assert f.remove("x") and len(f) == 0


def test_count_is_the_minimum_counter():
    m, k = 50, 4
    f = CBF(num_counters=m, num_hashes=k)
    assert f.count("a") == 0
    for it in ["a", "a", "a", "b", "c"]:
        f.add(it)
    c = counters(f)
    for it in ["a", "b", "c", "d"]:
        assert f.count(it) == min(c[i] for i in probes(item_pair(it), m, k))


# --- merge ------------------------------------------------------------------


@pytest.mark.parametrize(
    "other, message",
    [
        (dict(num_counters=11, num_hashes=3, seed=0), "Cannot merge: num_counters mismatch (10 vs 11)"),
        (dict(num_counters=10, num_hashes=4, seed=1), "Cannot merge: num_hashes mismatch (3 vs 4)"),
        (dict(num_counters=10, num_hashes=3, seed=2**64 - 1), "Cannot merge: seed mismatch (0 vs 18446744073709551615)"),
    ],
)
def test_merge_mismatch(other, message):
    f = CBF(num_counters=10, num_hashes=3)
    f.add("a")
    before = f.to_bytes()
    with pytest.raises(ValueError) as e:
        f.merge(CBF(**other))
    assert str(e.value) == message and f.to_bytes() == before


def test_merge_adds_counters_and_counts():
    a, b = loaded([1, 0, 200, 3], count=2**64 - 2), loaded([0, 5, 55, 3], count=7)
    b_before = b.to_bytes()
    assert a.merge(b) is None
    assert counters(a) == [1, 5, 255, 6]
    assert a.to_bytes()[-16:-8] == (2**64 - 1).to_bytes(8, "little")  # count saturates
    assert b.to_bytes() == b_before


def test_merge_overflow_changes_neither():
    a, b = loaded([250, 0, 1, 7]), loaded([5, 9, 255, 0])
    before_a, before_b = a.to_bytes(), b.to_bytes()
    with pytest.raises(OverflowError) as e:
        a.merge(b)
    assert str(e.value) == "counter capacity exceeded during merge"
    assert a.to_bytes() == before_a and b.to_bytes() == before_b


def test_merge_errors_from_the_frame():
    f = CBF(num_counters=10)
    with pytest.raises(RuntimeError, match="Already mutably borrowed"):
        f.merge(f)
    with pytest.raises(TypeError):
        f.merge(3)
    with pytest.raises(TypeError):
        f | f  # no operator slots


# --- statistics, copy, clear, repr ------------------------------------------


@pytest.mark.parametrize(
    "nonzero, health",
    [(0, "healthy"), (12, "healthy"), (13, "warning"), (15, "warning"), (16, "saturated"), (20, "saturated")],
)
def test_fill_statistics(nonzero, health):
    f = loaded([3] * nonzero + [0] * (20 - nonzero), num_hashes=3)
    fill = nonzero / 20
    assert f.fill_ratio() == fill
    assert f.false_positive_rate == fill**3
    assert f.health() == health


def test_copy_clear_repr_len():
    f = CBF(num_counters=100, num_hashes=3, seed=5)
    assert not f and repr(f) == str(f) == "CountingBloomFilter(num_counters=100, num_hashes=3, count=0)"
    f.update(["a", "b"])
    g = f.copy()
    g.add("c")
    assert len(f) == 2 and len(g) == 3 and "c" not in f
    assert repr(g) == "CountingBloomFilter(num_counters=100, num_hashes=3, count=3)"
    f.clear()
    assert not f and f.fill_ratio() == 0.0 and (f.num_counters, f.num_hashes, f.seed) == (100, 3, 5)
    assert "a" in g


def test_len_of_huge_count_overflows():
    with pytest.raises(OverflowError):
        len(loaded([0], count=2**63))


def test_signatures_and_docs():
    assert CBF.__text_signature__ == (
        "(expected_items=None, false_positive_rate=0.01, num_counters=None, num_hashes=None, seed=0)"
    )
    assert CBF.__doc__.endswith("uses more memory than a standard Bloom filter.")
    assert CBF.remove.__text_signature__ == "($self, item)"
    assert CBF.remove.__doc__.startswith("Remove one occurrence of an item previously added to the filter.\n\nCalling")
    assert CBF.count.__text_signature__ == "($self, item)"
    with pytest.raises(AttributeError):
        CBF(num_counters=1).num_counters = 3
