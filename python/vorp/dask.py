"""Build vorp sketches from Dask collections.

Each partition is fed to a new sketch on the worker that holds it; only the
sketches' bytes travel, and they are merged in a tree of small fans. The
computation runs on the active scheduler (a ``dask.distributed`` client if
one is open).
"""

from collections.abc import Callable, Sequence
from functools import partial
from typing import Any, TypeAlias, cast, overload

try:
    import dask.array
    import dask.bag
    import dask.dataframe
    import pandas  # type: ignore[import-untyped, unused-ignore]
    from dask.base import compute
    from dask.delayed import Delayed, delayed
except ImportError:  # the original error stays attached as the context
    raise ImportError(
        "vorp.dask needs Dask with its DataFrame and Array parts: "
        "pip install 'vorp-sketch[dask]' (or: pip install 'dask[array,dataframe,distributed]')"
    )

from . import _near_duplicates, _parts
from ._parts import Sketch

__all__ = ["build", "build_by", "near_duplicates"]

# Sketches merged by one task of the tree.
_FAN_IN = 8

_Collection: TypeAlias = dask.dataframe.Series | dask.dataframe.DataFrame | dask.bag.Bag | dask.array.Array
# dask.compute as used here; Dask does not annotate it.
_compute: Callable[..., tuple[Any, ...]] = compute


def build(data: _Collection, factory: Callable[[], Sketch], *, hashes: bool = False) -> Sketch:
    """Builds one sketch from every value of data and returns it.

    data is a Dask Series, a one-column DataFrame, a Bag or a 1-d Array;
    factory a zero-argument callable returning a new, empty sketch of a class
    that merges. Each partition is fed with update (update_hashes when
    hashes is true); missing values of a DataFrame column are skipped."""
    kind = _parts.checked_kind(factory, hashes)
    partitions = _partitions(data)
    if not partitions:
        return factory()
    sketches = [delayed(_parts.sketch_bytes)(factory, [part], hashes) for part in partitions]
    (merged,) = _compute(_tree(sketches, partial(_parts.merge_bytes, kind)))
    built: Sketch = _parts.loaded(kind, merged)
    return built


@overload
def build_by(frame: dask.dataframe.DataFrame, by: str, column: str, factory: Callable[[], Sketch], *,
             hashes: bool = False) -> dict[Any, Sketch]: ...


@overload
def build_by(frame: dask.dataframe.DataFrame, by: Sequence[str], column: str, factory: Callable[[], Sketch], *,
             hashes: bool = False) -> dict[tuple[Any, ...], Sketch]: ...


def build_by(frame: dask.dataframe.DataFrame, by: str | Sequence[str], column: str, factory: Callable[[], Sketch], *,
             hashes: bool = False) -> dict[Any, Sketch]:
    """Builds one sketch per group of a Dask DataFrame; returns a dict from
    each key of the column(s) by to the sketch of column's values in that group.

    Raw rows do not move between workers: every partition makes one sketch
    per group it holds, and those are merged per group. A missing key (None,
    NaN, NA, NaT: pandas does not tell them apart) comes back as None."""
    kind = _parts.checked_kind(factory, hashes)
    if not isinstance(frame, dask.dataframe.DataFrame):
        raise TypeError(f"build_by takes a Dask DataFrame, not {type(frame).__name__}")
    keys = [by] if isinstance(by, str) else list(by)
    partitions = frame[list(dict.fromkeys(keys + [column]))].to_delayed()
    group_by = by if isinstance(by, str) else keys
    tables = [delayed(_group_partition)(part, group_by, column, factory, hashes) for part in partitions]
    if not tables:
        return {}
    (merged,) = _compute(_tree(tables, partial(_parts.merge_groups, kind)))
    return _parts.load_groups(kind, merged)


def near_duplicates(frame: dask.dataframe.DataFrame, key_column: str, documents_column: str, threshold: float,
                    num_hashes: int = 128, *, weights: tuple[float, float] = (0.5, 0.5), bands: int | None = None,
                    rows: int | None = None, seed: int = 0,
                    min_jaccard: float | None = None) -> dask.dataframe.DataFrame:
    """The pairs of similar documents of a Dask DataFrame, as a lazy Dask
    DataFrame of key_a, key_b (key_a < key_b) and jaccard, the estimated
    similarity of the two; call .compute() for the pandas frame.

    documents_column holds one iterable of items (shingles, say) per row,
    key_column a unique key; rows missing either are left out. The pairs are
    those MinHashLSH(threshold, num_hashes, weights=..., bands=..., rows=...,
    seed=...).candidate_pairs(min_jaccard) gives on one machine (min_jaccard
    is threshold unless given; 0 keeps every candidate). Signatures are made
    in the partitions and the pairs found by joins on band hashes (see
    vorp._near_duplicates)."""
    pairs = _near_duplicates.on_dask(frame, key_column, documents_column, threshold, num_hashes, weights, bands,
                                     rows, seed, min_jaccard)
    return cast(dask.dataframe.DataFrame, pairs)


def _partitions(data: _Collection) -> list[Delayed]:
    """The partitions of data as a list of Delayed pandas Series, lists or arrays."""
    if isinstance(data, dask.dataframe.DataFrame):
        if len(data.columns) != 1:
            raise ValueError(f"build takes a Series or a one-column DataFrame, not {len(data.columns)} columns; "
                             "select the column to sketch")
        data = data[data.columns[0]]
    if isinstance(data, (dask.dataframe.Series, dask.bag.Bag)):
        return list(data.to_delayed())  # type: ignore[no-untyped-call, unused-ignore]
    if isinstance(data, dask.array.Array):
        if data.ndim != 1:
            raise ValueError(f"build takes a 1-d Array, not {data.ndim}-d; flatten it first")
        return list(data.to_delayed().ravel())  # type: ignore[no-untyped-call, unused-ignore]
    raise TypeError(f"build takes a Dask Series, DataFrame, Bag or Array, not {type(data).__name__}")


def _tree(nodes: list[Delayed], merge: Callable[[list[Any]], Any]) -> Delayed:
    """Merges Delayed nodes in rounds of at most _FAN_IN until one is left."""
    while len(nodes) > 1:
        nodes = [delayed(merge)(nodes[i:i + _FAN_IN]) for i in range(0, len(nodes), _FAN_IN)]
    return nodes[0]


def _group_partition(frame: pandas.DataFrame, by: str | list[str], column: str, factory: Callable[[], Sketch],
                     hashes: bool) -> dict[Any, bytes]:
    """Sketch bytes per group of one pandas partition."""
    return {
        _plain_key(key): _parts.sketch_bytes(factory, [values], hashes)
        for key, values in frame.groupby(by, dropna=False, sort=False)[column]
    }


def _plain_key(key: Any) -> Any:
    """A group key as plain Python values: NumPy scalars become int, float,
    ..., and a missing value None, so that all missing keys are one key."""
    if isinstance(key, tuple):
        return tuple(_plain_key(part) for part in key)
    if pandas.isna(key):
        return None
    return key.item() if hasattr(key, "item") and type(key).__module__ == "numpy" else key
