import json

import pytest

from _vorp import CuckooFilter
from oracle import GAMMA, splitmix64, xxh3

ALT_SEED = 0xD6E8FEB86659FD93


def nonzero16(h):
    return (h & 0xFFFF) or 1


def item_key(data, seed, nb):
    fp = nonzero16(xxh3(data, seed ^ GAMMA))
    return fp, xxh3(data, seed) % nb


def hash_key(h, seed, nb):
    x = h ^ seed
    return nonzero16(splitmix64(x ^ GAMMA)), splitmix64(x) & (nb - 1)


def alt(i, fp, seed, nb):
    return i ^ (xxh3(fp.to_bytes(2, "little"), seed ^ ALT_SEED) & (nb - 1))


def table(cf):
    return [b["fingerprints"] for b in json.loads(cf.to_json())["buckets"]]


def num_buckets(cf):
    return cf.size_in_bytes // 8


# --- construction and properties -------------------------------------------


@pytest.mark.parametrize(
    "capacity,buckets",
    [(1, 2), (4, 2), (100, 32), (240, 64), (241, 128), (1000, 512), (10000, 4096)],
)
def test_bucket_sizing(capacity, buckets):
    cf = CuckooFilter(capacity)
    assert cf.size_in_bytes == 8 * buckets
    assert cf.capacity() == capacity


def test_new_filter():
    cf = CuckooFilter(1000)
    assert cf.size_in_bytes == 4096
    assert len(cf) == 0 and not cf
    assert cf.load_factor == 0.0
    assert cf.health() == "healthy"
    assert cf.seed == 0
    assert repr(cf) == str(cf) == "CuckooFilter(capacity=1000, count=0, load_factor=0.00%)"
    assert CuckooFilter(5, seed=2**64 - 1).seed == 2**64 - 1


def test_constructor_errors():
    with pytest.raises(ValueError, match="^capacity must be positive$"):
        CuckooFilter(0)
    with pytest.raises(TypeError):
        CuckooFilter()
    with pytest.raises(OverflowError):
        CuckooFilter(-1)
    with pytest.raises(OverflowError):
        CuckooFilter(10, seed=2**64)
    with pytest.raises(TypeError, match="capacity"):
        CuckooFilter("10")


def test_unallocatable_table_is_memory_error():
    with pytest.raises(MemoryError):
        CuckooFilter(2**64 - 1)


def test_class_shape():
    assert CuckooFilter.__text_signature__ == "(capacity, seed=0)"
    assert CuckooFilter.__doc__.splitlines()[0] == (
        "A compact fixed-capacity membership filter with deletion support."
    )
    assert CuckooFilter.add.__text_signature__ == "($self, item)"
    assert CuckooFilter.add.__doc__.splitlines()[:2] == [
        "Add an item to the filter.",
        "Returns True if the item was added successfully, False if the filter is full.",
    ]
    cf = CuckooFilter(10)
    for name in ("load_factor", "size_in_bytes", "seed"):
        with pytest.raises(AttributeError):
            setattr(cf, name, 1)
    assert callable(cf.capacity) and callable(cf.health)


# --- fill state ------------------------------------------------------------


def test_capacity_one_refuses_second_insert():
    cf = CuckooFilter(1)
    assert cf.add("a") is True
    assert cf.load_factor == 1.0
    assert cf.health() == "saturated"
    before = cf.to_bytes()
    assert cf.add("b") is False
    assert cf.add_hash(7) is False
    assert len(cf) == 1
    assert cf.to_bytes() == before


def test_health_thresholds():
    cf = CuckooFilter(100)
    assert cf.update_hashes(list(range(84))) == 84
    assert cf.health() == "healthy"
    cf.add_hash(84)
    assert cf.health() == "warning"
    assert cf.update_hashes(list(range(85, 95))) == 10
    assert cf.health() == "saturated"
    assert cf.load_factor == 0.95
    assert repr(cf) == "CuckooFilter(capacity=100, count=95, load_factor=95.00%)"


# --- derivations checked against an independent oracle -------------------


@pytest.mark.parametrize("seed", [0, 12345, 2**64 - 1])
@pytest.mark.parametrize("item", ["hello", b"", "x" * 300, 42])
def test_item_fingerprint_and_buckets(seed, item):
    cf = CuckooFilter(1000, seed=seed)
    nb = num_buckets(cf)
    data = str(item).encode() if not isinstance(item, bytes) else item
    fp, i1 = item_key(data, seed, nb)
    i2 = alt(i1, fp, seed, nb)
    results = [cf.add(item) for _ in range(5)]
    t = table(cf)
    assert t[i1] == [fp] * 4
    if i1 == i2:
        assert results == [True] * 4 + [False]
        assert sum(map(any, t)) == 1
    else:
        assert all(results)
        assert t[i2] == [fp, 0, 0, 0]
    assert cf.contains(item) and item in cf and cf.query(item)


@pytest.mark.parametrize("seed", [0, 99, 2**63])
@pytest.mark.parametrize("h", [0, 1, 2**64 - 1, 0x0123456789ABCDEF])
def test_hash_fingerprint_and_buckets(seed, h):
    cf = CuckooFilter(1000, seed=seed)
    nb = num_buckets(cf)
    fp, i1 = hash_key(h, seed, nb)
    i2 = alt(i1, fp, seed, nb)
    results = [cf.add_hash(h) for _ in range(5)]
    t = table(cf)
    assert t[i1] == [fp] * 4
    assert results == [True] * 4 + [i1 != i2]
    if i1 != i2:
        assert t[i2] == [fp, 0, 0, 0]
    assert cf.contains_hash(h)


def test_zero_fingerprint_becomes_one():
    seed = 5
    item = next(
        s for s in (str(i).encode() for i in range(1_000_000))
        if xxh3(s, seed ^ GAMMA) & 0xFFFF == 0
    )
    h = next(h for h in range(1_000_000) if splitmix64(h ^ seed ^ GAMMA) & 0xFFFF == 0)
    cf = CuckooFilter(1000, seed=seed)
    nb = num_buckets(cf)
    cf.add(item)
    cf.add_hash(h)
    t = table(cf)
    assert t[item_key(item, seed, nb)[1]][0] == 1
    assert 1 in t[hash_key(h, seed, nb)[1]]


def test_item_and_hash_derivations_are_separate():
    cf = CuckooFilter(1000)
    cf.add("apple")
    assert not cf.contains_hash(xxh3(b"apple", 0))
    cf2 = CuckooFilter(1000)
    cf2.add_hash(123)
    assert not cf2.contains("123")


# --- duplicates, removal, eviction ---------------------------------------


def test_duplicates_and_remove():
    cf = CuckooFilter(100)
    cf.add("dup")
    cf.add("dup")
    assert len(cf) == 2
    assert cf.remove("dup") is True
    assert cf.contains("dup")
    assert cf.remove("dup") is True
    assert cf.remove("dup") is False
    assert not cf.contains("dup")
    assert len(cf) == 0
    assert not any(map(any, table(cf)))


def test_remove_absent_changes_nothing():
    cf = CuckooFilter(100)
    cf.add("a")
    before = cf.to_bytes()
    assert cf.remove("b") is False
    assert cf.to_bytes() == before


def test_remove_prefers_primary_bucket():
    # Five copies: four in the primary bucket, one in the alternate one.
    cf = CuckooFilter(1000, seed=3)
    nb = num_buckets(cf)
    fp, i1 = item_key(b"k", 3, nb)
    i2 = alt(i1, fp, 3, nb)
    assert i1 != i2
    for _ in range(5):
        cf.add("k")
    cf.remove("k")
    assert table(cf)[i1] == [0, fp, fp, fp]
    assert table(cf)[i2] == [fp, 0, 0, 0]


@pytest.mark.parametrize("seed", range(6))
def test_repeated_item_refusal_leaves_bytes_identical(seed):
    cf = CuckooFilter(1000, seed=seed)
    nb = num_buckets(cf)
    fp, i1 = item_key(b"same", seed, nb)
    limit = 4 if alt(i1, fp, seed, nb) == i1 else 8
    results = [cf.add("same") for _ in range(limit)]
    assert all(results)
    before = cf.to_bytes()
    assert cf.add("same") is False
    assert cf.update(["same"] * 3) == 0
    assert cf.to_bytes() == before
    assert len(cf) == limit


def test_eviction_keeps_every_stored_item_and_undoes_refusals():
    # A table with no capacity metadata may fill every slot, so eviction
    # walks run to the kick limit and must be rolled back.
    doc = {"version": 2, "buckets": [{"fingerprints": [0, 0, 0, 0]}] * 64,
           "num_buckets": 64, "count": 0, "seed": 11}
    cf = CuckooFilter.from_json(json.dumps(doc))
    assert cf.capacity() == 256
    stored, refused = [], 0
    for i in range(400):
        before = cf.to_bytes()
        if cf.add(f"item-{i}"):
            stored.append(f"item-{i}")
        else:
            refused += 1
            assert cf.to_bytes() == before
    assert refused > 0 and len(stored) == len(cf) > 200
    assert all(cf.contains(s) for s in stored)
    assert sum(x != 0 for b in table(cf) for x in b) == len(cf)


def test_confined_eviction_walk_is_undone():
    # Every bucket holds fingerprint F except one free slot that the walk
    # cannot reach: kicks only move between buckets i ^ alt-offsets of F and
    # of the new fingerprint, so all 500 kicks fail and must be rolled back.
    nb, F = 16, 7
    fp, i1 = item_key(b"x", 0, nb)
    assert fp != F
    d_f, d_F = alt(0, fp, 0, nb), alt(0, F, 0, nb)
    reachable = {i1, i1 ^ d_f, i1 ^ d_F, i1 ^ d_f ^ d_F}
    free = next(j for j in range(nb) if j not in reachable)
    buckets = [{"fingerprints": [F, F, F, 0 if j == free else F]} for j in range(nb)]
    cf = CuckooFilter.from_json(json.dumps(
        {"version": 2, "buckets": buckets, "num_buckets": nb, "count": 63, "seed": 0}))
    before = cf.to_bytes()
    for _ in range(20):
        assert cf.add("x") is False
        assert cf.to_bytes() == before
    # The refusals came from the walk, not from the capacity.
    other = next(s for s in (f"o{i}" for i in range(1000)) if item_key(s.encode(), 0, nb)[1] == free)
    assert cf.add(other) is True


def test_dense_filter_has_no_false_negatives():
    cf = CuckooFilter(240, seed=1)  # 64 buckets: 240 items fill 94 % of the slots
    items = [f"v{i}" for i in range(240)]
    accepted = [x for x in items if cf.add(x)]
    assert len(accepted) == len(cf) >= 230
    assert all(cf.query_many(accepted))


# --- batches ---------------------------------------------------------------


def test_update_and_queries():
    cf = CuckooFilter(1000)
    assert cf.update(["a", b"b", 3]) == 3
    assert cf.update_many(iter(["c", "d"])) == 2
    assert cf.query_many(["a", "b", "3", "c", "d", "zz"]) == [True] * 5 + [False]
    assert cf.update_hashes([1, 2, 3]) == 3
    assert cf.query_hashes([1, 2, 3, 4]) == [True, True, True, False]
    assert cf.query_many([]) == [] and cf.update([]) == 0
    assert len(cf) == 8


def test_update_counts_only_stored_items():
    cf = CuckooFilter(3)
    assert cf.update(["a", "b", "c", "d", "e"]) == 3
    assert cf.update_hashes([1, 2]) == 0
    assert len(cf) == 3


class Unprintable:
    def __str__(self):
        raise KeyError("nope")


def test_batch_conversion_failure_changes_nothing():
    cf = CuckooFilter(100)
    with pytest.raises(KeyError):
        cf.update(["a", Unprintable()])
    with pytest.raises(KeyError):
        cf.add(Unprintable())
    with pytest.raises(OverflowError):
        cf.update_hashes([1, -2])
    with pytest.raises(TypeError, match="^argument 'hashes'"):
        cf.update_hashes("abc")
    assert len(cf) == 0
    assert not cf.contains("a") and not cf.contains_hash(1)


# --- copy and clear --------------------------------------------------------


def test_copy_is_independent():
    cf = CuckooFilter(100, seed=9)
    cf.update(["a", "b"])
    cp = cf.copy()
    assert cp.to_bytes() == cf.to_bytes()
    cp.add("c")
    cf.remove("a")
    assert "c" not in cf and "a" in cp
    assert (len(cf), len(cp)) == (1, 3)


def test_clear():
    cf = CuckooFilter(100, seed=4)
    cf.update(["a", "b"])
    cf.add_hash(5)
    cf.clear()
    assert len(cf) == 0
    assert not cf.contains("a") and not cf.contains_hash(5)
    assert (cf.capacity(), cf.seed, cf.size_in_bytes) == (100, 4, 256)
    assert cf.to_bytes() == CuckooFilter(100, seed=4).to_bytes()


def test_evictions_in_parallel_threads():
    # Each thread evicts with its own generator while the lock is released.
    import threading

    filters = [CuckooFilter(1000, seed=s) for s in range(4)]
    for cf in filters:
        while cf.add("same"):
            pass
    before = [cf.to_bytes() for cf in filters]
    results = [None] * 4

    def work(i):
        results[i] = filters[i].update(["same"] * 300)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == [0] * 4
    assert [cf.to_bytes() for cf in filters] == before
