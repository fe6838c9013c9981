"""Build vorp sketches from PySpark DataFrames.

The executors feed each partition's Arrow batches to a new sketch
(``mapInArrow``) and hand back only its ``to_bytes()``; the bytes are merged
in a tree (``treeAggregate``) or per group key (``reduceByKey``). A failure
in a partition travels back as data and is raised on the caller's side with
its own type and message.
"""

import math
from collections.abc import Callable, Iterator, Sequence
from functools import partial
from typing import Any, cast, overload

try:
    import pyarrow  # type: ignore[import-untyped]
    from pyspark.sql import DataFrame
    from pyspark.sql import functions as F
    from pyspark.sql.pandas.types import to_arrow_type
    from pyspark.sql.types import BinaryType, StructField, StructType
except ImportError:  # the original error stays attached as the context
    raise ImportError(
        "vorp.spark needs PySpark with Arrow support and a Java runtime: pip install 'vorp-sketch[spark]' "
        "(or: pip install pyspark pyarrow pandas), and Java 17 (e.g. apt-get install openjdk-17-jre-headless)"
    )

from . import _near_duplicates, _parts
from ._parts import Sketch

__all__ = ["build", "build_by", "near_duplicates"]

_SKETCH = "vorp_sketch"
_ERROR = "vorp_error"
_RESULT_FIELDS = [StructField(_SKETCH, BinaryType()), StructField(_ERROR, BinaryType())]
_RESULT_SCHEMA = pyarrow.schema([(_SKETCH, pyarrow.binary()), (_ERROR, pyarrow.binary())])


# (sketch bytes, packed error) of a partition or a merge; either may be absent.
_Result = tuple[bytes | None, bytes | None]


def build(df: DataFrame, column: str, factory: Callable[[], Sketch], *, hashes: bool = False) -> Sketch:
    """Builds one sketch from every value of df's column and returns it.

    factory is a zero-argument callable returning a new, empty sketch of a
    class that merges. Each partition is fed with update (update_hashes when
    hashes is true; a long column is read by its bit pattern); nulls are
    skipped."""
    kind = _parts.checked_kind(factory, hashes)
    _check_frame(df)
    sketches = df.select(F.col(column).alias("value")).mapInArrow(
        partial(_sketch_partition, factory, hashes), StructType(_RESULT_FIELDS))
    merge = partial(_merge_results, kind)
    start: _Result = (None, None)
    merged, error = sketches.rdd.map(tuple).treeAggregate(start, merge, merge)
    if error is not None:
        raise _parts.unpack_error(error)
    if merged is None:
        return factory()
    built: Sketch = _parts.loaded(kind, merged)
    return built


@overload
def build_by(df: DataFrame, by: str, column: str, factory: Callable[[], Sketch], *,
             hashes: bool = False) -> dict[Any, Sketch]: ...


@overload
def build_by(df: DataFrame, by: Sequence[str], column: str, factory: Callable[[], Sketch], *,
             hashes: bool = False) -> dict[tuple[Any, ...], Sketch]: ...


def build_by(df: DataFrame, by: str | Sequence[str], column: str, factory: Callable[[], Sketch], *,
             hashes: bool = False) -> dict[Any, Sketch]:
    """Builds one sketch per group of df; returns a dict from each key of the
    column by (a tuple of keys when by is a list) to the sketch of column's
    values in that group.

    Raw rows are not shuffled: every partition makes one sketch per group it
    holds, and only those sketches are brought together per group. A null
    key comes back as None."""
    kind = _parts.checked_kind(factory, hashes)
    _check_frame(df)
    keys = [by] if isinstance(by, str) else list(by)
    key_names = [f"key{i}" for i in range(len(keys))]
    selected = df.select(*(F.col(key).alias(name) for key, name in zip(keys, key_names)),
                         F.col(column).alias("value"))
    key_fields = [StructField(name, selected.schema[name].dataType, nullable=True) for name in key_names]
    key_types = [to_arrow_type(field.dataType) for field in key_fields]
    sketches = selected.mapInArrow(partial(_group_partition, factory, key_names, key_types, hashes),
                                   StructType(key_fields + _RESULT_FIELDS))
    merged = (sketches.rdd.map(partial(_keyed, len(keys), isinstance(by, str)))
              .reduceByKey(partial(_merge_results, kind)).collect())
    for _, (_, error) in merged:
        if error is not None:
            raise _parts.unpack_error(error)
    return _parts.load_groups(kind, {_unshuffled(key): data for key, (data, _) in merged if data is not None})


def near_duplicates(df: DataFrame, key_column: str, documents_column: str, threshold: float, num_hashes: int = 128,
                    *, weights: tuple[float, float] = (0.5, 0.5), bands: int | None = None, rows: int | None = None,
                    seed: int = 0, min_jaccard: float | None = None) -> DataFrame:
    """The pairs of similar documents of a PySpark DataFrame, as a DataFrame
    of key_a, key_b (key_a < key_b) and jaccard, the estimated similarity of
    the two.

    documents_column is an array column (one array of items per row: shingles,
    say), key_column a unique key; rows missing either are left out. The pairs
    are those MinHashLSH(threshold, num_hashes, weights=..., bands=...,
    rows=..., seed=...).candidate_pairs(min_jaccard) gives on one machine
    (min_jaccard is threshold unless given; 0 keeps every candidate).
    Signatures are made on the executors and the pairs found by joins on
    band hashes (see vorp._near_duplicates)."""
    pairs = _near_duplicates.on_spark(df, key_column, documents_column, threshold, num_hashes, weights, bands,
                                      rows, seed, min_jaccard)
    return cast(DataFrame, pairs)


def _check_frame(df: object) -> None:
    if not isinstance(df, DataFrame):
        raise TypeError(f"expected a PySpark DataFrame, not {type(df).__name__}")


def _sketch_partition(factory: Callable[[], _parts.Mergeable], hashes: bool,
                      batches: Iterator[Any]) -> Iterator[Any]:
    """Runs on an executor: one row with the sketch of the whole partition."""
    sketch, error = _parts.captured(_parts.sketch_bytes, factory, (batch.column(0) for batch in batches), hashes)
    yield pyarrow.RecordBatch.from_pydict({_SKETCH: [sketch], _ERROR: [error]}, schema=_RESULT_SCHEMA)


def _group_partition(factory: Callable[[], _parts.Mergeable], key_names: list[str], key_types: list[Any],
                     hashes: bool, batches: Iterator[Any]) -> Iterator[Any]:
    """Runs on an executor: one row per group key of the partition with its
    sketch, or a single row carrying the error if the partition failed."""
    groups: dict[tuple[Any, ...], _parts.Mergeable] = {}

    def feed_groups() -> dict[tuple[Any, ...], bytes]:
        for batch in batches:
            grouped = pyarrow.Table.from_batches([batch]).group_by(key_names, use_threads=False).aggregate(
                [("value", "list")])
            key_rows = zip(*(grouped.column(name).to_pylist() for name in key_names))
            for key, values in zip(key_rows, grouped.column("value_list")):
                if key not in groups:
                    groups[key] = factory()
                _parts.feed(groups[key], values.values, hashes)
        return {key: sketch.to_bytes() for key, sketch in groups.items()}

    sketches, error = _parts.captured(feed_groups)
    if sketches is None:
        rows = [(None,) * len(key_names) + (None, error)]
    else:
        rows = [key + (data, None) for key, data in sketches.items()]
    if not rows:
        return
    columns = list(zip(*rows))
    arrays = [pyarrow.array(values, type=kind) for values, kind in zip(columns, key_types)]
    arrays += [pyarrow.array(columns[-2], pyarrow.binary()), pyarrow.array(columns[-1], pyarrow.binary())]
    yield pyarrow.RecordBatch.from_arrays(arrays, names=key_names + [_SKETCH, _ERROR])


def _keyed(key_count: int, scalar_key: bool, row: tuple[Any, ...]) -> tuple[Any, _Result]:
    """(group key, (sketch, error)) of a row of _group_partition's output."""
    key = tuple(_NAN if isinstance(part, float) and math.isnan(part) else part for part in row[:key_count])
    return (key[0] if scalar_key else key), (row[key_count], row[key_count + 1])


class _NaNKey:
    """A NaN group key while keys are brought together: a NaN equals nothing,
    not even another NaN, so each partition's would stay a group of its own."""

    def __eq__(self, other: object) -> bool:
        return isinstance(other, _NaNKey)

    def __hash__(self) -> int:
        return 0x7FF8


_NAN = _NaNKey()


def _unshuffled(key: Any) -> Any:
    """A group key as _keyed took it, with NaN in place of _NaNKey."""
    if isinstance(key, tuple):
        return tuple(_unshuffled(part) for part in key)
    return math.nan if isinstance(key, _NaNKey) else key


def _merge_results(kind: str, left: _Result, right: _Result) -> _Result:
    """Merges two (sketch bytes, packed error) results; the first error wins
    and an absent sketch (None) is the empty one."""
    for result in (left, right):
        if result[1] is not None:
            return result
    if left[0] is None:
        return right
    if right[0] is None:
        return left
    return _parts.captured(_parts.merge_bytes, kind, [left[0], right[0]])
