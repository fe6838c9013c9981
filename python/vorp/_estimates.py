"""Estimates with intervals that hold their confidence, beside the classic ones.

``HyperLogLog.cardinality`` and ``MinHash.jaccard_interval`` keep their
classic formulas, which stored sketches and callers rely on. The functions
here read the same state and give an estimate with an interval whose coverage
was measured to be close to the stated confidence (``docs/accuracy.py``).
"""

import math
from statistics import NormalDist

from _vorp import HyperLogLog, MinHash

__all__ = ["cardinality", "jaccard"]

# 1 / (2 ln 2): the constant of the estimator for m -> infinity.
_ALPHA_INF = 0.7213475204444817

# The byte form of a HyperLogLog: a 21-byte envelope ("VPHL", version 1),
# then a record version byte, the register count (8 bytes, little-endian),
# the registers one byte each, and the precision.
_ENVELOPE = 21
_REGISTERS = _ENVELOPE + 1 + 8


def cardinality(hll: HyperLogLog, confidence: float = 0.95) -> tuple[float, float, float]:
    """Estimate the number of distinct items of a HyperLogLog with an interval.

    Returns (estimate, lower, upper). The estimate is the improved raw
    estimator for HyperLogLog registers (Ertl 2017), which needs no bias
    tables and stays unbiased where the classic estimator switches from
    linear counting to its raw estimate (n around 2.5 times the number of
    registers m, where ``len(hll)`` runs about 2% high).

    The interval is estimate +- z * sd, with sd taken from the Fisher
    information of the registers at the estimate: for n much smaller than m
    it is the linear-counting deviation sqrt(m * (e^t - t - 1)), t = n/m, for
    large n it tends to 1.04 * n / sqrt(m). The lower end is never below the
    number of non-empty registers, which is certain.

    Measured with ``python docs/accuracy.py --check`` at 20 values of n/m
    from 0.01 to 1000 for every precision from 10 to 16. With 1000 seeds per
    point the mean error stays within 0.21%, and above n/m = 0.05 the 95%
    interval holds the truth in 92.8-96.6% of runs (95.1% over all
    points). At n/m <= 0.05 a sketch holds only a few colliding items and the
    coverage moves in steps between 91% and 99%. With 200 seeds per point
    the mean error stays within 0.51%, and 26 of the 140 points fall outside
    93-97% coverage, where about 20 would for an exact interval. The
    estimator's own bias is about +1.1/m: 0.1% at p = 10, 7% at p = 4.

    An empty counter gives (0.0, 0.0, 0.0); a counter whose registers all
    hold the largest rank gives (inf, m, inf).

    Raises TypeError if hll is not a HyperLogLog and ValueError if
    confidence is not strictly between 0 and 1.
    """
    if not isinstance(hll, HyperLogLog):
        raise TypeError(f"cardinality takes a HyperLogLog, not {type(hll).__name__}")
    z = _quantile(confidence)
    counts, precision = _register_histogram(hll.to_bytes())
    m = 1 << precision
    estimate = _improved_estimate(counts, m)
    certain = float(m - counts[0])  # every non-empty register saw an item
    if math.isinf(estimate):
        return estimate, certain, estimate
    margin = z * _deviation(estimate, m, 64 - precision)
    return estimate, max(estimate - margin, certain), estimate + margin


def jaccard(a: MinHash, b: MinHash, confidence: float = 0.95) -> tuple[float, float, float]:
    """Estimate the Jaccard similarity of two MinHash signatures with a
    Wilson score interval.

    Returns (estimate, lower, upper): the estimate is ``a.jaccard(b)``, the
    share of equal slots, and the interval is the Wilson score interval for
    that share over ``a.num_hashes`` slots. Unlike ``jaccard_interval`` it is
    never of zero width, also when no slot or every slot agrees, and any
    confidence strictly between 0 and 1 is accepted.

    Measured with ``python docs/accuracy.py minhash`` (128 slots, 400 seeds
    per point): the 95% interval held the true Jaccard 92-97% of the time
    from 0.05 to 0.95, and 90-98% from 0.002 to 0.998, where
    ``jaccard_interval`` falls to 22-25%.

    Raises TypeError unless a and b are MinHashes, ValueError for MinHashes
    of different num_hashes or seed (as ``jaccard`` does), and ValueError if
    confidence is not strictly between 0 and 1.
    """
    if not isinstance(a, MinHash) or not isinstance(b, MinHash):
        raise TypeError(f"jaccard takes two MinHashes, not {type(a).__name__} and {type(b).__name__}")
    estimate = a.jaccard(b)  # raises the num_hashes and seed mismatches
    z = _quantile(confidence)
    lower, upper = _wilson(estimate, a.num_hashes, z)
    return estimate, min(lower, estimate), max(upper, estimate)


def _quantile(confidence: float) -> float:
    """The normal quantile of a two-sided interval of this confidence."""
    if not 0.0 < confidence < 1.0:  # also refuses NaN
        raise ValueError(f"confidence must be strictly between 0 and 1, not {confidence!r}")
    return NormalDist().inv_cdf(0.5 + confidence / 2)


def _register_histogram(data: bytes) -> tuple[list[int], int]:
    """The number of registers holding each value 0 ... 65 - p, and p, read
    from the byte form without copying the registers again."""
    m = int.from_bytes(data[_ENVELOPE + 1:_REGISTERS], "little")
    end = _REGISTERS + m
    precision = data[end]
    counts = [0] * (66 - precision)
    seen = 0
    for value in range(len(counts)):  # small values are the common ones
        if seen == m:
            break
        counts[value] = data.count(value, _REGISTERS, end)
        seen += counts[value]
    return counts, precision


def _improved_estimate(counts: list[int], m: int) -> float:
    """Ertl's improved raw estimate from the register histogram."""
    q = len(counts) - 2
    if counts[0] == m:
        return 0.0
    z = m * _tau(1.0 - counts[q + 1] / m)
    for k in range(q, 0, -1):
        z = 0.5 * (z + counts[k])
    z += m * _sigma(counts[0] / m)
    return _ALPHA_INF * m * m / z if z > 0.0 else math.inf


def _sigma(x: float) -> float:
    """x + sum over k >= 1 of x^(2^k) * 2^(k-1), for 0 <= x < 1."""
    y, z = 1.0, x
    while True:
        x *= x
        previous = z
        z += x * y
        y += y
        if z == previous:
            return z


def _tau(x: float) -> float:
    """(1 - x - sum over k >= 1 of (1 - x^(2^-k))^2 * 2^-k) / 3, for 0 <= x <= 1."""
    if x == 0.0 or x == 1.0:
        return 0.0
    y, z = 1.0, 1.0 - x
    while True:
        x = math.sqrt(x)
        previous = z
        y *= 0.5
        z -= (1.0 - x) ** 2 * y
        if z == previous:
            return z / 3.0


def _deviation(n: float, m: int, q: int) -> float:
    """Standard deviation of the estimate for n distinct items.

    Under the Poisson model (each register sees a Poisson(n/m) number of
    items) the estimator is close to efficient, so its variance is the
    inverse Fisher information of the m registers about n. That includes the
    Poisson spread of n itself, n, which a fixed n does not have: taking it
    away leaves m * (e^t - t - 1) for small t (linear counting's variance)
    and tends to (3 ln 2 - 1) * n^2 / m for large n."""
    if n == 0.0:
        return 0.0
    t = n / m
    information = 0.0  # Fisher information of one register about t
    # Register value k has P(R <= k) = exp(-t / 2^k) for k <= q, and 1 for q + 1.
    below = math.exp(-t)  # P(R <= k - 1), starting with P(R = 0)
    information += below  # (d/dt P(R=0))^2 / P(R=0) = exp(-t)
    for k in range(1, q + 1):
        a = t / 2.0**k
        at_most = math.exp(-a)
        p = at_most * -math.expm1(-a)  # P(R <= k) - P(R <= k - 1), exact for small a
        if p > 0.0:
            slope = (2.0 * below - at_most) / 2.0**k  # d/dt P(R = k)
            information += slope * slope / p
        below = at_most
    rest = -math.expm1(-t / 2.0**q)  # P(R = q + 1)
    if rest > 0.0:
        slope = below / 2.0**q
        information += slope * slope / rest
    variance = m / information - n
    return math.sqrt(max(variance, 0.0))


def _wilson(share: float, trials: int, z: float) -> tuple[float, float]:
    """Wilson score interval for a share of successes in a number of trials."""
    z2 = z * z
    scale = 1.0 + z2 / trials
    centre = (share + z2 / (2 * trials)) / scale
    half = z * math.sqrt(share * (1.0 - share) / trials + z2 / (4 * trials * trials)) / scale
    return max(0.0, centre - half), min(1.0, centre + half)
