"""Typical use of the public package, checked by `mypy --strict` against the
stubs and also run by the test suite, so the types stay true to the module."""
import copy
import pathlib
import pickle
import tempfile
from typing import TYPE_CHECKING, Any, Literal, assert_type

import _vorp
import vorp
import vorp.cli

assert_type(vorp.__version__, str)
assert vorp.BloomFilter is _vorp.BloomFilter

bf = vorp.BloomFilter(expected_items=1000, false_positive_rate=0.01)
bf.add("hello")
bf.update(["a", b"b", 3])
bf.update_hashes([1, 2, 3])
bf.update_hashes(b"\x01\x02")
assert_type(bf.query_many(["a", "zzz"]), list[bool])
assert_type(bf.query_hashes(range(3)), list[bool])
assert_type("hello" in bf, bool)
assert_type(bf | bf.copy(), vorp.BloomFilter)
assert_type(bf & bf, vorp.BloomFilter)
assert_type(bf.health(), Literal["healthy", "warning", "saturated"])
bf |= vorp.BloomFilter(expected_items=1000)
assert_type(bf.num_bits, int)
assert_type(bf.false_positive_rate, float)

cbf = vorp.CountingBloomFilter(num_counters=1024, num_hashes=4)
cbf.add("x")
assert_type(cbf.remove("x"), bool)
assert_type(cbf.count("x"), int)

sbf = vorp.ScalableBloomFilter(initial_capacity=100)
sbf.update(str(i) for i in range(300))
assert_type(sbf.false_positive_rate(), float)
assert_type(sbf.num_slices, int)

cf = vorp.CuckooFilter(1000)
assert_type(cf.add("k"), bool)
assert_type(cf.update(["a", "b"]), int)
assert_type(cf.load_factor, float)

hll = vorp.HyperLogLog(precision=12)
hll.update(f"user-{i}" for i in range(100))
assert_type(hll.cardinality(), float)
assert_type(hll.confidence_interval(0.95), tuple[float, float])
assert_type(hll | hll, vorp.HyperLogLog)
assert_type(len(hll), int)
assert_type(vorp.cardinality(hll), tuple[float, float, float])
assert_type(vorp.cardinality(hll, confidence=0.9), tuple[float, float, float])

cms = vorp.CountMinSketch(error_rate=0.01, confidence=0.99)
cms.add("a", count=3)
assert_type(cms["a"], int)
assert_type(cms.query_many(["a", "b"]), list[int])

a, b = vorp.MinHash(num_hashes=64), vorp.MinHash(num_hashes=64)
a.update(["x", "y"])
b.update(["x", "z"])
assert_type(a.jaccard(b), float)
assert_type(a.jaccard_interval(b), tuple[float, float])
assert_type(a.signature(), list[int])
assert_type(vorp.jaccard(a, b, 0.99), tuple[float, float, float])

top = vorp.TopK(k=3)
top.update(["a", "b", "a"])
assert_type(top.top(), list[tuple[str, int]])
assert_type(top.top_with_error(2), list[tuple[str, int, int]])
assert_type(top["a"], int)

assert_type(vorp.HyperLogLog.from_bytes(hll.to_bytes()), vorp.HyperLogLog)
assert_type(vorp.CountMinSketch.from_json(cms.to_json()), vorp.CountMinSketch)
assert_type(copy.deepcopy(top), vorp.TopK)
restored: vorp.MinHash = pickle.loads(pickle.dumps(a))
assert restored.to_bytes() == a.to_bytes()
with tempfile.TemporaryDirectory() as directory:
    path = pathlib.Path(directory) / "top.vorp"
    top.save(path)
    top.save(str(path))
    assert_type(vorp.TopK.load(path), vorp.TopK)
    assert vorp.cli.main(["verify", str(path)]) == vorp.cli.EXIT_OK

with tempfile.TemporaryDirectory() as views_dir:  # read-only views of saved files
    saved = pathlib.Path(views_dir) / "bf.vorp"
    bf.save(saved)
    with vorp.open(saved, verify=False) as view:
        assert isinstance(view, vorp._native.BloomFilterView)
        assert_type(view.query_many(["a"]), list[bool])
        assert_type(view.copy(), vorp.BloomFilter)
        assert_type(view.intersection(bf), vorp.BloomFilter)
        assert_type(view.to_bytes(), bytes)
    assert_type(view.closed, bool)
    cms.save(saved)
    sketch_view = vorp.open(str(saved))
    if isinstance(sketch_view, vorp._native.CountMinSketchView):
        assert_type(sketch_view["a"], int)
    sketch_view.close()

assert_type(vorp.build(["a", "b"], lambda: vorp.HyperLogLog(precision=12), threads=2), vorp.HyperLogLog)
assert_type(vorp.build([1, 2], lambda: vorp.BloomFilter(100), hashes=True), vorp.BloomFilter)

if TYPE_CHECKING:  # the engines, typed here without running them
    import dask.dataframe as dd
    from pyspark.sql import DataFrame

    from vorp import dask as vdask
    from vorp import spark as vspark

    def engines(frame: dd.DataFrame, df: DataFrame) -> None:
        assert_type(vdask.build(frame["user"], lambda: vorp.HyperLogLog(precision=12)), vorp.HyperLogLog)
        assert_type(vdask.build(frame["hash"], vorp.BloomFilter, hashes=True), vorp.BloomFilter)
        per_day = vdask.build_by(frame, "day", "page", lambda: vorp.TopK(k=10))
        assert_type(per_day, dict[Any, vorp.TopK])
        assert_type(vdask.build_by(frame, ["day", "hour"], "user", vorp.MinHash), dict[tuple[Any, ...], vorp.MinHash])
        assert_type(vspark.build(df, "user", vorp.CountMinSketch), vorp.CountMinSketch)
        per_country = vspark.build_by(df, "country", "user", lambda: vorp.HyperLogLog())
        assert_type(per_country, dict[Any, vorp.HyperLogLog])
        assert_type(vspark.build_by(df, ["a", "b"], "user", vorp.CountingBloomFilter),
                    dict[tuple[Any, ...], vorp.CountingBloomFilter])
        vdask.build(frame["user"], vorp.ScalableBloomFilter)  # type: ignore[type-var]
        vspark.build(df, "user", lambda: 3)  # type: ignore[type-var]

if TYPE_CHECKING:  # what the types refuse (each would raise TypeError)
    top.add(3)  # type: ignore[arg-type]
    bf.save(b"bf.bin")  # type: ignore[arg-type]
    bf.merge(hll)  # type: ignore[arg-type]
    vorp.MinHash() | vorp.HyperLogLog()  # type: ignore[operator]
    len(a)  # type: ignore[arg-type]
    vorp.cardinality(a)  # type: ignore[arg-type]
    vorp.build(["a"], lambda: vorp.CuckooFilter(10))  # type: ignore[type-var]
    vorp.open("bf.vorp").add("a")  # type: ignore[union-attr]
