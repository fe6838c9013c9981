"""The public package and what the Python ecosystem expects of its classes:
pickling and copying, path-like file names, help() and the typed usage."""
import copy
import importlib.metadata
import inspect
import multiprocessing
import os
import pathlib
import pickle
import pydoc
import runpy

import pytest

import _vorp
import vorp

ORDER = ["BloomFilter", "CountingBloomFilter", "ScalableBloomFilter", "CuckooFilter",
         "HyperLogLog", "CountMinSketch", "MinHash", "TopK"]

ITEMS = ["alpha", "beta", "gamma", "alpha"]


def filled(name):
    """A small instance of each class that holds a few items."""
    make = {
        "BloomFilter": lambda: _vorp.BloomFilter(expected_items=100, seed=3),
        "CountingBloomFilter": lambda: _vorp.CountingBloomFilter(expected_items=100, seed=3),
        "ScalableBloomFilter": lambda: _vorp.ScalableBloomFilter(initial_capacity=2, seed=3),
        "CuckooFilter": lambda: _vorp.CuckooFilter(100, seed=3),
        "HyperLogLog": lambda: _vorp.HyperLogLog(precision=8, seed=3),
        "CountMinSketch": lambda: _vorp.CountMinSketch(width=64, depth=3, seed=3),
        "MinHash": lambda: _vorp.MinHash(num_hashes=16, seed=3),
        "TopK": lambda: _vorp.TopK(2),
    }[name]
    obj = make()
    obj.update(ITEMS)
    return obj


@pytest.fixture(params=ORDER)
def instance(request):
    return filled(request.param)


def test_package_reexports_the_native_classes():
    assert vorp.__all__ == ORDER + ["cardinality", "jaccard", "open", "build"]
    assert all(getattr(vorp, name) is getattr(_vorp, name) for name in ORDER)
    assert vorp.__doc__
    try:
        expected = importlib.metadata.version("vorp-sketch")
    except importlib.metadata.PackageNotFoundError:  # run from a build tree
        expected = "0+unknown"
    assert vorp.__version__ == expected
    # The native module keeps exactly its own attributes.
    assert sorted(n for n in vars(_vorp) if not n.startswith("__")) == sorted(ORDER)


@pytest.mark.parametrize("make_copy", [
    pytest.param(lambda obj, p=p: pickle.loads(pickle.dumps(obj, protocol=p)), id=f"pickle{p}")
    for p in range(pickle.HIGHEST_PROTOCOL + 1)
] + [pytest.param(copy.copy, id="copy"), pytest.param(copy.deepcopy, id="deepcopy")])
def test_pickle_and_copy_restore_the_binary_form(instance, make_copy):
    restored = make_copy(instance)
    assert type(restored) is type(instance) and restored is not instance
    assert restored.to_bytes() == instance.to_bytes()
    restored.clear()  # an independent object
    assert restored.to_bytes() != instance.to_bytes()


def test_pickle_nested_in_containers_keeps_identity_and_sharing():
    bf = filled("BloomFilter")
    back = pickle.loads(pickle.dumps({"a": bf, "b": [bf, filled("TopK")]}))
    assert back["a"] is back["b"][0]
    assert back["a"].to_bytes() == bf.to_bytes()


class _Forged:
    """Pickles as a call of cls.from_bytes on a payload of our choosing."""

    def __init__(self, cls, data):
        self.cls, self.data = cls, data

    def __reduce__(self):
        return self.cls.from_bytes, (self.data,)


@pytest.mark.parametrize("damage", [
    pytest.param(lambda b: b[:-1], id="truncated"),
    pytest.param(lambda b: b[:10], id="header-only"),
    pytest.param(lambda b: b[:-1] + bytes([b[-1] ^ 1]), id="flipped"),
    pytest.param(lambda b: b"", id="empty"),
])
def test_forged_pickle_payload_raises_value_error(instance, damage):
    payload = pickle.dumps(_Forged(type(instance), damage(instance.to_bytes())))
    with pytest.raises(ValueError):
        pickle.loads(payload)


def _grow(obj):
    obj.update(["from", "a", "worker"])
    return obj


def test_instances_cross_spawned_processes():
    sent = [filled(name) for name in ORDER]
    expected = [_grow(obj.copy()).to_bytes() for obj in sent]
    with multiprocessing.get_context("spawn").Pool(2) as pool:
        returned = pool.map(_grow, sent)
    assert [type(obj) for obj in returned] == [type(obj) for obj in sent]
    assert [obj.to_bytes() for obj in returned] == expected


def test_cloudpickle_round_trip():
    cloudpickle = pytest.importorskip("cloudpickle")
    hll = filled("HyperLogLog")
    estimate = cloudpickle.loads(cloudpickle.dumps(lambda: len(hll) + 1))
    assert estimate() == len(hll) + 1
    assert cloudpickle.loads(cloudpickle.dumps(hll)).to_bytes() == hll.to_bytes()


class _PathLike:
    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return self.path


@pytest.mark.parametrize("wrap", [str, pathlib.Path, _PathLike], ids=["str", "pathlib", "pathlike"])
def test_save_and_load_take_path_like_names(tmp_path, instance, wrap):
    path = tmp_path / "state.bin"
    instance.save(wrap(str(path)))
    assert path.read_bytes() == instance.to_bytes()
    assert type(instance).load(wrap(str(path))).to_bytes() == instance.to_bytes()


@pytest.mark.parametrize("path, type_name", [
    (b"state.bin", "bytes"),
    (_PathLike(b"state.bin"), "_PathLike"),
    (3, "int"),
    (None, "NoneType"),
])
def test_other_path_types_keep_the_conversion_error(tmp_path, monkeypatch, path, type_name):
    monkeypatch.chdir(tmp_path)
    bf = filled("BloomFilter")
    message = f"argument 'path': '{type_name}' object cannot be converted to 'PyString'"
    for call in (lambda: bf.save(path), lambda: _vorp.BloomFilter.load(path)):
        with pytest.raises(TypeError) as info:
            call()
        assert str(info.value) == message
        assert isinstance(info.value.__cause__, TypeError)
    assert list(tmp_path.iterdir()) == []


def test_fspath_errors_pass_through():
    class Broken:
        def __fspath__(self):
            raise KeyError("no path")

    with pytest.raises(KeyError, match="no path"):
        filled("TopK").save(Broken())


@pytest.mark.parametrize("name", ORDER)
def test_help_shows_every_member_with_its_documentation(name):
    cls = getattr(vorp, name)
    text = pydoc.render_doc(cls, renderer=pydoc.plaintext)
    assert f"class {name}(builtins.object)" in text and cls.__text_signature__ in text
    for member, value in vars(cls).items():
        if member.startswith("__"):
            continue
        if inspect.isdatadescriptor(value):  # a getter: one plain sentence
            doc = value.__doc__
            assert doc and "\n" not in doc and "--" not in doc, member
            assert f"{member}\n |      {doc}" in text
        else:
            function = getattr(cls, member)
            summary = function.__doc__.splitlines()[0]
            signature = function.__text_signature__.replace("$self, ", "self, /, ").replace("$self", "self, /")
            assert f"{member}{signature}\n |      {summary}" in text


@pytest.mark.parametrize("module", [_vorp, vorp], ids=["_vorp", "vorp"])
def test_module_help_lists_the_classes(module):
    text = pydoc.render_doc(module, renderer=pydoc.plaintext)
    assert all(f"class {name}(builtins.object)" in text for name in ORDER)


def test_typed_usage_runs():
    runpy.run_path(os.path.join(os.path.dirname(__file__), "typing", "usage.py"))
