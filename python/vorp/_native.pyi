"""Native parts of the vorp package beyond the classes of _vorp."""

from collections.abc import Iterable, Sequence

from typing_extensions import Buffer

from _vorp import MinHash

def _empty_like(other: MinHash, *, seed: int | None = None) -> MinHash: ...
def minhash_signature_rows(
    documents: Iterable[Iterable[object]], num_hashes: int = 128, seed: int = 0, *, threads: int = 1
) -> bytearray: ...
def minhash_from_signature(hashes: Sequence[int] | Buffer, seed: int = 0) -> MinHash: ...
