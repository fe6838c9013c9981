"""vorp.open: read-only views of saved files against the instances load gives."""
import multiprocessing
import pickle
import re

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import vorp

pa = pytest.importorskip("pyarrow")

PROBES = [f"k{i}" for i in range(0, 400, 7)] + ["", "ß", b"\x00\xff", 12]
HASHES = [0, 1, 2**64 - 1, 0xDEADBEEF, 12345678901234]


def _membership(s):
    return [s.query_many(PROBES), s.query_many(pa.array([str(p) for p in PROBES])), s.query_hashes(HASHES),
            [s.contains(p) for p in PROBES], [s.query(p) for p in PROBES], [p in s for p in PROBES],
            [s.contains_hash(h) for h in HASHES], len(s), s.size_in_bytes, s.seed, s.health()]


def _frequencies(s):
    return [s.query_many(PROBES), s.query_many(pa.array([str(p) for p in PROBES])), s.query_hashes(HASHES),
            [s.query(p) for p in PROBES], [s.count(p) for p in PROBES], [s[p] for p in PROBES],
            [s.query_hash(h) for h in HASHES], len(s), s.width, s.depth, s.size_in_bytes, s.seed,
            s.total_count, s.error_rate(), s.confidence(), s.error_bound()]


# Each class: a factory from a seed, and every read its views answer.
CLASSES = {
    "BloomFilter": (lambda seed: vorp.BloomFilter(expected_items=300, seed=seed), lambda s: _membership(s) + [
        s.num_bits, s.num_hashes, s.false_positive_rate, s.bit_count(), s.fill_ratio(), s.estimate_count(),
        s.is_saturated(), s.intersection(vorp.BloomFilter(expected_items=300, seed=s.seed)).to_bytes()]),
    "CountingBloomFilter": (lambda seed: vorp.CountingBloomFilter(expected_items=300, seed=seed),
                            lambda s: _membership(s) + [s.num_counters, s.num_hashes, s.false_positive_rate,
                                                        s.fill_ratio(), [s.count(p) for p in PROBES]]),
    "ScalableBloomFilter": (lambda seed: vorp.ScalableBloomFilter(initial_capacity=50, seed=seed),
                            lambda s: _membership(s) + [s.num_slices, s.num_filters, s.capacity(),
                                                        s.false_positive_rate()]),
    "CuckooFilter": (lambda seed: vorp.CuckooFilter(500, seed=seed),
                     lambda s: _membership(s) + [s.capacity(), s.load_factor]),
    "CountMinSketch": (lambda seed: vorp.CountMinSketch(width=64, depth=3, seed=seed),
                       lambda s: _frequencies(s) + [s.inner_product(vorp.CountMinSketch(width=64, depth=3, seed=s.seed))]),
}


def _reads(name, s):
    return CLASSES[name][1](s) + [s.to_bytes(), s.to_json(), repr(s), s.copy().to_bytes()]


@pytest.mark.parametrize("name", CLASSES)
@settings(max_examples=15, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(items=st.lists(st.sampled_from(PROBES) | st.text(max_size=6), max_size=300),
       seed=st.integers(0, 2**64 - 1), verify=st.booleans())
def test_a_view_reads_as_the_loaded_instance(tmp_path, name, items, seed, verify):
    sketch = CLASSES[name][0](seed)
    sketch.update(items)
    path = tmp_path / f"{name}.vorp"
    sketch.save(path)
    loaded = getattr(vorp, name).load(path)
    with vorp.open(path, verify=verify) as view:
        assert type(view).__name__ == f"{name}View"
        assert _reads(name, view) == _reads(name, loaded)
        assert view.to_bytes() == path.read_bytes()
        copy = view.copy()
        assert type(copy) is getattr(vorp, name)
        copy.add("written")  # an ordinary, writable instance
        assert _reads(name, view) == _reads(name, loaded)


@pytest.mark.parametrize("name", CLASSES)
def test_a_view_has_no_mutating_calls(name):
    view_class = getattr(vorp._native, f"{name}View")
    for member in ("add", "update", "update_many", "add_hash", "update_hashes", "remove", "merge", "clear",
                   "load", "from_bytes", "from_json", "__ior__", "add_count"):
        assert not hasattr(view_class, member)


@pytest.fixture
def bloom_file(tmp_path):
    bf = vorp.BloomFilter(expected_items=1000)
    bf.update(["a", "b", "c"])
    path = tmp_path / "bloom.vorp"
    bf.save(path)
    return path


def test_closing_early_and_calls_after_close(bloom_file):
    view = vorp.open(bloom_file)
    with view as entered:
        assert entered is view and "a" in view
    assert view.closed and repr(view) == "<closed BloomFilterView>"
    for call in (lambda: "a" in view, lambda: view.query_many(["a"]), lambda: len(view), lambda: view.num_bits,
                 lambda: view.to_bytes(), lambda: view.copy(), lambda: pickle.dumps(view)):
        with pytest.raises(ValueError, match="closed"):
            call()
    view.close()  # again: nothing happens
    assert view.path == str(bloom_file)


def test_an_exception_leaves_the_block_and_closes(bloom_file):
    with pytest.raises(KeyError), vorp.open(bloom_file) as view:
        raise KeyError("x")
    assert view.closed


def test_only_the_five_classes_open(tmp_path):
    for sketch in (vorp.HyperLogLog(), vorp.MinHash(), vorp.TopK(3)):
        path = tmp_path / "other.vorp"
        sketch.save(path)
        name = type(sketch).__name__
        with pytest.raises(TypeError, match=rf"vorp\.{name}\.load"):
            vorp.open(path)


DAMAGES = ("truncated", "header only", "shorter than a header", "empty", "wrong checksum", "wrong payload byte",
           "wrong magic", "wrong version", "announces more", "announces less", "trailing bytes")


def _damaged(data):
    size = int.from_bytes(data[5:13], "little")
    return {
        "truncated": data[:-3],
        "header only": data[:21],
        "shorter than a header": data[:10],
        "empty": b"",
        "wrong checksum": data[:13] + bytes([data[13] ^ 1]) + data[14:],
        "wrong payload byte": data[:-1] + bytes([data[-1] ^ 0x40]),
        "wrong magic": b"XXXX" + data[4:],
        "wrong version": data[:4] + b"\x63" + data[5:],
        "announces more": data[:5] + (size + 8).to_bytes(8, "little") + data[13:],
        "announces less": data[:5] + (size - 8).to_bytes(8, "little") + data[13:],
        "trailing bytes": data + b"\x00" * 8,
    }


@pytest.mark.parametrize("name", CLASSES)
@pytest.mark.parametrize("damage", DAMAGES)
def test_a_malformed_file_gets_the_error_load_gives(tmp_path, name, damage):
    sketch = CLASSES[name][0](7)
    sketch.update(PROBES)
    path = tmp_path / "bad.vorp"
    path.write_bytes(_damaged(sketch.to_bytes())[damage])
    with pytest.raises(ValueError) as loading:
        getattr(vorp, name).load(path)
    with pytest.raises(ValueError) as opening:
        vorp.open(path)
    assert str(opening.value) == str(loading.value)
    if "checksum" not in str(loading.value):  # the one check verify=False leaves out
        with pytest.raises(ValueError, match=re.escape(str(loading.value))):
            vorp.open(path, verify=False)


def test_missing_file_and_directory_fail_as_load_does(tmp_path):
    for path in (tmp_path / "missing.vorp", tmp_path):
        with pytest.raises(ValueError) as loading:
            vorp.BloomFilter.load(path)
        with pytest.raises(ValueError, match=re.escape(str(loading.value))):
            vorp.open(path)


def test_a_view_outlives_the_replacement_of_its_file(bloom_file):
    old = bloom_file.read_bytes()
    with vorp.open(bloom_file) as view:
        replacement = vorp.BloomFilter(expected_items=1000)
        replacement.add("new")
        replacement.save(bloom_file)  # renamed over the old file, which the view keeps
        assert view.to_bytes() == old and "a" in view and "new" not in view
        with vorp.open(bloom_file) as fresh:
            assert "new" in fresh and "a" not in fresh
        with pytest.raises(ValueError, match="no longer holds"):
            pickle.loads(pickle.dumps(view))  # the path now names another file


def test_saving_a_view(bloom_file, tmp_path):
    with vorp.open(bloom_file) as view:
        view.save(bloom_file)  # its own file: already these bytes
        view.save(tmp_path / "copy.vorp")
        assert (tmp_path / "copy.vorp").read_bytes() == bloom_file.read_bytes() == view.to_bytes()


def _answers(view):
    return view.query_many(["a", "b", "z"]), view.to_bytes() == open(view.path, "rb").read()


def test_a_view_shared_by_a_spawn_pool(bloom_file):
    with vorp.open(bloom_file) as view:
        with multiprocessing.get_context("spawn").Pool(2) as pool:
            answers = pool.map(_answers, [view] * 4)
        assert answers == [([True, True, False], True)] * 4
