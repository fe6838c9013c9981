import json
import os

import pytest

from _vorp import ScalableBloomFilter as SBF
from oracle import caller_pair, probes
from oracle import item_pair as bytes_pair

# AddressSanitizer aborts on an impossible allocation instead of throwing.
real_allocator = pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""), reason="sanitizer build")


def item_pair(item, seed=0):
    return bytes_pair(item.encode() if isinstance(item, str) else item, seed)


def slices(f):
    return json.loads(f.to_json())["slices"]


def set_bits(words, num_bits):
    return {j for j in range(num_bits) if words[j // 64] >> (j % 64) & 1}


def slice_doc(num_bits, num_hashes=1, count=0, capacity=1, fpr=0.01, bits=None):
    words = bits if bits is not None else [0] * -(-num_bits // 64)
    return dict(bits=words, num_bits=num_bits, num_hashes=num_hashes, count=count, capacity=capacity, fpr=fpr)


def loaded(slice_docs, initial_capacity=1000, initial_fpr=0.01, growth_ratio=2.0, fpr_ratio=0.5, seed=0):
    doc = dict(
        slices=slice_docs,
        initial_capacity=initial_capacity,
        initial_fpr=initial_fpr,
        growth_ratio=growth_ratio,
        fpr_ratio=fpr_ratio,
        seed=seed,
    )
    return SBF.from_json(json.dumps(doc))


def grow_to(f, n_slices):
    x = 0
    while f.num_slices < n_slices:
        f.add_hash(x)
        x += 1


# --- construction and the sizing schedule -----------------------------------


def test_defaults():
    f = SBF()
    assert (f.num_slices, f.num_filters, f.capacity(), f.size_in_bytes, len(f), f.seed) == (1, 1, 1000, 1384, 0, 0)
    assert f.health() == "healthy" and not f
    assert repr(f) == str(f) == "ScalableBloomFilter(slices=1, count=0, size=1384B)"
    assert f.false_positive_rate() == 1 - (1 - 0.005)


def test_default_schedule():
    f = SBF()
    grow_to(f, 3)
    s = slices(f)
    assert [(x["capacity"], x["fpr"], x["num_bits"], x["num_hashes"], len(x["bits"])) for x in s[:2]] == [
        (1000, 0.005, 11028, 8, 173),
        (2000, 0.0025, 24941, 9, 390),
    ]
    assert (s[2]["capacity"], s[2]["fpr"], s[2]["num_hashes"]) == (4000, 0.00125, 10)
    assert s[0]["count"] == 1000 and s[1]["count"] == 2000 and s[2]["count"] == 1
    assert f.capacity() == 7000 and f.size_in_bytes == 8 * sum(len(x["bits"]) for x in s)
    assert f.false_positive_rate() == 1 - (1 - 0.005) * (1 - 0.0025) * (1 - 0.00125)
    assert f.health() == "healthy"


@pytest.mark.parametrize(
    "kwargs, message",
    [
        (dict(initial_capacity=0, false_positive_rate=2.0), "initial_capacity must be positive"),
        (dict(false_positive_rate=0.0), "false_positive_rate must be between 0 and 1 (exclusive)"),
        (dict(false_positive_rate=float("nan"), growth_ratio=1.0), "false_positive_rate must be between 0 and 1 (exclusive)"),
        (dict(growth_ratio=1.0, fpr_ratio=2.0), "growth_ratio must be greater than 1"),
        (dict(growth_ratio=float("inf")), "growth_ratio must be greater than 1"),
        (dict(growth_ratio=float("nan")), "growth_ratio must be greater than 1"),
        (dict(fpr_ratio=1.0), "fpr_ratio must be between 0 and 1 (exclusive)"),
        (dict(fpr_ratio=0.0), "fpr_ratio must be between 0 and 1 (exclusive)"),
    ],
)
def test_constructor_errors(kwargs, message):
    with pytest.raises(ValueError) as e:
        SBF(**kwargs)
    assert str(e.value) == message


@pytest.mark.parametrize(
    "kwargs, exc",
    [(dict(initial_capacity=None), TypeError), (dict(seed=-1), OverflowError), (dict(growth_ratio="2"), TypeError)],
)
def test_constructor_conversion_errors(kwargs, exc):
    with pytest.raises(exc):
        SBF(**kwargs)


# --- positions --------------------------------------------------------------


@pytest.mark.parametrize("seed", [0, 12345, 2**64 - 1])
def test_one_pair_serves_every_slice(seed):
    f = SBF(initial_capacity=1, seed=seed)
    f.add("first")
    first = slices(f)[0]
    m, k = first["num_bits"], first["num_hashes"]
    held = set_bits(first["bits"], m)
    assert held == set(probes(item_pair("first", seed), m, k))
    # a caller hash that slice 1 does not hold goes to a new slice 2
    h = next(x for x in range(1000) if not set(probes(caller_pair(x, seed), m, k)) <= held)
    f.add_hash(h)
    second = slices(f)[1]
    m2, k2 = second["num_bits"], second["num_hashes"]
    assert set_bits(second["bits"], m2) == set(probes(caller_pair(h, seed), m2, k2))
    assert f.contains_hash(h) and f.query_hashes([h]) == [True]


def test_add_if_absent():
    f = SBF()
    f.add("a")
    f.add(b"a")
    f.update(["a", "a"])
    assert len(f) == 1
    # an item that is a false positive of an existing slice is not inserted
    f = SBF(initial_capacity=1, false_positive_rate=0.5)
    f.add("x")
    s = slices(f)[0]
    held = set(probes(item_pair("x"), s["num_bits"], s["num_hashes"]))
    y = next(f"y{i}" for i in range(10000) if set(probes(item_pair(f"y{i}"), s["num_bits"], s["num_hashes"])) <= held)
    before = f.to_bytes()
    f.add(y)
    assert f.to_bytes() == before and len(f) == 1 and y in f


def test_growth_from_capacity_one():
    f = SBF(initial_capacity=1)
    items = [f"item{i}" for i in range(4)]
    f.add(items[0])
    assert (f.num_slices, f.capacity()) == (1, 1)
    f.add(items[1])
    assert (f.num_slices, f.capacity(), len(f)) == (2, 3, 2)
    f.add(items[2])
    assert f.num_slices == 2
    f.add(items[3])
    assert (f.num_slices, f.capacity(), len(f)) == (3, 7, 4)
    assert [x["count"] for x in slices(f)] == [1, 2, 1]
    assert f.query_many(items) == [True] * 4


def test_growth_ratio_truncates():
    f = SBF(initial_capacity=1, growth_ratio=1.5)
    grow_to(f, 5)
    s = slices(f)
    assert [x["capacity"] for x in s] == [1] * 5
    assert [x["fpr"] for x in s] == [0.005 * 0.5**i for i in range(5)]
    bits = [x["num_bits"] for x in s]
    assert bits == sorted(bits) and len(set(bits)) == 5


def test_batches_match_single_adds():
    items = [f"w{i}" for i in range(3000)]
    a, b, c = SBF(initial_capacity=100), SBF(initial_capacity=100), SBF(initial_capacity=100)
    for it in items:
        a.add(it)
    b.update(items)
    c.update_many(iter(items))
    assert a.to_bytes() == b.to_bytes() == c.to_bytes()
    assert a.num_slices > 3 and all(a.query_many(items))
    h1, h2 = SBF(initial_capacity=100), SBF(initial_capacity=100)
    for x in range(500):
        h1.add_hash(x)
    h2.update_hashes(range(500))
    assert h1.to_bytes() == h2.to_bytes() and all(h2.query_hashes(list(range(500))))
    assert a.query_many([]) == [] and a.query_hashes([]) == []


def test_clear_restores_first_slice():
    fresh = SBF(initial_capacity=10, false_positive_rate=0.02, seed=3)
    f = SBF(initial_capacity=10, false_positive_rate=0.02, seed=3)
    f.update(range(100))
    assert f.num_slices > 1
    f.clear()
    assert f.to_bytes() == fresh.to_bytes() and len(f) == 0 and f.num_slices == 1


def test_copy_is_independent():
    f = SBF(initial_capacity=2)
    f.update(["a", "b"])
    g = f.copy()
    g.update(["c", "d", "e"])
    assert (len(f), f.num_slices) == (2, 1) and len(g) == 5 and "a" in g


# --- loaded states ----------------------------------------------------------


def test_loaded_without_slices():
    f = loaded([], initial_capacity=1000)
    assert (f.contains("a"), "a" in f, len(f), f.capacity(), f.size_in_bytes, f.num_slices) == (False, False, 0, 0, 0, 0)
    assert f.health() == "healthy" and f.false_positive_rate() == 0.0
    assert repr(f) == "ScalableBloomFilter(slices=0, count=0, size=0B)"
    assert f.query_many(["a"]) == [False]
    g = loaded([])
    g.add_hash(1)
    f.add("a")
    assert f.num_slices == g.num_slices == 1 and "a" in f and g.contains_hash(1)
    assert f.to_bytes() != SBF().to_bytes() and slices(f)[0]["num_bits"] == 11028


def test_compound_rate_and_health_of_loaded_slices():
    f = loaded([slice_doc(64, fpr=0.5), slice_doc(64, fpr=0.25)], initial_fpr=0.01)
    assert f.false_positive_rate() == 1 - 0.5 * 0.75
    assert f.health() == "warning"


def test_loaded_totals_saturate():
    top = 2**64 - 1
    f = loaded([slice_doc(64, count=top, capacity=top), slice_doc(64, count=5, capacity=top)])
    assert f.capacity() == top
    assert repr(f) == f"ScalableBloomFilter(slices=2, count={top}, size=16B)"
    with pytest.raises(OverflowError):
        len(f)


# --- growth that cannot be allocated ----------------------------------------


@real_allocator
def test_unallocatable_growth_raises_memory_error_and_changes_nothing():
    # Slice rates shrink geometrically; with fpr_ratio=1e-300 the third rate
    # underflows to 0 and its bit count saturates.
    f = SBF(initial_capacity=1, fpr_ratio=1e-300)
    f.update(["a", "b", "c"])
    assert f.num_slices == 2
    before = f.to_bytes()
    with pytest.raises(MemoryError):
        f.add("d")
    assert f.to_bytes() == before
    with pytest.raises(MemoryError):
        f.update(["e"])
    assert f.to_bytes() == before and f.query_many(["a", "b", "c"]) == [True] * 3
    f.add("a")  # present items need no growth
    assert len(f) == 3


@real_allocator
def test_batch_keeps_items_added_before_failed_growth():
    f = SBF(initial_capacity=1, fpr_ratio=1e-300)
    with pytest.raises(MemoryError):
        f.update(["a", "b", "c", "d", "e"])
    assert len(f) == 3 and f.query_many(["a", "b", "c", "d"]) == [True, True, True, False]


@real_allocator
def test_unallocatable_first_slice():
    with pytest.raises(MemoryError):
        SBF(initial_capacity=2**64 - 1)
    f = loaded([], initial_capacity=2**64 - 1)
    with pytest.raises(MemoryError):
        f.add("a")
    with pytest.raises(MemoryError):
        f.clear()
    assert f.num_slices == 0


def test_signatures_and_docs():
    assert SBF.__text_signature__ == "(initial_capacity=1000, false_positive_rate=0.01, growth_ratio=2.0, fpr_ratio=0.5, seed=0)"
    assert SBF.__doc__.splitlines()[0] == "A Bloom filter that automatically scales to accommodate more items."
    assert SBF.false_positive_rate.__text_signature__ == "($self)"
    assert SBF.num_filters.__doc__ == "Backward-compatible alias for num_slices."
    with pytest.raises(TypeError):
        SBF() | SBF()
