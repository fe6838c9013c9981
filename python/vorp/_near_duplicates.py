"""Near-duplicate pairs on an engine: the parts every engine runs the same.

How the pairs are found: a join on band hashes. Each partition turns its
documents into MinHash signatures and each signature into one small row per
band, (band, band hash, key). The engine's own shuffle brings equal
(band, hash) rows together (a self-join), which gives the candidate pairs;
a second join brings the two signatures of each distinct pair together to
estimate its similarity and drop the candidates below ``min_jaccard``. Work
and memory stay spread over the workers at every step, what moves is a few
dozen bytes per band and document plus one signature per document, and only
the pairs reach the caller.

The other way, an index per partition and the indexes merged, gathers every
signature into one process (a kilobyte per document at 128 hashes) and finds
the pairs there on one core: it stops at one machine's memory, and the
merge is the whole job's critical path.

The band hash is a chain of SplitMix64 steps over the band's slots, in
NumPy: two bands of different slots share a hash with probability 2**-64
per pair, and such a pair is a candidate only if its estimated similarity
also reaches ``min_jaccard``, so the pairs equal those of
``MinHashLSH.candidate_pairs(min_jaccard)`` on one machine.
"""

from collections.abc import Iterable, Iterator, Sequence
from typing import Any, TypeAlias

import numpy as np

import vorp

# A NumPy array of uint64 (or of the int64 and float64 made from them).
Array: TypeAlias = Any

KEY, SIGNATURE, BAND, HASH = "key", "signature", "band", "hash"
KEY_A, KEY_B, JACCARD = "key_a", "key_b", "jaccard"
SIGNATURE_A, SIGNATURE_B = "signature_a", "signature_b"

_GAMMA = 0x9E3779B97F4A7C15
_MASK = (1 << 64) - 1


def banding(threshold: float, num_hashes: int, weights: tuple[float, float], bands: int | None, rows: int | None,
            seed: int) -> tuple[int, int]:
    """(bands, rows) as MinHashLSH chooses them, which also checks every
    parameter on the caller's side before any job starts."""
    index = vorp.MinHashLSH(threshold, num_hashes, weights=weights, bands=bands, rows=rows, seed=seed)
    return index.bands, index.rows


def checked_min_jaccard(threshold: float, min_jaccard: float | None) -> float:
    value = threshold if min_jaccard is None else float(min_jaccard)
    if not 0.0 <= value <= 1.0:
        raise ValueError("min_jaccard must be between 0 and 1")
    return value


def signatures(documents: Iterable[Iterable[object]], num_hashes: int, seed: int) -> Array:
    """One row of num_hashes uint64 per document (an iterable of items, as
    MinHash.update takes them), on the calling thread: the engine already
    runs a partition per core."""
    documents = list(documents)
    for document in documents:
        if isinstance(document, (str, bytes)):
            raise TypeError(f"a document is an iterable of items (its shingles, say), not {type(document).__name__}; "
                            "a column of lists may have been turned into text (Dask's dataframe.convert-string: "
                            "keep the lists in an Arrow list column)")
    return vorp.minhash_signatures(documents, num_hashes, seed, threads=1)


def _mix(z: Array) -> Array:
    """SplitMix64 steps on a uint64 array (wrapping arithmetic)."""
    z = z + np.uint64(_GAMMA)
    z = (z ^ (z >> np.uint64(30))) * np.uint64(0xBF58476D1CE4E5B9)
    z = (z ^ (z >> np.uint64(27))) * np.uint64(0x94D049BB133111EB)
    return z ^ (z >> np.uint64(31))


def band_hashes(rows_of_signatures: Array, bands: int, rows: int, seed: int) -> Array:
    """(n, bands) uint64: the hash of each band of each signature row."""
    n = len(rows_of_signatures)
    out = np.empty((n, bands), dtype=np.uint64)
    with np.errstate(over="ignore"):
        for band in range(bands):
            h = np.full(n, (seed + band * _GAMMA) & _MASK, dtype=np.uint64)
            for slot in range(band * rows, (band + 1) * rows):
                h = _mix(h ^ rows_of_signatures[:, slot])
            out[:, band] = h
    return out


def as_signed(hashes: Array) -> Array:
    """uint64 hashes by their bit pattern in int64, for engines without uint64."""
    return hashes.view(np.int64)


def to_bytes(rows_of_signatures: Array) -> list[bytes]:
    """Each signature row as little-endian bytes."""
    data = rows_of_signatures.astype("<u8", copy=False)
    return [row.tobytes() for row in data]


def from_bytes(values: Sequence[bytes], num_hashes: int) -> Array:
    """Signature rows back from their bytes."""
    if len(values) == 0:
        return np.empty((0, num_hashes), dtype=np.uint64)
    return np.frombuffer(b"".join(values), dtype="<u8").reshape(len(values), num_hashes).astype(np.uint64)


def jaccard(first: Array, second: Array, num_hashes: int) -> Array:
    """The fraction of equal slots of each pair of signature rows, computed
    as MinHash.jaccard computes it."""
    return np.count_nonzero(first == second, axis=1) / num_hashes


# ---- Dask ---------------------------------------------------------------------

def on_dask(frame: Any, key_column: str, documents_column: str, threshold: float, num_hashes: int,
            weights: tuple[float, float], bands: int | None, rows: int | None, seed: int,
            min_jaccard: float | None) -> Any:
    import dask.dataframe as dd
    import pandas as pd  # type: ignore[import-untyped, unused-ignore]

    if not isinstance(frame, dd.DataFrame):
        raise TypeError(f"near_duplicates takes a Dask DataFrame, not {type(frame).__name__}")
    bands, rows = banding(threshold, num_hashes, weights, bands, rows, seed)
    min_jaccard = checked_min_jaccard(threshold, min_jaccard)
    no_keys = frame._meta[key_column].iloc[:0].reset_index(drop=True)
    table = frame[[key_column, documents_column]].map_partitions(
        _signature_partition, key_column, documents_column, num_hashes, seed,
        meta=pd.DataFrame({KEY: no_keys, SIGNATURE: pd.Series([], dtype=object)}))
    band_rows = table.map_partitions(
        _band_partition, bands, rows, seed, num_hashes,
        meta=pd.DataFrame({BAND: pd.Series([], dtype="int64"), HASH: pd.Series([], dtype="uint64"), KEY: no_keys}))
    matched = band_rows.merge(band_rows, on=[BAND, HASH], suffixes=("_a", "_b"))
    pairs = matched[matched[KEY_A] < matched[KEY_B]][[KEY_A, KEY_B]].drop_duplicates()
    joined = (pairs.merge(table.rename(columns={KEY: KEY_A, SIGNATURE: SIGNATURE_A}), on=KEY_A)
              .merge(table.rename(columns={KEY: KEY_B, SIGNATURE: SIGNATURE_B}), on=KEY_B))
    return joined.map_partitions(
        _scored_partition, num_hashes, min_jaccard,
        meta=pd.DataFrame({KEY_A: no_keys, KEY_B: no_keys, JACCARD: pd.Series([], dtype="float64")}))


def _signature_partition(part: Any, key_column: str, documents_column: str, num_hashes: int, seed: int) -> Any:
    import pandas as pd  # type: ignore[import-untyped, unused-ignore]

    part = part.dropna(subset=[key_column, documents_column])
    rows_of_signatures = signatures(part[documents_column].tolist(), num_hashes, seed)
    return pd.DataFrame({KEY: part[key_column].reset_index(drop=True), SIGNATURE: to_bytes(rows_of_signatures)})


def _band_partition(table: Any, bands: int, rows: int, seed: int, num_hashes: int) -> Any:
    import pandas as pd  # type: ignore[import-untyped, unused-ignore]

    hashes = band_hashes(from_bytes(table[SIGNATURE].tolist(), num_hashes), bands, rows, seed)
    return pd.DataFrame({BAND: np.tile(np.arange(bands, dtype=np.int64), len(table)), HASH: hashes.reshape(-1),
                         KEY: table[KEY].repeat(bands).reset_index(drop=True)})


def _scored_partition(joined: Any, num_hashes: int, min_jaccard: float) -> Any:
    import pandas as pd  # type: ignore[import-untyped, unused-ignore]

    similarity = jaccard(from_bytes(joined[SIGNATURE_A].tolist(), num_hashes),
                         from_bytes(joined[SIGNATURE_B].tolist(), num_hashes), num_hashes)
    keep = similarity >= min_jaccard
    return pd.DataFrame({KEY_A: joined[KEY_A][keep].reset_index(drop=True),
                         KEY_B: joined[KEY_B][keep].reset_index(drop=True), JACCARD: similarity[keep]})


# ---- Spark --------------------------------------------------------------------

def on_spark(df: Any, key_column: str, documents_column: str, threshold: float, num_hashes: int,
             weights: tuple[float, float], bands: int | None, rows: int | None, seed: int,
             min_jaccard: float | None) -> Any:
    from functools import partial

    from pyspark.sql import DataFrame
    from pyspark.sql import functions as F
    from pyspark.sql.types import BinaryType, DoubleType, IntegerType, LongType, StructField, StructType

    if not isinstance(df, DataFrame):
        raise TypeError(f"near_duplicates takes a PySpark DataFrame, not {type(df).__name__}")
    bands, rows = banding(threshold, num_hashes, weights, bands, rows, seed)
    min_jaccard = checked_min_jaccard(threshold, min_jaccard)
    key_type = df.schema[key_column].dataType
    documents = (df.select(F.col(key_column).alias(KEY), F.col(documents_column).alias("document"))
                 .where(F.col(KEY).isNotNull() & F.col("document").isNotNull()))
    # Read three times below (bands, then each side of the pairs): kept on
    # the executors once computed instead of hashed again each time.
    table = documents.mapInArrow(
        partial(_signature_batches, num_hashes, seed),
        StructType([StructField(KEY, key_type), StructField(SIGNATURE, BinaryType())])).localCheckpoint(eager=False)
    band_rows = table.mapInArrow(
        partial(_band_batches, bands, rows, seed, num_hashes),
        StructType([StructField(BAND, IntegerType()), StructField(HASH, LongType()), StructField(KEY, key_type)]))
    a, b = band_rows.alias("a"), band_rows.alias("b")
    pairs = (a.join(b, (F.col(f"a.{BAND}") == F.col(f"b.{BAND}")) & (F.col(f"a.{HASH}") == F.col(f"b.{HASH}")))
             .where(F.col(f"a.{KEY}") < F.col(f"b.{KEY}"))
             .select(F.col(f"a.{KEY}").alias(KEY_A), F.col(f"b.{KEY}").alias(KEY_B)).distinct())
    joined = (pairs.join(table.select(F.col(KEY).alias(KEY_A), F.col(SIGNATURE).alias(SIGNATURE_A)), KEY_A)
              .join(table.select(F.col(KEY).alias(KEY_B), F.col(SIGNATURE).alias(SIGNATURE_B)), KEY_B)
              .select(KEY_A, KEY_B, SIGNATURE_A, SIGNATURE_B))
    return joined.mapInArrow(
        partial(_scored_batches, num_hashes, min_jaccard),
        StructType([StructField(KEY_A, key_type), StructField(KEY_B, key_type), StructField(JACCARD, DoubleType())]))


def _signature_batches(num_hashes: int, seed: int, batches: Iterable[Any]) -> Iterator[Any]:
    import pyarrow as pa  # type: ignore[import-untyped, unused-ignore]

    for batch in batches:
        documents = batch.column(1)
        rows_of_signatures = signatures([documents[i].values for i in range(len(documents))], num_hashes, seed)
        yield pa.RecordBatch.from_arrays([batch.column(0), pa.array(to_bytes(rows_of_signatures), pa.binary())],
                                         names=[KEY, SIGNATURE])


def _band_batches(bands: int, rows: int, seed: int, num_hashes: int, batches: Iterable[Any]) -> Iterator[Any]:
    import pyarrow as pa  # type: ignore[import-untyped, unused-ignore]

    for batch in batches:
        n = batch.num_rows
        hashes = band_hashes(from_bytes(batch.column(1).to_pylist(), num_hashes), bands, rows, seed)
        keys = batch.column(0).take(pa.array(np.repeat(np.arange(n), bands)))
        yield pa.RecordBatch.from_arrays(
            [pa.array(np.tile(np.arange(bands, dtype=np.int32), n)), pa.array(as_signed(hashes.reshape(-1))), keys],
            names=[BAND, HASH, KEY])


def _scored_batches(num_hashes: int, min_jaccard: float, batches: Iterable[Any]) -> Iterator[Any]:
    import pyarrow as pa  # type: ignore[import-untyped, unused-ignore]

    for batch in batches:
        similarity = jaccard(from_bytes(batch.column(2).to_pylist(), num_hashes),
                             from_bytes(batch.column(3).to_pylist(), num_hashes), num_hashes)
        keep = pa.array(similarity >= min_jaccard)
        yield pa.RecordBatch.from_arrays(
            [batch.column(0).filter(keep), batch.column(1).filter(keep), pa.array(similarity).filter(keep)],
            names=[KEY_A, KEY_B, JACCARD])
