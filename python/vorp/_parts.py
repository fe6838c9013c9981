"""Building one sketch from many parts, independent of the engine that runs them.

Every engine does the same three things: make an empty sketch per partition
(or per group within a partition) and feed it the partition's column, ship it
as ``to_bytes()``, and merge the bytes pairwise or in small fans until one
sketch is left. Instances themselves never travel, only their bytes.
"""

import pickle
import traceback
from collections.abc import Callable, Iterable
from typing import Any, TypeAlias, TypeVar, cast

import vorp
from vorp import BloomFilter, CountingBloomFilter, CountMinSketch, HyperLogLog, MinHash, TopK

# The sketches whose merge gives the sketch of the union of their inputs:
# every public class fed by update that has a merge, so a class that gains
# one scales out with the engines without being listed here.
_SKETCHES = tuple(name for name in vorp.__all__
                  if isinstance(getattr(vorp, name), type) and hasattr(getattr(vorp, name), "update"))
MERGEABLE = tuple(name for name in _SKETCHES if hasattr(getattr(vorp, name), "merge"))
_UNMERGEABLE = tuple(name for name in _SKETCHES if name not in MERGEABLE)

Mergeable: TypeAlias = BloomFilter | CountingBloomFilter | HyperLogLog | CountMinSketch | MinHash | TopK
# What a factory makes and a build returns.
Sketch = TypeVar("Sketch", bound=Mergeable)
_TakesHashes: TypeAlias = BloomFilter | CountingBloomFilter | HyperLogLog | CountMinSketch | MinHash
# A chunk of one column as an engine hands it over: an Arrow array, a pandas
# Series, a NumPy array or a list. The engines' column types are not ours to name.
Column: TypeAlias = Any


def checked_kind(factory: Callable[[], Mergeable], hashes: bool) -> str:
    """Makes one sketch on the caller's side and returns its class name.

    A factory that can never work is refused here, before any job starts."""
    if not callable(factory):
        raise TypeError(f"factory must be a callable that returns a new sketch, not {type(factory).__name__}")
    sketch = factory()
    kind = type(sketch).__name__
    if kind in _UNMERGEABLE:
        raise TypeError(f"{kind} cannot be merged, so it cannot be built in parts; "
                        f"use one of {', '.join(MERGEABLE)}")
    if kind not in MERGEABLE or type(sketch) is not getattr(vorp, kind):
        raise TypeError(f"factory must return one of {', '.join(MERGEABLE)}, not {kind}")
    if hashes and not hasattr(sketch, "update_hashes"):
        raise TypeError(f"{kind} takes no caller hashes; build it from items (hashes=False)")
    return kind


def _items(column: Column) -> Column:
    """The values of a column as the batch call takes them. An Arrow column
    goes as it is: the call reads it in place, or iterates its to_pylist()
    values, by its type (one rule, in the native code)."""
    if hasattr(column, "to_pylist"):  # an Arrow array
        return column
    if hasattr(column, "tolist"):  # a pandas Series or a NumPy array
        return column.tolist()
    return column  # a Bag partition: already a Python sequence


def _hashes(column: Column) -> Column:
    """A column of 64-bit hashes as a NumPy array update_hashes reads in place.

    Engines without an unsigned 64-bit type keep hashes as signed longs, so
    int64 columns are taken by their bit pattern. Any other column goes to
    the batch call as it is, which accepts or refuses it as on one machine."""
    import numpy

    if hasattr(column, "to_pylist"):  # an Arrow array
        column = column.to_numpy(zero_copy_only=False)
    elif hasattr(column, "to_numpy"):  # a pandas Series
        column = column.to_numpy()
    if isinstance(column, numpy.ndarray) and column.dtype == numpy.int64:
        return column.view(numpy.uint64)
    return column


def _without_missing(column: Column) -> Column:
    """Drops nulls (None/NaN/NA) from an Arrow or pandas column, as SQL aggregates do."""
    if hasattr(column, "drop_null"):
        return column.drop_null()
    if hasattr(column, "dropna"):
        return column.dropna()
    return column


def feed(sketch: Mergeable, column: Column, hashes: bool) -> None:
    """Feeds one column chunk to sketch with its batch call."""
    column = _without_missing(column)
    if hashes:  # checked_kind has refused a class without update_hashes
        cast(_TakesHashes, sketch).update_hashes(_hashes(column))
    else:
        sketch.update(_items(column))


def sketch_bytes(factory: Callable[[], Mergeable], columns: Iterable[Column], hashes: bool) -> bytes:
    """Bytes of one new sketch fed every chunk of columns."""
    sketch = factory()
    for column in columns:
        feed(sketch, column, hashes)
    return sketch.to_bytes()


def loaded(kind: str, data: bytes) -> Any:
    """The sketch of class kind read from data (typed by the caller, who
    knows the class from its factory)."""
    return getattr(vorp, kind).from_bytes(data)


def merge_bytes(kind: str, parts: Iterable[bytes]) -> bytes:
    """Bytes of the merge of the sketches of kind serialized in parts, in order."""
    parts = iter(parts)
    merged: Mergeable = loaded(kind, next(parts))
    for part in parts:
        merged.merge(loaded(kind, part))
    return merged.to_bytes()


def merge_groups(kind: str, tables: Iterable[dict[Any, bytes]]) -> dict[Any, bytes]:
    """Merges dicts from group key to sketch bytes into one such dict."""
    collected: dict[Any, list[bytes]] = {}
    for table in tables:
        for key, data in table.items():
            collected.setdefault(key, []).append(data)
    return {key: parts[0] if len(parts) == 1 else merge_bytes(kind, parts) for key, parts in collected.items()}


def load_groups(kind: str, table: dict[Any, bytes]) -> dict[Any, Any]:
    """Turns a dict from group key to sketch bytes into one to instances."""
    return {key: loaded(kind, data) for key, data in table.items()}


Result = TypeVar("Result")


def captured(function: Callable[..., Result], *args: Any) -> tuple[Result, None] | tuple[None, bytes]:
    """Calls function; returns (result, None), or (None, packed error) if it raised."""
    try:
        return function(*args), None
    except Exception as error:  # noqa: BLE001 - carried to the caller and raised there
        return None, pack_error(error)


def pack_error(error: BaseException) -> bytes:
    """Pickles an exception raised in a partition, its traceback kept as a note,
    so the caller can raise it with its own type and message."""
    remote = "".join(traceback.format_exception(error)).rstrip()
    try:
        error.add_note(f"Raised while building a partition's sketch:\n{remote}")
        return pickle.dumps(error)
    except Exception:  # noqa: BLE001 - an exception that does not pickle
        return pickle.dumps(RuntimeError(f"{type(error).__name__}: {error}\n{remote}"))


def unpack_error(data: bytes) -> BaseException:
    error: BaseException = pickle.loads(data)
    return error
