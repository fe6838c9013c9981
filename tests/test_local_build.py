"""vorp.build on local threads against one batch call of all the data."""
import pytest

import vorp

np = pytest.importorskip("numpy")
pa = pytest.importorskip("pyarrow")

KEYS = [f"user-{i % 700}" for i in range(5000)]
HASHES = np.random.default_rng(3).integers(0, 2**64 - 1, 5000, dtype=np.uint64, endpoint=True)

FACTORIES = {
    "BloomFilter": lambda: vorp.BloomFilter(expected_items=2000),
    "CountingBloomFilter": lambda: vorp.CountingBloomFilter(expected_items=2000),
    "HyperLogLog": lambda: vorp.HyperLogLog(precision=10),
    "CountMinSketch": lambda: vorp.CountMinSketch(width=200, depth=4),
    "MinHash": lambda: vorp.MinHash(num_hashes=64),
    "TopK": lambda: vorp.TopK(k=1000),  # room for every key: the same counts, in another order
}

ITEMS = {
    "list": lambda: KEYS,
    "tuple": lambda: tuple(KEYS),
    "generator": lambda: (k for k in KEYS),
    "arrow": lambda: pa.array(KEYS),
    "arrow chunks": lambda: pa.chunked_array([KEYS[:1234], KEYS[1234:]]),
    "arrow slice": lambda: pa.array(KEYS).slice(17, 4000),
    "arrow dictionary": lambda: pa.array(KEYS).dictionary_encode(),
    "numpy U": lambda: np.array(KEYS),
    "numpy S": lambda: np.array(KEYS, dtype="S"),
}
HASH_INPUTS = {"numpy": lambda: HASHES, "arrow": lambda: pa.array(HASHES), "list": lambda: HASHES.tolist()}


def _one_call(factory, data, hashes):
    sketch = factory()
    (sketch.update_hashes if hashes else sketch.update)(data)
    return _state(sketch)


def _state(sketch):
    # A merged TopK lists tied counts in another order than one fed every item.
    return sorted(sketch.top()) if isinstance(sketch, vorp.TopK) else sketch.to_bytes()


@pytest.mark.parametrize("threads", [1, 2, 3, 64, None])
@pytest.mark.parametrize("kind", ITEMS)
@pytest.mark.parametrize("name", FACTORIES)
def test_build_equals_one_update(name, kind, threads):
    if name == "TopK" and kind.startswith(("numpy", "generator")):
        pytest.skip("TopK takes sequences and text columns only")
    factory = FACTORIES[name]
    built = vorp.build(ITEMS[kind](), factory, threads=threads)
    assert type(built) is type(factory())
    assert _state(built) == _one_call(factory, ITEMS[kind](), False)


@pytest.mark.parametrize("threads", [1, 2, 7])
@pytest.mark.parametrize("kind", HASH_INPUTS)
@pytest.mark.parametrize("name", [n for n in FACTORIES if n != "TopK"])
def test_build_from_hashes_equals_one_update_hashes(name, kind, threads):
    built = vorp.build(HASH_INPUTS[kind](), FACTORIES[name], hashes=True, threads=threads)
    assert built.to_bytes() == _one_call(FACTORIES[name], HASH_INPUTS[kind](), True)


@pytest.mark.parametrize("data", [[], ["one"], pa.array([], pa.string())], ids=["empty", "one", "empty arrow"])
def test_more_threads_than_items(data):
    built = vorp.build(data, FACTORIES["HyperLogLog"], threads=8)
    assert built.to_bytes() == _one_call(FACTORIES["HyperLogLog"], data, False)


@pytest.mark.parametrize("data, factory, error, message", [
    (pa.array(KEYS[:-1] + [None]), FACTORIES["BloomFilter"], ValueError, "null"),
    (KEYS[:-1] + [3], FACTORIES["TopK"], TypeError, "'int'"),
    (np.array([1.5] * 10), FACTORIES["HyperLogLog"], TypeError, None),
], ids=["null in the last slice", "TopK given an int", "floats as hashes"])
def test_an_error_in_a_slice_is_raised_as_it_is(data, factory, error, message):
    hashes = isinstance(data, np.ndarray)
    with pytest.raises(error) as one:
        _one_call(factory, data, hashes)
    with pytest.raises(error) as built:
        vorp.build(data, factory, hashes=hashes, threads=4)
    assert str(built.value) == str(one.value)
    if message:
        assert message in str(built.value)


@pytest.mark.parametrize("factory, message", [
    (lambda: vorp.ScalableBloomFilter(), "ScalableBloomFilter cannot be merged"),
    (lambda: vorp.CuckooFilter(100), "CuckooFilter cannot be merged"),
    ("BloomFilter", "factory must be a callable"),
])
def test_refused_factories(factory, message):
    with pytest.raises(TypeError, match=message):
        vorp.build(KEYS, factory)


def test_topk_takes_no_hashes():
    with pytest.raises(TypeError, match="no caller hashes"):
        vorp.build(HASHES, FACTORIES["TopK"], hashes=True)


@pytest.mark.parametrize("threads, error", [(0, ValueError), (-2, ValueError), (2.0, TypeError), (True, TypeError)])
def test_bad_thread_counts(threads, error):
    with pytest.raises(error, match="threads"):
        vorp.build(KEYS, FACTORIES["HyperLogLog"], threads=threads)
