"""MinHash signatures of many documents at once, as one NumPy array."""
from __future__ import annotations

import operator
from collections.abc import Iterable, Sequence
from typing import TYPE_CHECKING

from _vorp import MinHash
from vorp import _native
from vorp._local_build import usable_cores

if TYPE_CHECKING:
    import numpy as np
    import numpy.typing as npt
    from typing_extensions import Buffer


def minhash_signatures(documents: Iterable[Iterable[object]], num_hashes: int = 128, seed: int = 0, *,
                       threads: int | None = None) -> npt.NDArray[np.uint64]:
    """The MinHash signature of every document, one row each.

    Row i is bit for bit ``MinHash(num_hashes, seed)`` after
    ``update(documents[i])``; a document without items gives a row of empty
    slots (2**64 - 1). Each document is a batch of items, read by the same
    rules as ``MinHash.update``. All documents are converted first, so a
    conversion error is raised (with a note naming the document) before any
    hashing; then ``threads`` threads (by default one per core this process
    may use) hash them with the GIL released.
    """
    try:
        import numpy as np
    except ImportError as error:
        raise ImportError("minhash_signatures returns a NumPy array: install numpy to use it") from error

    if threads is None:
        threads = usable_cores()
    documents = _list_column_documents(documents)
    rows = _native.minhash_signature_rows(documents, num_hashes, seed, threads=threads)
    return np.frombuffer(rows, dtype=np.uint64).reshape(-1, operator.index(num_hashes))


def _list_column_documents(documents: Iterable[Iterable[object]]) -> Iterable[Iterable[object]]:
    """An Arrow list column (pyarrow, Polars, Arrow-backed pandas) as one
    slice of its values per document, each read from its buffers like any
    column of items; anything else unchanged. A null document raises
    ValueError."""
    if isinstance(documents, (list, tuple)) or not (
            hasattr(documents, "__arrow_c_stream__") or hasattr(documents, "__arrow_c_array__")):
        return documents
    import pyarrow as pa  # type: ignore[import-untyped, unused-ignore]

    column = pa.chunked_array(documents) if hasattr(documents, "__arrow_c_stream__") \
        else pa.chunked_array([pa.array(documents)])
    if not (pa.types.is_list(column.type) or pa.types.is_large_list(column.type)):
        return documents  # refused by the native reader, with its own message
    if column.null_count:
        first = next(i for i, valid in enumerate(column.is_valid().to_pylist()) if not valid)
        raise ValueError(f"document {first} is null: fill or drop the nulls first")
    slices: list[Iterable[object]] = []
    for chunk in column.chunks:
        values = chunk.values
        offsets = chunk.offsets.to_pylist()
        slices.extend(values.slice(start, end - start) for start, end in zip(offsets, offsets[1:]))
    return slices


def minhash_from_signature(row: Sequence[int] | Buffer, seed: int = 0) -> MinHash:
    """The MinHash with these slots and seed, as a row of
    ``minhash_signatures`` came from: equal to it, and usable wherever a
    MinHash is."""
    return _native.minhash_from_signature(row, seed)
