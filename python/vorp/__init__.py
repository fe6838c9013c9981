"""Probabilistic data structures for Python with a native C++ core.

Membership: BloomFilter, CountingBloomFilter, ScalableBloomFilter and
CuckooFilter. Distinct counting: HyperLogLog. Similarity: MinHash.
Frequencies: CountMinSketch and TopK.

These are the classes of the native module ``_vorp`` themselves. Every
instance turns into bytes, JSON or a file and back, pickles, and copies with
``copy.copy``/``copy.deepcopy``.

Estimates with intervals that hold their confidence: ``cardinality(hll)``
and ``jaccard(a, b)``, each returning (estimate, lower, upper).

>>> import vorp
>>> bf = vorp.BloomFilter(expected_items=1000)
>>> bf.add("hello")
>>> "hello" in bf
True
"""
from importlib import metadata as _metadata

from _vorp import (
    BloomFilter,
    CountingBloomFilter,
    ScalableBloomFilter,
    CuckooFilter,
    HyperLogLog,
    CountMinSketch,
    MinHash,
    TopK,
)

from ._estimates import cardinality, jaccard
from ._local_build import build
from ._views import open  # noqa: A004 - vorp.open maps a saved file, as open reads one

__all__ = [
    "BloomFilter",
    "CountingBloomFilter",
    "ScalableBloomFilter",
    "CuckooFilter",
    "HyperLogLog",
    "CountMinSketch",
    "MinHash",
    "TopK",
    "cardinality",
    "jaccard",
    "open",
    "build",
]

try:
    __version__: str = _metadata.version("vorp-sketch")  # the distribution's name, not the import name
except _metadata.PackageNotFoundError:  # a build tree on sys.path, not an installed distribution
    __version__ = "0+unknown"
