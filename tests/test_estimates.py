"""vorp.cardinality and vorp.jaccard: checked against the formulas written out
plainly here, at the edges of the register range, and by a small simulation
with fixed seeds."""
import json
import math
import random
from statistics import NormalDist

import pytest

import vorp
from vorp import HyperLogLog, MinHash

Z95 = NormalDist().inv_cdf(0.975)


# --- The formulas, written out independently -------------------------------

def plain_sigma(x):
    """x + sum_{k>=1} x^(2^k) 2^(k-1), summed until the terms vanish."""
    total, k = x, 1
    while True:
        term = x ** (2 ** k) * 2 ** (k - 1)
        if term == 0.0 or k > 70:
            return total
        total += term
        k += 1


def plain_tau(x):
    """(1 - x - sum_{k>=1} (1 - x^(2^-k))^2 2^-k) / 3."""
    if x in (0.0, 1.0):
        return 0.0
    return (1 - x - sum((1 - x ** (2.0 ** -k)) ** 2 * 2.0 ** -k for k in range(1, 80))) / 3


def plain_estimate(registers, p):
    m, q = len(registers), 64 - p
    counts = [0] * (q + 2)
    for r in registers:
        counts[r] += 1
    if counts[0] == m:
        return 0.0
    z = m * plain_tau(1 - counts[q + 1] / m)
    for k in range(q, 0, -1):
        z = (z + counts[k]) / 2
    z += m * plain_sigma(counts[0] / m)
    return m * m / (2 * math.log(2)) / z if z else math.inf


def register_probabilities(t, q):
    """P(R = k), k = 0 ... q + 1, when a register sees Poisson(t) items:
    P(R <= k) = exp(-t / 2^k) up to q. Differences are taken on the side
    away from 1, where they lose no precision."""
    at_most = [math.exp(-t / 2**k) for k in range(q + 1)] + [1.0]
    above = [-math.expm1(-t / 2**k) for k in range(q + 1)] + [0.0]  # P(R > k)
    return [at_most[0]] + [at_most[k] - at_most[k - 1] if at_most[k] < 0.5 else above[k - 1] - above[k]
                           for k in range(1, q + 2)]


def plain_deviation(n, m, q):
    """Inverse Fisher information of the Poisson model, by numerical
    derivatives, less the Poisson variance n of the item count itself."""
    if n == 0:
        return 0.0
    t, h = n / m, n / m * 1e-5
    up, down = register_probabilities(t + h, q), register_probabilities(t - h, q)
    info = sum(((a - b) / (2 * h)) ** 2 / p
               for a, b, p in zip(up, down, register_probabilities(t, q)) if p > 0)
    return math.sqrt(max(m / info - n, 0.0))


def plain_wilson(equal, k, z):
    p = equal / k
    centre = (p + z * z / (2 * k)) / (1 + z * z / k)
    half = z * math.sqrt(p * (1 - p) / k + z * z / (4 * k * k)) / (1 + z * z / k)
    return max(0.0, centre - half), min(1.0, centre + half)


# --- Sketches with chosen state --------------------------------------------

def hll_with(registers, p):
    return HyperLogLog.from_json(json.dumps([2, registers, p, 0, 0]))


def minhash_with(signature, seed=0):
    return MinHash.from_json(json.dumps([2, signature, len(signature), seed]))


def random_registers(p, rng, spread):
    """Registers of every kind: empty, small ranks, and now and then the largest."""
    q = 64 - p
    return [rng.choice([0, q + 1]) if rng.random() < 0.05 else min(int(rng.expovariate(1 / spread)), q + 1)
            for _ in range(1 << p)]


# --- cardinality -------------------------------------------------------------

@pytest.mark.parametrize("p, spread", [(4, 0.3), (4, 12), (10, 2), (14, 0.3), (14, 12), (18, 2)])
def test_cardinality_matches_the_plain_formulas(p, spread):
    registers = random_registers(p, random.Random(p * 100 + spread), spread)
    estimate, lower, upper = vorp.cardinality(hll_with(registers, p))
    expected = plain_estimate(registers, p)
    assert estimate == pytest.approx(expected, rel=1e-12)
    margin = Z95 * plain_deviation(expected, 1 << p, 64 - p)
    nonempty = sum(r > 0 for r in registers)
    assert lower == pytest.approx(max(expected - margin, nonempty), rel=1e-6)
    assert upper == pytest.approx(expected + margin, rel=1e-6)


@pytest.mark.parametrize("p, n", [(10, 300), (12, 10_000), (14, 2_000_000), (16, 100)])
def test_cardinality_of_real_inserts(p, n):
    hll = HyperLogLog(precision=p, seed=5)
    hll.update_hashes(range(n))
    estimate, lower, upper = vorp.cardinality(hll)
    registers = list(hll.to_bytes()[30:30 + (1 << p)])
    assert estimate == pytest.approx(plain_estimate(registers, p), rel=1e-12)
    assert lower <= n < upper


def test_deviation_tends_to_linear_counting_and_to_the_asymptote():
    m = 1 << 14
    for t in (0.001, 0.01, 0.05):
        linear_counting = math.sqrt(m * (math.exp(t) - t - 1))
        assert plain_deviation(t * m, m, 50) == pytest.approx(linear_counting, rel=0.01 + t)
    for t in (1e3, 1e6):  # the deviation oscillates a little with log2(t)
        assert plain_deviation(t * m, m, 50) / (t * math.sqrt(m)) == pytest.approx(
            math.sqrt(3 * math.log(2) - 1), rel=0.01)


def test_empty_counter_is_exactly_zero():
    assert vorp.cardinality(HyperLogLog(precision=4)) == (0.0, 0.0, 0.0)
    assert vorp.cardinality(HyperLogLog(precision=18), confidence=0.999) == (0.0, 0.0, 0.0)


@pytest.mark.parametrize("p", [4, 18])
def test_saturated_registers(p):
    m, top = 1 << p, 65 - p
    assert vorp.cardinality(hll_with([top] * m, p)) == (math.inf, m, math.inf)
    one_left = [top] * (m - 1) + [1]
    estimate, lower, upper = vorp.cardinality(hll_with(one_left, p))
    assert estimate == pytest.approx(plain_estimate(one_left, p), rel=1e-12)
    assert m <= lower < estimate < upper < math.inf


def test_few_items_give_a_narrow_interval_that_never_undercuts_certainty():
    hll = HyperLogLog(precision=14)
    hll.update(["a", "b", "c"])
    estimate, lower, upper = vorp.cardinality(hll)
    assert lower == 3.0 and 3.0 < estimate < upper < 3.1


def test_higher_confidence_widens_the_interval():
    hll = HyperLogLog(precision=10)
    hll.update_hashes(range(50_000))
    widths = [upper - lower for _, lower, upper in (vorp.cardinality(hll, c) for c in (0.5, 0.8, 0.95, 0.999))]
    assert widths == sorted(widths) and widths[0] > 0


@pytest.mark.parametrize("confidence", [0.0, 1.0, -0.5, 1.5, math.nan, math.inf])
def test_confidence_outside_the_open_unit_interval(confidence):
    with pytest.raises(ValueError, match="confidence must be strictly between 0 and 1"):
        vorp.cardinality(HyperLogLog(), confidence)
    with pytest.raises(ValueError, match="confidence must be strictly between 0 and 1"):
        vorp.jaccard(MinHash(), MinHash(), confidence)


@pytest.mark.parametrize("thing", [MinHash(), None, HyperLogLog().to_bytes(), "hll"])
def test_cardinality_takes_only_a_hyperloglog(thing):
    with pytest.raises(TypeError, match="cardinality takes a HyperLogLog"):
        vorp.cardinality(thing)


def test_cardinality_is_unbiased_and_covers_in_the_switch_region():
    """Where the classic estimator runs about 2% high (n = 2.5 m), the
    improved one is unbiased and its interval holds the truth 19 times in 20."""
    np = pytest.importorskip("numpy")
    p, n, runs = 10, 2560, 300
    rng = np.random.default_rng(24)
    errors, classic, covered = [], [], 0
    for _ in range(runs):
        hll = HyperLogLog(precision=p)
        hll.update_hashes(rng.integers(0, 2**64, n, dtype=np.uint64))
        estimate, lower, upper = vorp.cardinality(hll)
        errors.append(estimate / n - 1)
        classic.append(hll.cardinality() / n - 1)
        covered += lower <= n <= upper
    assert abs(sum(errors) / runs) < 0.005
    assert sum(classic) / runs > 0.01
    assert 0.92 <= covered / runs <= 0.98


# --- jaccard -----------------------------------------------------------------

@pytest.mark.parametrize("k", [1, 16, 128])
@pytest.mark.parametrize("confidence", [0.5, 0.95, 0.999])
def test_jaccard_matches_wilson_and_never_has_zero_width(k, confidence):
    a = minhash_with(list(range(k)))
    z = NormalDist().inv_cdf((1 + confidence) / 2)
    for equal in range(k + 1):
        b = minhash_with(list(range(equal)) + [k + i for i in range(k - equal)])
        estimate, lower, upper = vorp.jaccard(a, b, confidence)
        assert estimate == a.jaccard(b) == equal / k
        assert (lower, upper) == pytest.approx(plain_wilson(equal, k, z), abs=1e-15)
        assert lower <= estimate <= upper and upper - lower > 0


def test_jaccard_at_the_ends_where_the_classic_interval_collapses():
    a, b = minhash_with([1] * 128), minhash_with([1] * 128)
    assert a.jaccard_interval(b) == (1.0, 1.0)
    assert vorp.jaccard(a, b) == (1.0, pytest.approx(128 / (128 + Z95**2)), 1.0)
    c = minhash_with([2] * 128)
    assert a.jaccard_interval(c) == (0.0, 0.0)
    assert vorp.jaccard(a, c) == (0.0, 0.0, pytest.approx(Z95**2 / (128 + Z95**2)))


@pytest.mark.parametrize("a, b", [
    (MinHash(num_hashes=64), MinHash(num_hashes=128)),
    (MinHash(seed=1), MinHash(seed=2)),
    (MinHash(num_hashes=8, seed=1), MinHash(num_hashes=9, seed=2)),
])
def test_jaccard_mismatches_raise_as_the_native_method(a, b):
    with pytest.raises(ValueError) as native:
        a.jaccard(b)
    with pytest.raises(ValueError) as ours:
        vorp.jaccard(a, b)
    assert str(ours.value) == str(native.value)


def test_jaccard_takes_minhashes():
    for a, b in [(MinHash(), HyperLogLog()), (HyperLogLog(), MinHash()), (None, None)]:
        with pytest.raises(TypeError, match="jaccard takes two MinHashes"):
            vorp.jaccard(a, b)


def test_package_exports():
    assert {"cardinality", "jaccard"} <= set(vorp.__all__)
