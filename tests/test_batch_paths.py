"""Batch calls on tables too large for cache take a blocked, prefetching
path; it must give exactly what one call per item gives."""
import pytest
from native_constants import constant

import _vorp

# Over the prefetch threshold, with an odd modulus.
LARGE_BITS = 9 * constant("utils/blocks.h", "kPrefetchMinBytes") * 8 + 13
# Items up to this many bytes are digested while converted, later ones after.
DIGEST_MAX = constant("module/item_digests.h", "kDigestWithGilMax")
# Copied items go into arena blocks of this size; a quarter of one or more
# gets its own.
ARENA_BLOCK = constant("input/byte_arena.h", "kBlock")
ARENA_LONG = ARENA_BLOCK // 4


def same_bits(a, b):
    return len(a) == len(b) and a.bit_count() == b.bit_count() == (a & b).bit_count()


def add_both_ways(batch, single, items, hashes):
    """Batch calls into `batch`, one call per item or hash into `single`."""
    batch.update(items)
    batch.update_hashes(hashes)
    for item in items:
        single.add(item)
    for h in hashes:
        single.add_hash(h)


def assert_same_membership(batch, single, probe, probe_hashes):
    assert batch.query_many(probe) == [single.contains(x) for x in probe]
    assert batch.query_hashes(probe_hashes) == [single.contains_hash(h) for h in probe_hashes]


@pytest.mark.parametrize("num_bits", [4099, LARGE_BITS])
@pytest.mark.parametrize("num_hashes", [1, 7, 16, 17])
def test_bloom_batch_equals_single_calls(num_bits, num_hashes):
    items = [f"item-{i}" for i in range(1037)]  # not a multiple of any block
    hashes = [i * 0x9E3779B97F4A7C15 % 2**64 for i in range(1037)]
    batch = _vorp.BloomFilter(num_bits=num_bits, num_hashes=num_hashes, seed=3)
    single = _vorp.BloomFilter(num_bits=num_bits, num_hashes=num_hashes, seed=3)
    add_both_ways(batch, single, items, hashes)
    assert same_bits(batch, single)
    assert_same_membership(batch, single, items[::3] + [f"absent-{i}" for i in range(500)],
                           hashes[::3] + list(range(500)))


ITEM_CLASSES = {
    "BloomFilter": lambda: _vorp.BloomFilter(num_bits=1 << 16, num_hashes=3),
    "CountingBloomFilter": lambda: _vorp.CountingBloomFilter(num_counters=1 << 16, num_hashes=3),
    "ScalableBloomFilter": lambda: _vorp.ScalableBloomFilter(initial_capacity=5000),
    "CuckooFilter": lambda: _vorp.CuckooFilter(100_000),
    "HyperLogLog": lambda: _vorp.HyperLogLog(12),
    "CountMinSketch": lambda: _vorp.CountMinSketch(width=1 << 12, depth=4),
    "MinHash": lambda: _vorp.MinHash(16),
}


def items_of_every_length():
    # Short items are hashed while they are converted, long ones later from
    # their own buffers; cover both sides of that boundary and beyond.
    lengths = list(range(0, max(300, 2 * DIGEST_MAX))) + [
        ARENA_LONG - 1, ARENA_LONG, ARENA_LONG + 1, max(70000, ARENA_BLOCK + 1)]
    items = []
    for n in lengths:
        items.append("x" * n)
        items.append(("é" * n)[: n // 2])
        items.append(bytes(range(256)) * (n // 256) + bytes(n % 256))
    return items + [bytearray(b"ab"), memoryview(b"cd"), 42, "a\udcffb", "é" * 200 + "\udcff"]


@pytest.mark.parametrize("cls", ITEM_CLASSES)
def test_batch_items_of_every_length_equal_single_adds(cls):
    items = items_of_every_length()
    batch, single = ITEM_CLASSES[cls](), ITEM_CLASSES[cls]()
    batch.update(items)
    for item in items:
        single.add(item)
    assert batch.to_bytes() == single.to_bytes()
    if hasattr(batch, "query_many"):
        assert batch.query_many(items) == [single.query(x) for x in items]


class Unprintable:
    def __str__(self):
        raise KeyError("no text")


@pytest.mark.parametrize("cls", ITEM_CLASSES)
def test_batches_hold_no_references_afterwards(cls):
    import sys

    long_items = ["long-" + "y" * 500 + str(i) for i in range(50)] + [b"z" * 300]
    short_items = [f"s{i}" for i in range(50)]
    items = long_items + short_items
    before = [sys.getrefcount(x) for x in items]
    obj = ITEM_CLASSES[cls]()
    state = obj.to_bytes()
    with pytest.raises(KeyError):
        obj.update(items + [Unprintable()])
    assert obj.to_bytes() == state
    obj.update(items)
    if hasattr(obj, "query_many"):
        assert all(obj.query_many(items))
    assert [sys.getrefcount(x) for x in items] == before


@pytest.mark.parametrize("num_counters", [4099, 2**21 + 7])
def test_counting_bloom_batch_equals_single_calls(num_counters):
    items = [f"item-{i}" for i in range(1037)]
    hashes = [i * 0x9E3779B97F4A7C15 % 2**64 for i in range(1037)]
    batch = _vorp.CountingBloomFilter(num_counters=num_counters, num_hashes=5, seed=3)
    single = _vorp.CountingBloomFilter(num_counters=num_counters, num_hashes=5, seed=3)
    add_both_ways(batch, single, items + items[:100], hashes)
    assert batch.to_bytes() == single.to_bytes()
    assert_same_membership(batch, single, items[::3] + [f"absent-{i}" for i in range(500)],
                           hashes[::3] + list(range(500)))


@pytest.mark.parametrize("width", [1000, 2**18 + 3])
def test_count_min_batch_equals_single_calls(width):
    items = [f"item-{i % 700}" for i in range(1037)]
    hashes = [i * 0x9E3779B97F4A7C15 % 2**64 for i in range(1037)]
    batch = _vorp.CountMinSketch(width=width, depth=5, seed=3)
    single = _vorp.CountMinSketch(width=width, depth=5, seed=3)
    batch.update(items)
    batch.update_hashes(hashes)
    for item in items:
        single.add(item)
    for h in hashes:
        single.add_hash(h)
    assert batch.to_bytes() == single.to_bytes()
    probe = items[::3] + [f"absent-{i}" for i in range(500)]
    assert batch.query_many(probe) == [single.query(x) for x in probe]
    assert batch.query_hashes(hashes[::3]) == [single.query_hash(h) for h in hashes[::3]]


@pytest.mark.parametrize("capacity", [5000, 1_000_000])
def test_cuckoo_batch_agrees_with_single_calls(capacity):
    # Evictions draw on a random generator, so states are compared through
    # their answers rather than their bytes.
    items = [f"item-{i}" for i in range(1037)]
    hashes = [i * 0x9E3779B97F4A7C15 % 2**64 for i in range(1037)]
    batch = _vorp.CuckooFilter(capacity, seed=3)
    assert batch.update(items) == len(items)
    assert batch.update_hashes(hashes) == len(hashes)
    probe = items[::3] + [f"absent-{i}" for i in range(500)]
    assert batch.query_many(probe) == [batch.contains(x) for x in probe]
    assert all(batch.query_many(items)) and all(batch.query_hashes(hashes))
    assert batch.query_hashes(list(range(500))) == [batch.contains_hash(h) for h in range(500)]


class Mutates:
    """An item whose str() changes the list being converted."""

    def __init__(self, action):
        self.action = action
        self.target = None

    def __str__(self):
        self.action(self.target, self)
        return "m"


@pytest.mark.parametrize(
    "action, expected",
    [
        (lambda lst, me: lst.append("tail"), ["a", "m", "b", "tail"]),  # seen, as by iter()
        (lambda lst, me: lst.clear(), ["a", "m"]),                       # iteration ends
        (lambda lst, me: lst.remove(me), ["a", "m"]),                    # the item itself goes; "b" moves up
    ],
    ids=["append", "clear", "remove-self"],
)
def test_list_changed_during_conversion_reads_like_its_iterator(action, expected):
    item = Mutates(action)
    items = ["a", item, "b"]
    item.target = items
    batch = _vorp.BloomFilter(num_bits=4099, num_hashes=3)
    reference = _vorp.BloomFilter(num_bits=4099, num_hashes=3)
    batch.update(items)
    reference.update(iter(expected))
    assert same_bits(batch, reference)


def test_scalable_bloom_batch_equals_single_calls_across_growth():
    # Passes the prefetch threshold part-way and grows again inside a
    # prefetched block; queries find items in every slice.
    hashes = [i * 0x9E3779B97F4A7C15 % 2**64 for i in range(1_000_000)]
    items = [f"item-{i}" for i in range(3000)]
    batch, single = (_vorp.ScalableBloomFilter(initial_capacity=300_000, growth_ratio=1.5, seed=3) for _ in "ab")
    add_both_ways(batch, single, items, hashes)
    assert batch.num_slices == 3
    assert batch.to_bytes() == single.to_bytes()
    assert_same_membership(batch, single, items[::3] + [f"absent-{i}" for i in range(500)],
                           hashes[::7] + list(range(5000)))
