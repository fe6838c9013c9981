"""Probabilistic data structures for Python with a native C++ core.

Membership: BloomFilter, CountingBloomFilter, ScalableBloomFilter and
CuckooFilter. Distinct counting: HyperLogLog. Similarity: MinHash.
Frequencies: CountMinSketch and TopK. Near-duplicate search: MinHashLSH.

The eight structures are the classes of the native module ``_vorp``
themselves; MinHashLSH comes from the package's own ``vorp._native``. Every
instance turns into bytes and back (the eight also into JSON), saves to a
file, pickles, and copies with ``copy.copy``/``copy.deepcopy``.
``minhash_signatures`` computes the MinHash signatures of many documents at
once, on several threads, as a NumPy array.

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
from vorp._native import MinHashLSH
from vorp._signatures import minhash_from_signature, minhash_signatures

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
    "MinHashLSH",
    "minhash_signatures",
    "minhash_from_signature",
]

try:
    __version__: str = _metadata.version("vorp-sketch")  # the distribution's name, not the import name
except _metadata.PackageNotFoundError:  # a build tree on sys.path, not an installed distribution
    __version__ = "0+unknown"
