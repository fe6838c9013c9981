"""vorp.build: one sketch built on this machine's cores.

The data is cut into one slice per thread without copying (Arrow columns
and NumPy arrays are sliced in place; a list slice copies its references
only). Each thread feeds its slice to a sketch of its own with the batch
call, which converts the slice and then runs with the GIL released, and
the sketches are merged in slice order. Lists gain little: their
conversion to native items holds the GIL.
"""

from __future__ import annotations

import os
from collections.abc import Callable
from concurrent.futures import ThreadPoolExecutor
from typing import TYPE_CHECKING, Any, cast

if TYPE_CHECKING:
    from vorp._parts import Sketch


def build(data: Any, factory: Callable[[], Sketch], *, hashes: bool = False, threads: int | None = None) -> Sketch:
    """Builds one sketch from every item of data on `threads` threads.

    data is what the class's update (update_hashes when hashes is true)
    takes: an Arrow column, a NumPy array, a list or tuple, or any other
    iterable (fed on one thread). factory is a zero-argument callable
    returning a new, empty sketch of a class that merges. The result's
    to_bytes() equals that of one sketch fed all of data in one call. An
    error in any slice is raised with its own type and message, and no
    sketch is returned. threads defaults to the cores this process may use."""
    from vorp import _parts  # noqa: PLC0415 - it reads the package's classes, so after they are in place

    _parts.checked_kind(factory, hashes)
    count = usable_cores() if threads is None else _checked_threads(threads)
    slices = _slices(data, count)
    if len(slices) == 1:
        return _fed(factory, slices[0], hashes)
    with ThreadPoolExecutor(max_workers=len(slices)) as pool:
        futures = [pool.submit(_fed, factory, part, hashes) for part in slices]
    sketches = [future.result() for future in futures]  # the first slice's error, if any, raises here
    merged = sketches[0]
    for sketch in sketches[1:]:
        merged.merge(sketch)  # type: ignore[arg-type]  # every sketch comes from the same factory
    return merged


def usable_cores() -> int:
    """The number of cores this process may run on."""
    process_cpu_count = getattr(os, "process_cpu_count", None)  # Python 3.13
    if process_cpu_count is not None:
        return cast(int, process_cpu_count() or 1)
    if hasattr(os, "sched_getaffinity"):
        return len(os.sched_getaffinity(0))
    return os.cpu_count() or 1


def _checked_threads(threads: int) -> int:
    if isinstance(threads, bool) or not isinstance(threads, int):
        raise TypeError(f"threads must be an int or None, not {type(threads).__name__}")
    if threads < 1:
        raise ValueError(f"threads must be at least 1, not {threads}")
    return threads


def _slices(data: Any, count: int) -> list[Any]:
    """data cut into at most count slices of nearly equal length, in order,
    without copying its items; one slice when it cannot be cut."""
    size = _length(data)
    if size is None or count == 1 or size < 2:
        return [data]
    count = min(count, size)
    bounds = [size * i // count for i in range(count + 1)]
    return [_slice(data, start, stop) for start, stop in zip(bounds, bounds[1:])]


def _length(data: Any) -> int | None:
    """The number of items of data when it can be sliced, else None."""
    if isinstance(data, (list, tuple)) or hasattr(data, "slice") or _is_numpy_vector(data):
        return len(data)
    return None


def _is_numpy_vector(data: Any) -> bool:
    return type(data).__module__ == "numpy" and type(data).__name__ == "ndarray" and data.ndim == 1


def _slice(data: Any, start: int, stop: int) -> Any:
    if hasattr(data, "slice"):  # pyarrow arrays, chunked arrays and tables, Polars series
        return data.slice(start, stop - start)
    return data[start:stop]  # NumPy views, list and tuple slices


def _fed(factory: Callable[[], Sketch], part: Any, hashes: bool) -> Sketch:
    sketch = factory()
    if hashes:
        sketch.update_hashes(part)  # type: ignore[union-attr]  # checked_kind refused a TopK
    else:
        sketch.update(part)
    return sketch
