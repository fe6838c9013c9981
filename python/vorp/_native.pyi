"""Native parts of the vorp package beyond the classes of _vorp."""

from _vorp import MinHash

def _empty_like(other: MinHash, *, seed: int | None = None) -> MinHash: ...
