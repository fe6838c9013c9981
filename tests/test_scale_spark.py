"""Sketches built by Spark in local mode equal the sketch built on one machine."""
import math
import os
import shutil
import sys

import pytest

pytest.importorskip("pyspark")
pytest.importorskip("pyarrow")
pytest.importorskip("pandas")
if shutil.which("java") is None:
    pytest.skip("Spark needs a Java runtime", allow_module_level=True)

import _vorp  # noqa: E402
from pyspark.sql import SparkSession  # noqa: E402

from scale_data import (EXACT, FAILS_IN_WORKERS, MISSING_KEY_GROUPINGS, TOPK, UNMERGEABLE,  # noqa: E402
                        assert_heavy_hitters_found, built_locally, counting_overflow, error_of, grouped_locally, rows,
                        rows_with_missing_keys)
from vorp import spark as vspark  # noqa: E402

ROWS = rows()
ITEMS = [item for _, item, _ in ROWS]


def signed(value):
    """A 64-bit hash as Spark keeps it, in a signed long."""
    return value - 2**64 if value >= 2**63 else value


@pytest.fixture(scope="module")
def spark():
    # Workers run this interpreter (a virtual environment's, say), which can import vorp.
    os.environ.setdefault("PYSPARK_PYTHON", sys.executable)
    session = (SparkSession.builder.master("local[2]").appName("vorp-tests")
               .config("spark.ui.enabled", "false")
               .config("spark.ui.showConsoleProgress", "false")
               .config("spark.sql.shuffle.partitions", "4")
               .config("spark.sql.execution.arrow.pyspark.enabled", "true")
               .getOrCreate())
    session.sparkContext.setLogLevel("ERROR")
    yield session
    session.stop()


@pytest.fixture(scope="module")
def frame(spark):
    import pandas as pd

    days, items, hashes = zip(*ROWS)
    table = pd.DataFrame({"day": days, "item": items, "hash": [signed(h or 0) for h in hashes],
                          "parity": [(h or 0) % 2 for h in hashes]})
    return spark.createDataFrame(table, "day string, item string, hash long, parity int").repartition(5).cache()


@pytest.mark.parametrize("kind", EXACT)
def test_build_equals_one_machine(frame, kind):
    built = vspark.build(frame, "item", EXACT[kind])
    assert built.to_bytes() == built_locally(EXACT[kind], ITEMS).to_bytes()


def test_build_from_signed_long_hashes(frame):
    built = vspark.build(frame.where("item is not null"), "hash", EXACT["HyperLogLog"], hashes=True)
    hashes = [h for _, _, h in ROWS if h is not None]
    assert built.to_bytes() == built_locally(EXACT["HyperLogLog"], hashes, hashes=True).to_bytes()


def test_topk_finds_the_heavy_hitters(frame):
    assert_heavy_hitters_found(vspark.build(frame, "item", TOPK), built_locally(TOPK, ITEMS))


@pytest.mark.parametrize("by, key_of", [
    ("day", lambda row: row[0]),
    (["day", "parity"], lambda row: (row[0], (row[2] or 0) % 2)),
])
def test_build_by_equals_one_machine_per_group(frame, by, key_of):
    built = vspark.build_by(frame, by, "item", EXACT["CountMinSketch"])
    groups = {}
    for row in ROWS:
        groups.setdefault(key_of(row), []).append(row[1])
    assert built.keys() == groups.keys()
    for key, items in groups.items():
        assert built[key].to_bytes() == built_locally(EXACT["CountMinSketch"], items).to_bytes()


@pytest.mark.parametrize("by, key_of", MISSING_KEY_GROUPINGS)
def test_null_group_keys_come_back_as_none(spark, by, key_of):
    rows = rows_with_missing_keys()
    frame = spark.createDataFrame(rows, "text string, number double, item string").repartition(3)
    built = vspark.build_by(frame, by, "item", EXACT["HyperLogLog"])
    assert {key: sketch.to_bytes() for key, sketch in built.items()} == grouped_locally(
        EXACT["HyperLogLog"], rows, key_of)


def test_nan_group_keys_are_one_group(spark):
    # Spark groups NaN with NaN; in Python a NaN equals nothing, not even itself.
    rows = [(math.nan, f"item-{i}") for i in range(40)] + [(1.0, "item-x")]
    built = vspark.build_by(spark.createDataFrame(rows, "number double, item string").repartition(4), "number",
                            "item", EXACT["HyperLogLog"])
    (nan_key,) = [key for key in built if math.isnan(key)]
    assert built.keys() - {nan_key} == {1.0}
    assert built[nan_key].to_bytes() == built_locally(EXACT["HyperLogLog"], [item for _, item in rows[:-1]]).to_bytes()


def test_empty_frame_gives_an_empty_sketch(frame):
    empty = frame.where("false")
    assert vspark.build(empty, "item", EXACT["HyperLogLog"]).to_bytes() == EXACT["HyperLogLog"]().to_bytes()
    assert vspark.build_by(empty, "day", "item", EXACT["HyperLogLog"]) == {}


@pytest.mark.parametrize("kind", UNMERGEABLE)
def test_unmergeable_classes_are_refused(frame, kind):
    with pytest.raises(TypeError, match=f"{kind} cannot be merged"):
        vspark.build(frame, "item", UNMERGEABLE[kind])
    with pytest.raises(TypeError, match=f"{kind} cannot be merged"):
        vspark.build_by(frame, "day", "item", UNMERGEABLE[kind])


@pytest.mark.parametrize("build, local", [
    (lambda f: vspark.build(f, "item", FAILS_IN_WORKERS), lambda: _vorp.HyperLogLog(precision=99)),
    (lambda f: vspark.build_by(f, "day", "hash", TOPK), lambda: _vorp.TopK(k=1).update([1])),
    (lambda f: vspark.build(f, "item", EXACT["HyperLogLog"], hashes=True),
     lambda: _vorp.HyperLogLog().update_hashes(["item-1"])),
    (lambda f: vspark.build(f.sparkSession.range(0, 400, numPartitions=2).selectExpr("'x' as item"), "item",
                            _vorp.CountingBloomFilter),
     counting_overflow),
    (lambda f: vspark.build_by(f.sparkSession.range(0, 400, numPartitions=2).selectExpr("1 as g", "'x' as item"),
                               "g", "item", _vorp.CountingBloomFilter),
     counting_overflow),
], ids=["factory fails in workers", "TopK over integers", "text as hashes", "counter overflow in merge",
        "counter overflow in group merge"])
def test_partition_failures_reach_the_caller_unchanged(frame, build, local):
    expected = error_of(local)
    with pytest.raises(type(expected)) as raised:
        build(frame)
    assert str(raised.value) == str(expected)


def test_near_duplicates_equal_one_machine(spark):
    from near_duplicate_data import NUM_HASHES, THRESHOLD, documents, pairs_on_one_machine

    rows = documents()
    frame = spark.createDataFrame([(f"d{key}", shingles) for key, shingles in rows],
                                  "doc string, shingles array<string>").repartition(5)
    found = vspark.near_duplicates(frame, "doc", "shingles", THRESHOLD, NUM_HASHES).collect()
    assert all(row.key_a < row.key_b for row in found)
    expected = pairs_on_one_machine([(f"d{key}", shingles) for key, shingles in rows])
    assert len(expected) > 20
    assert {frozenset((row.key_a, row.key_b)): row.jaccard for row in found} == expected
