"""Sketches built on a Dask cluster with worker processes equal the sketch
built on one machine."""
import pytest

pytest.importorskip("dask.distributed")
pd = pytest.importorskip("pandas")

import _vorp  # noqa: E402
import dask.array as da  # noqa: E402
import dask.bag as db  # noqa: E402
import dask.dataframe as dd  # noqa: E402
from dask.distributed import Client, LocalCluster  # noqa: E402

from scale_data import (EXACT, FAILS_IN_WORKERS, MISSING_KEY_GROUPINGS, TOPK, UNMERGEABLE,  # noqa: E402
                        assert_heavy_hitters_found, built_locally, counting_overflow, error_of, grouped_locally, rows,
                        rows_with_missing_keys)
from vorp import dask as vdask  # noqa: E402

ROWS = rows()
ITEMS = [item for _, item, _ in ROWS]
HASHES = [h for _, _, h in ROWS if h is not None]


@pytest.fixture(scope="module", autouse=True)
def client():
    with LocalCluster(processes=True, n_workers=2, threads_per_worker=1, dashboard_address=None) as cluster:
        with Client(cluster) as connected:
            yield connected


@pytest.fixture(scope="module")
def frame():
    days, items, hashes = zip(*ROWS)
    table = pd.DataFrame({"day": days, "item": items, "hash": pd.array([h or 0 for h in hashes], dtype="uint64"),
                          "parity": [(h or 0) % 2 for h in hashes]})
    return dd.from_pandas(table, npartitions=11)


@pytest.mark.parametrize("kind", EXACT)
def test_build_equals_one_machine(frame, kind):
    built = vdask.build(frame["item"], EXACT[kind])
    assert built.to_bytes() == built_locally(EXACT[kind], ITEMS).to_bytes()


@pytest.mark.parametrize("collection", [
    lambda: db.from_sequence([item for item in ITEMS if item is not None], npartitions=5),
    lambda: da.from_array([item for item in ITEMS if item is not None], chunks=1000),
    lambda: dd.from_pandas(pd.DataFrame({"item": ITEMS}), npartitions=3),
], ids=["bag", "array", "one-column frame"])
def test_every_collection_kind(collection):
    built = vdask.build(collection(), EXACT["HyperLogLog"])
    assert built.to_bytes() == built_locally(EXACT["HyperLogLog"], ITEMS).to_bytes()


def test_build_from_hashes():
    hashes = dd.from_pandas(pd.Series(HASHES, dtype="uint64"), npartitions=4)
    built = vdask.build(hashes, EXACT["HyperLogLog"], hashes=True)
    assert built.to_bytes() == built_locally(EXACT["HyperLogLog"], HASHES, hashes=True).to_bytes()


def test_topk_finds_the_heavy_hitters(frame):
    assert_heavy_hitters_found(vdask.build(frame["item"], TOPK), built_locally(TOPK, ITEMS))


@pytest.mark.parametrize("by, key_of", [
    ("day", lambda row: row[0]),
    (["day", "parity"], lambda row: (row[0], row[2] % 2)),
])
def test_build_by_equals_one_machine_per_group(frame, by, key_of):
    built = vdask.build_by(frame, by, "item", EXACT["HyperLogLog"])
    groups = {}
    for row in ROWS:
        if row[1] is not None:
            groups.setdefault(key_of(row), []).append(row[1])
    assert built.keys() == groups.keys()
    for key, items in groups.items():
        assert built[key].to_bytes() == built_locally(EXACT["HyperLogLog"], items).to_bytes()


@pytest.mark.parametrize("by, key_of", MISSING_KEY_GROUPINGS)
def test_missing_group_keys_come_back_as_one_none_key(by, key_of):
    # pandas keeps a missing text as NaN or NA and a missing number as NaN;
    # neither equals itself, so each partition's would be a key of its own.
    rows = rows_with_missing_keys()
    frame = dd.from_pandas(pd.DataFrame(rows, columns=["text", "number", "item"]), npartitions=4)
    built = vdask.build_by(frame, by, "item", EXACT["HyperLogLog"])
    assert {key: sketch.to_bytes() for key, sketch in built.items()} == grouped_locally(
        EXACT["HyperLogLog"], rows, key_of)


@pytest.mark.parametrize("kind", UNMERGEABLE)
def test_unmergeable_classes_are_refused(frame, kind):
    with pytest.raises(TypeError, match=f"{kind} cannot be merged"):
        vdask.build(frame["item"], UNMERGEABLE[kind])
    with pytest.raises(TypeError, match=f"{kind} cannot be merged"):
        vdask.build_by(frame, "day", "item", UNMERGEABLE[kind])


@pytest.mark.parametrize("build, local", [
    (lambda f: vdask.build(f["item"], FAILS_IN_WORKERS), lambda: _vorp.HyperLogLog(precision=99)),
    (lambda f: vdask.build_by(f, "day", "hash", TOPK), lambda: _vorp.TopK(k=1).update([1])),
    (lambda f: vdask.build(f["item"], EXACT["HyperLogLog"], hashes=True),
     lambda: _vorp.HyperLogLog().update_hashes(["item-1"])),
    (lambda f: vdask.build(dd.from_pandas(pd.Series(["x"] * 400), npartitions=2), _vorp.CountingBloomFilter),
     counting_overflow),
], ids=["factory fails in workers", "TopK over integers", "text as hashes", "counter overflow in merge"])
def test_partition_failures_reach_the_caller_unchanged(frame, build, local):
    expected = error_of(local)
    with pytest.raises(type(expected)) as raised:
        build(frame)
    assert str(raised.value) == str(expected)


@pytest.mark.parametrize("min_jaccard", [None, 0.0])
def test_near_duplicates_equal_one_machine(min_jaccard):
    from near_duplicate_data import NUM_HASHES, THRESHOLD, documents, pairs_on_one_machine

    import pyarrow as pa

    rows = documents()
    shingles = pd.Series([s for _, s in rows], dtype=pd.ArrowDtype(pa.list_(pa.string())))
    frame = dd.from_pandas(pd.DataFrame({"doc": [key for key, _ in rows], "shingles": shingles}), npartitions=7)
    found = vdask.near_duplicates(frame, "doc", "shingles", THRESHOLD, NUM_HASHES,
                                  min_jaccard=min_jaccard).compute()
    assert list(found.columns) == ["key_a", "key_b", "jaccard"]
    assert (found["key_a"] < found["key_b"]).all()
    expected = pairs_on_one_machine(rows, THRESHOLD if min_jaccard is None else min_jaccard)
    assert len(expected) > 20
    assert {frozenset((a, b)): j for a, b, j in found.itertuples(index=False)} == expected


def test_near_duplicates_refuses_bad_input():
    # Dask turns a column of Python lists into text by default.
    frame = dd.from_pandas(pd.DataFrame({"doc": [1], "shingles": [["a"]]}), npartitions=1)
    with pytest.raises(ValueError, match="threshold must be between 0 and 1"):
        vdask.near_duplicates(frame, "doc", "shingles", 1.5)
    with pytest.raises(TypeError, match="takes a Dask DataFrame"):
        vdask.near_duplicates(pd.DataFrame(), "doc", "shingles", 0.5)
    with pytest.raises(TypeError, match="a document is an iterable of items"):
        vdask.near_duplicates(frame, "doc", "shingles", 0.5).compute()
