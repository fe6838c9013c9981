"""How close vorp's estimates come to the truth: the plots under docs/img/.

    python docs/accuracy.py            # every plot, and the HyperLogLog table
    python docs/accuracy.py --quick    # the same with fewer seeds, to try it
    python docs/accuracy.py --check    # the HyperLogLog table for p = 10 ... 16
    python docs/accuracy.py hll topk   # some plots only

The plots are docs/img/accuracy_*.png; their titles say how many seeds and
queries each point took. A full run takes about three minutes of one core.

Needs the docs extra (pip install '.[docs]': matplotlib and NumPy). Seeds
are fixed, so every run draws the same streams. Items are caller hashes drawn
by NumPy (update_hashes), which the sketches treat as they treat item hashes.

HyperLogLog counters of more than 16 items per register are not filled item
by item: their registers are drawn from their exact distribution (multinomial items
per register, then the largest of that many geometric ranks) and loaded into
a real HyperLogLog. `registers_match_inserts` compares that with real inserts
where both are affordable and prints the comparison.
"""

import argparse
import math
import sys
import time
from pathlib import Path

import numpy as np

import vorp

IMG = Path(__file__).resolve().parent / "img"
GAMMA = np.uint64(0x9E3779B97F4A7C15)
CONFIDENCE = 0.95


def random_hashes(rng, n):
    return rng.integers(0, 2**64, n, dtype=np.uint64)


# --- HyperLogLog -------------------------------------------------------------

# n/m from 0.01 to 1000, denser where the classic estimator switches (n/m = 2.5).
LOADS = [0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 1.5, 2, 2.5, 3, 4, 5, 7, 10, 20, 50, 100, 300, 1000]
FILLED_LOAD = 16  # above this many items per register, registers are drawn instead
RUNS = 200


def drawn_registers(rng, n, p):
    """Registers of a HyperLogLog of precision p after n distinct items, drawn
    from their exact joint distribution."""
    m, q = 1 << p, 64 - p
    items = rng.multinomial(n, np.full(m, 1.0 / m))
    # The largest of c ranks is at most k with probability (1 - 2^-k)^c for
    # k <= q (and 1 for q + 1): invert a uniform draw.
    with np.errstate(divide="ignore"):
        below = -np.expm1(np.log(rng.random(m)) / np.maximum(items, 1))
        ranks = np.ceil(-np.log2(below))
    ranks = np.clip(ranks, 1, q + 1).astype(np.uint8)
    ranks[items == 0] = 0
    return ranks


def _unshift_xor(y, shift):
    x = y
    for _ in range(64 // shift + 1):
        x = y ^ (x >> np.uint64(shift))
    return x


def caller_hashes_for(mixed, seed=0):
    """The caller hashes whose mixed values (SplitMix64 of hash ^ seed) are mixed."""
    z = _unshift_xor(mixed, 31) * np.uint64(pow(0x94D049BB133111EB, -1, 2**64))
    z = _unshift_xor(z, 27) * np.uint64(pow(0xBF58476D1CE4E5B9, -1, 2**64))
    return (_unshift_xor(z, 30) - GAMMA) ^ np.uint64(seed)


def loaded(registers, p):
    """A real HyperLogLog holding exactly these registers: one caller hash per
    non-empty register, chosen to land in it with its rank."""
    q = 64 - p
    index = np.flatnonzero(registers).astype(np.uint64)
    rank = registers[index].astype(np.int64)
    # Rank r <= q: a 1 bit after r - 1 zeros below the index bits; rank q + 1: all zeros.
    bit = np.where(rank <= q, np.left_shift(np.uint64(1), np.maximum(q - rank, 0).astype(np.uint64)), np.uint64(0))
    hll = vorp.HyperLogLog(precision=p)
    hll.update_hashes(caller_hashes_for((index << np.uint64(q)) | bit))
    return hll


def filled(rng, n, p):
    """A HyperLogLog after n distinct items: real inserts up to FILLED_LOAD per register."""
    if n <= FILLED_LOAD << p:
        hll = vorp.HyperLogLog(precision=p)
        hll.update_hashes(random_hashes(rng, n))
        return hll
    return loaded(drawn_registers(rng, n, p), p)


def registers_of(hll):
    data = hll.to_bytes()
    m = 1 << hll.precision
    return np.frombuffer(data, np.uint8, m, 30)


def hll_runs(p, load, runs=RUNS):
    """(classic estimate, classic covered, improved estimate, improved covered) per run."""
    n = max(1, round(load * (1 << p)))
    rng = np.random.default_rng([p, round(load * 1000)])
    rows = np.empty((runs, 4))
    for i in range(runs):
        hll = filled(rng, n, p)
        lower, upper = hll.confidence_interval(CONFIDENCE)
        estimate, low, high = vorp.cardinality(hll, CONFIDENCE)
        rows[i] = hll.cardinality() / n, lower <= n <= upper, estimate / n, low <= n <= high
    return rows


def hll_table(precisions, runs=RUNS):
    """Per precision and n/m: mean error, sd and coverage, classic and improved."""
    table = {}
    for p in precisions:
        for load in LOADS:
            rows = hll_runs(p, load, runs)
            table[p, load] = {
                "classic bias": rows[:, 0].mean() - 1, "classic sd": rows[:, 0].std(),
                "classic cover": rows[:, 1].mean(),
                "bias": rows[:, 2].mean() - 1, "sd": rows[:, 2].std(), "cover": rows[:, 3].mean(),
            }
        print(f"  p={p} done", file=sys.stderr)
    return table


def print_hll_table(table, runs):
    print(f"\nvorp.cardinality against HyperLogLog.cardinality/confidence_interval, {runs} seeds per point")
    print("target: |mean bias| <= 0.5% and 95% coverage in 93-97% at every point\n")
    print(f"{'p':>3} {'n/m':>7} | {'bias':>7} {'sd':>6} {'cover':>6} | {'classic bias':>12} {'cover':>6}")
    outside = []
    for (p, load), row in table.items():
        flag = ""
        if abs(row["bias"]) > 0.005 or not 0.93 <= row["cover"] <= 0.97:
            flag = "  <- outside"
            outside.append((p, load))
        print(f"{p:>3} {load:>7g} | {row['bias']:>+7.2%} {row['sd']:>6.2%} {row['cover']:>6.1%} | "
              f"{row['classic bias']:>+12.2%} {row['classic cover']:>6.1%}{flag}")
    covers = np.array([row["cover"] for row in table.values()])
    biases = np.array([row["bias"] for row in table.values()])
    # With perfect calibration a 200-run coverage still falls outside 93-97%
    # about one time in seven: binomial noise, not bias.
    chance = 1 - _binomial_mass(runs, 0.95, math.ceil(0.93 * runs), math.floor(0.97 * runs))
    print(f"\npoints: {len(table)}; largest |bias| {np.abs(biases).max():.2%}; coverage pooled "
          f"{covers.mean():.1%}, range {covers.min():.1%}-{covers.max():.1%}; outside the targets: {len(outside)} "
          f"(a perfectly calibrated 95% interval falls outside 93-97% at {chance:.0%} of points with {runs} runs)")


def _binomial_mass(n, p, low, high):
    return sum(math.comb(n, k) * p**k * (1 - p) ** (n - k) for k in range(low, high + 1))


def registers_match_inserts(cases=((10, 0.5), (10, 2.5), (10, 20), (12, 5), (12, 200)), runs=400):
    """Drawn registers against real inserts: the mean register histogram and
    the improved estimate's mean and spread agree within their noise."""
    print(f"\ndrawn registers against real inserts, {runs} runs each")
    print(f"{'p':>3} {'n/m':>6} | {'mean/n drawn':>12} {'inserted':>9} | {'sd/n drawn':>10} {'inserted':>9} | "
          f"{'histogram distance':>18}")
    for p, load in cases:
        n = round(load * (1 << p))
        rng = np.random.default_rng([7, p, round(load * 10)])
        inserted = [filled(rng, n, p) for _ in range(runs)]
        assert all(np.array_equal(registers_of(loaded(registers_of(hll), p)), registers_of(hll)) for hll in inserted)
        drawn = [loaded(drawn_registers(rng, n, p), p) for _ in range(runs)]
        stats = []
        for group in (drawn, inserted):
            estimates = np.array([vorp.cardinality(hll)[0] / n for hll in group])
            histogram = np.mean([np.bincount(registers_of(hll), minlength=66 - p) for hll in group], axis=0)
            stats.append((estimates.mean(), estimates.std(), histogram / (1 << p)))
        distance = 0.5 * np.abs(stats[0][2] - stats[1][2]).sum()
        print(f"{p:>3} {load:>6g} | {stats[0][0]:>12.4f} {stats[1][0]:>9.4f} | {stats[0][1]:>10.4f} "
              f"{stats[1][1]:>9.4f} | {distance:>18.4f}")


def plot_hll(table, runs):
    import matplotlib.pyplot as plt

    precisions = sorted({p for p, _ in table})
    fig, axes = plt.subplots(2, len(precisions), figsize=(4.2 * len(precisions), 7.5), sharex=True)
    for column, p in enumerate(precisions):
        m = 1 << p
        band = 1.04 / math.sqrt(m)
        rows = [table[p, load] for load in LOADS]
        top, bottom = axes[0, column], axes[1, column]
        top.axhspan(-band, band, color="0.9", label="±1.04/√m")
        for prefix, label, colour in (("classic ", "classic len()", "tab:red"), ("", "vorp.cardinality", "tab:blue")):
            bias = np.array([row[prefix + "bias"] for row in rows])
            spread = np.array([row[prefix + "sd"] for row in rows])
            top.plot(LOADS, bias, "o-", color=colour, markersize=3, label=f"{label}: mean")
            top.fill_between(LOADS, bias - spread, bias + spread, color=colour, alpha=0.15, label=f"{label}: ±1 sd")
            cover = [row[prefix + "cover"] for row in rows]
            bottom.plot(LOADS, cover, "o-", color=colour, markersize=3,
                        label="confidence_interval(0.95)" if prefix else "vorp.cardinality(hll, 0.95)")
        top.axhline(0, color="black", linewidth=0.6)
        top.set_title(f"p = {p} (m = {m})")
        reach = max(abs(row[key]) + row[prefix + "sd"] for row in rows
                    for prefix, key in (("classic ", "classic bias"), ("", "bias")))
        top.set_ylim(-max(3 * band, 1.1 * reach), max(3 * band, 1.1 * reach))
        top.yaxis.set_major_formatter(plt.matplotlib.ticker.PercentFormatter(1.0, decimals=1))
        bottom.axhspan(0.93, 0.97, color="0.9", label="93-97%")
        bottom.axhline(0.95, color="black", linewidth=0.6)
        bottom.set_ylim(0.0, 1.02)
        bottom.set_xscale("log")
        bottom.set_xlabel("n / m (distinct items per register)")
        bottom.yaxis.set_major_formatter(plt.matplotlib.ticker.PercentFormatter(1.0, decimals=0))
    axes[0, 0].set_ylabel("relative error of the estimate")
    axes[1, 0].set_ylabel("share of 95% intervals holding n")
    axes[0, 0].legend(fontsize=7, loc="upper left")
    axes[1, 0].legend(fontsize=7, loc="lower left")
    fig.suptitle(f"HyperLogLog: classic estimate against vorp.cardinality, {runs} seeds per point, "
                 f"caller hashes (registers drawn above n/m = {FILLED_LOAD})")
    _save(fig, "accuracy_hyperloglog.png")


# --- Membership filters ------------------------------------------------------

def false_positive_rate(query, rng, wanted_hits=1000, most=4 * 10**6, least=2 * 10**5, rate_hint=1e-2):
    """Measured share of fresh random hashes that query_hashes reports present."""
    total = max(least, min(most, round(wanted_hits / rate_hint)))
    hits = 0
    for start in range(0, total, 10**6):
        hits += query(random_hashes(rng, min(10**6, total - start))).count(True)
    return hits / total


def plot_filters_filling():
    import matplotlib.pyplot as plt

    rng = np.random.default_rng(2)
    capacity, rate = 10_000, 0.01
    fills = np.array([0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0])
    fig, axes = plt.subplots(2, 2, figsize=(11, 8))
    axes = axes.ravel()

    for ax, make, name in ((axes[0], vorp.BloomFilter, "BloomFilter"),
                           (axes[1], vorp.CountingBloomFilter, "CountingBloomFilter")):
        sketch = make(expected_items=capacity, false_positive_rate=rate)
        measured, added = [], 0
        for fill in fills:
            sketch.update_hashes(random_hashes(rng, round(fill * capacity) - added))
            added = round(fill * capacity)
            measured.append(false_positive_rate(sketch.query_hashes, rng, rate_hint=rate * fill**3))
        k = sketch.num_hashes
        size = sketch.num_bits if hasattr(sketch, "num_bits") else sketch.num_counters
        ax.plot(fills, measured, "o-", label="measured")
        ax.plot(fills, (1 - np.exp(-k * fills * capacity / size)) ** k, "--", label="(1 - e^(-kn/m))^k")
        ax.axhline(rate, color="black", linewidth=0.6, label="configured rate")
        ax.set_title(f"{name}(expected_items={capacity:,},\nfalse_positive_rate={rate})", fontsize=9)
        ax.set_xlabel("items added / expected_items")

    sbf = vorp.ScalableBloomFilter(initial_capacity=1000, false_positive_rate=rate)
    sizes = [500, 1000, 2000, 4000, 8000, 16_000, 32_000, 64_000]
    measured, design, added = [], [], 0
    for size in sizes:
        sbf.update_hashes(random_hashes(rng, size - added))
        added = size
        measured.append(false_positive_rate(sbf.query_hashes, rng, rate_hint=rate / 4))
        design.append(sbf.false_positive_rate())
    axes[2].plot(sizes, measured, "o-", label="measured")
    axes[2].plot(sizes, design, "--", label="false_positive_rate() (slices' design)")
    axes[2].axhline(rate, color="black", linewidth=0.6, label="configured rate")
    axes[2].set_xscale("log")
    axes[2].set_title(f"ScalableBloomFilter(initial_capacity=1000,\nfalse_positive_rate={rate})", fontsize=9)
    axes[2].set_xlabel("items added")

    cuckoo = vorp.CuckooFilter(capacity)
    slots = cuckoo.size_in_bytes // 2  # four 16-bit slots per 8-byte bucket
    fills = np.array([0.1, 0.25, 0.5, 0.75, 0.9, 1.0])
    measured, added = [], 0
    for fill in fills:
        cuckoo.update_hashes(random_hashes(rng, round(fill * capacity) - added))
        added = round(fill * capacity)
        measured.append(false_positive_rate(cuckoo.query_hashes, rng, rate_hint=1e-4))
    axes[3].plot(fills, measured, "o-", label="measured")
    # A query compares its 16-bit fingerprint (never 0) with the 8 slots of its two buckets.
    occupied = fills * capacity / slots
    axes[3].plot(fills, 1 - (1 - 1 / 65535) ** (8 * occupied), "--",
                 label="1 - (1 - 1/65535)^(8 × filled slots / slots)")
    axes[3].set_title(f"CuckooFilter(capacity={capacity:,}): {slots:,} slots of 16-bit fingerprints", fontsize=9)
    axes[3].set_xlabel("load_factor (items added / capacity)")

    for ax in axes:
        ax.set_yscale("log")
        ax.legend(fontsize=7)
    axes[0].set_ylabel("false-positive rate of fresh queries")
    fig.suptitle("Membership filters: measured false-positive rate as they fill (caller hashes, 10^5-4·10^6 "
                 "queries per point)")
    _save(fig, "accuracy_filters_filling.png")


def plot_filters_capacity(wanted_hits=1000):
    import matplotlib.pyplot as plt

    rng = np.random.default_rng(3)
    capacities = [100, 300, 1000, 3000, 10_000, 100_000, 1_000_000]
    rates = [1e-2, 1e-3, 1e-4, 5e-5]
    fig, axes = plt.subplots(1, 3, figsize=(16, 4.5))
    summary = {}
    for ax, make, name in ((axes[0], vorp.BloomFilter, "BloomFilter"),
                           (axes[1], vorp.CountingBloomFilter, "CountingBloomFilter")):
        for rate in rates:
            ratios, formula = [], []
            for capacity in capacities:
                measured = _mean_over_filters(
                    rng, capacity, rate,
                    lambda seed, c=capacity, r=rate: make(expected_items=c, false_positive_rate=r, seed=seed),
                    wanted_hits)
                ratios.append(measured / rate)
                summary[name, capacity, rate] = measured / rate
                sized = make(expected_items=capacity, false_positive_rate=rate)
                k, size = sized.num_hashes, getattr(sized, "num_bits", None) or sized.num_counters
                formula.append((1 - math.exp(-k * capacity / size)) ** k / rate)
            line, = ax.plot(capacities, ratios, "o-", label=f"false_positive_rate={rate:g}")
            ax.plot(capacities, formula, ":", color=line.get_color())
        ax.plot([], [], ":", color="gray", label="(1 - e^(-kn/m))^k / rate, the filter's own m and k")
        ax.set_title(f"{name}(expected_items=n, rate) filled with n items", fontsize=9)

    for rate in (1e-2, 1e-4):
        ratios = []
        for capacity in capacities[:-1]:
            # 3n items fill the first two slices (n and 2n); compared with their design rate.
            design = []

            def make(seed, c=capacity, r=rate):
                sbf = vorp.ScalableBloomFilter(initial_capacity=c, false_positive_rate=r, seed=seed)
                design.append(sbf)
                return sbf

            measured = _mean_over_filters(rng, 3 * capacity, rate, make, wanted_hits)
            ratios.append(measured / np.mean([sbf.false_positive_rate() for sbf in design]))
            summary["ScalableBloomFilter", capacity, rate] = ratios[-1]
        axes[2].plot(capacities[:-1], ratios, "o-", label=f"false_positive_rate={rate:g}")
    axes[2].set_title("ScalableBloomFilter(initial_capacity=n, rate) with 3n items:\nmeasured / false_positive_rate()",
                      fontsize=9)
    for ax in axes:
        ax.axhline(1, color="black", linewidth=0.6)
        ax.set_xscale("log")
        ax.set_xlabel("n (items the filter is sized for)")
        ax.legend(fontsize=7)
    axes[0].set_ylabel("measured rate / configured rate")
    fig.suptitle("The small-filter effect: measured false-positive rate over the configured one by size "
                 f"(4-10 filters and about {wanted_hits:,} false positives per point, caller hashes)")
    _save(fig, "accuracy_bloom.png")
    return summary


def _mean_over_filters(rng, items, rate, make, wanted_hits):
    """Mean measured rate of several filters from make(seed), each fed items hashes."""
    filters = max(4, min(10, 10**6 // items))
    total = 0.0
    for seed in range(filters):
        sketch = make(seed)
        sketch.update_hashes(random_hashes(rng, items))
        total += false_positive_rate(sketch.query_hashes, rng, wanted_hits / filters, rate_hint=rate, least=10**5)
    return total / filters


# --- CountMinSketch ----------------------------------------------------------

def zipf_stream(rng, distinct, length, exponent):
    """Key indices 0 ... distinct - 1 (0 the most frequent) of an i.i.d. Zipf stream."""
    weights = 1.0 / np.arange(1, distinct + 1) ** exponent
    return rng.choice(distinct, size=length, p=weights / weights.sum())


def plot_count_min():
    import matplotlib.pyplot as plt

    rng = np.random.default_rng(4)
    distinct, length, exponent, delta = 100_000, 2_000_000, 1.1, 0.01
    stream = zipf_stream(rng, distinct, length, exponent)
    keys = random_hashes(rng, distinct)
    truth = np.bincount(stream, minlength=distinct)
    errors = [0.01, 0.003, 0.001, 0.0003, 0.0001]
    fig, axes = plt.subplots(1, 2, figsize=(12, 4.5))
    stats = []
    for error in errors:
        cms = vorp.CountMinSketch(error_rate=error, confidence=1 - delta)
        cms.update_hashes(keys[stream])
        over = (np.array(cms.query_hashes(keys)) - truth) / (error * length)
        stats.append((np.median(over), np.quantile(over, 0.99), over.max(), (over > 1).mean()))
        sorted_over = np.sort(over)
        axes[0].plot(sorted_over, 1 - np.arange(distinct) / distinct,
                     label=f"error_rate={error:g} ({cms.width}×{cms.depth})")
    axes[0].axvline(1, color="black", linewidth=0.6, label="εN")
    axes[0].set_xscale("symlog", linthresh=1e-3)
    axes[0].set_yscale("log")
    axes[0].set_xlabel("over-estimate / εN")
    axes[0].set_ylabel("share of keys with a larger over-estimate")
    axes[0].legend(fontsize=7)
    stats = np.array(stats)
    for column, label in enumerate(["median", "99th percentile", "largest"]):
        axes[1].plot(errors, stats[:, column], "o-", label=label)
    axes[1].axhline(1, color="black", linewidth=0.6, label="εN")
    axes[1].set_xscale("log")
    axes[1].set_yscale("log")
    axes[1].set_xlabel("error_rate ε")
    axes[1].set_ylabel("over-estimate / εN")
    axes[1].legend(fontsize=7)
    fig.suptitle(f"CountMinSketch(error_rate=ε, confidence={1 - delta}) on a Zipf({exponent}) stream of "
                 f"N={length:,} items over {distinct:,} keys: every key's over-estimate")
    _save(fig, "accuracy_count_min.png")
    return dict(zip(errors, stats[:, 3]))


# --- MinHash -----------------------------------------------------------------

def plot_minhash(slots=128, union=1000, runs=400):
    import matplotlib.pyplot as plt

    rng = np.random.default_rng(5)
    shared_counts = list(range(2, 21, 2)) + list(range(50, 951, 50)) + list(range(980, 999, 2))
    truths, estimates, classic, wilson = [], [], [], []
    for shared in shared_counts:
        only = (union - shared) // 2
        truth = shared / (shared + 2 * only)
        found, inside_classic, inside_wilson = [], 0, 0
        for _ in range(runs):
            hashes = random_hashes(rng, shared + 2 * only)
            a, b = vorp.MinHash(num_hashes=slots), vorp.MinHash(num_hashes=slots)
            a.update_hashes(hashes[:shared + only])
            b.update_hashes(hashes[only:])
            low, high = a.jaccard_interval(b, CONFIDENCE)
            estimate, lower, upper = vorp.jaccard(a, b, CONFIDENCE)
            found.append(estimate)
            inside_classic += low <= truth <= high
            inside_wilson += lower <= truth <= upper
        truths.append(truth)
        estimates.append(found)
        classic.append(inside_classic / runs)
        wilson.append(inside_wilson / runs)
    estimates = np.array(estimates)
    fig, axes = plt.subplots(1, 2, figsize=(12, 4.5))
    axes[0].plot([0, 1], [0, 1], color="black", linewidth=0.6)
    axes[0].plot(truths, estimates.mean(axis=1), "o", markersize=3, label="mean estimate")
    axes[0].fill_between(truths, np.quantile(estimates, 0.025, axis=1), np.quantile(estimates, 0.975, axis=1),
                         alpha=0.2, label="2.5-97.5% of estimates")
    axes[0].set_xlabel("true Jaccard similarity")
    axes[0].set_ylabel("estimate (a.jaccard(b))")
    axes[0].legend(fontsize=7)
    axes[1].axhspan(0.93, 0.97, color="0.9", label="93-97%")
    axes[1].plot(truths, classic, "o-", markersize=3, color="tab:red", label="jaccard_interval(b, 0.95)")
    axes[1].plot(truths, wilson, "o-", markersize=3, color="tab:blue", label="vorp.jaccard(a, b, 0.95) (Wilson)")
    axes[1].axhline(0.95, color="black", linewidth=0.6)
    axes[1].set_ylim(0, 1.02)
    axes[1].set_xscale("logit")
    axes[1].set_xlabel("true Jaccard similarity (logit scale)")
    axes[1].set_ylabel("share of intervals holding the truth")
    axes[1].legend(fontsize=7, loc="lower center")
    fig.suptitle(f"MinHash(num_hashes={slots}): estimates and 95% interval coverage, sets of {union:,} distinct "
                 f"items in their union, {runs} seeds per point")
    _save(fig, "accuracy_minhash.png")
    return dict(zip(truths, zip(classic, wilson)))


# --- TopK --------------------------------------------------------------------

def plot_topk(distinct=200_000, length=1_000_000, wanted=100):
    import matplotlib.pyplot as plt

    rng = np.random.default_rng(6)
    sizes = [100, 200, 300, 500, 1000, 2000, 5000]
    fig, ax = plt.subplots(figsize=(7, 4.5))
    recalls = {}
    for exponent in (0.8, 1.0, 1.2):
        stream = zipf_stream(rng, distinct, length, exponent)
        names = np.array([f"key-{i}" for i in range(distinct)])
        # Ties at the cut make "the top 100" ambiguous; count each key of the
        # true top 100 by its rank in the stream's own counts.
        counts = np.bincount(stream, minlength=distinct)
        true_top = set(names[np.argsort(-counts, kind="stable")[:wanted]])
        items = names[stream]
        found = []
        for k in sizes:
            top = vorp.TopK(k)
            top.update(items)
            found.append(len(true_top & {item for item, _ in top.top(wanted)}) / wanted)
        recalls[exponent] = dict(zip(sizes, found))
        ax.plot(sizes, found, "o-", label=f"Zipf exponent {exponent}")
    ax.axvline(wanted, color="black", linewidth=0.6)
    ax.set_xscale("log")
    ax.set_ylim(0, 1.02)
    ax.set_xlabel("k (entries tracked)")
    ax.set_ylabel(f"share of the true top {wanted} in top({wanted})")
    ax.legend(fontsize=8)
    ax.set_title(f"TopK(k).top({wanted}) against the true top {wanted}: i.i.d. Zipf streams of {length:,} items "
                 f"over {distinct:,} keys", fontsize=9)
    _save(fig, "accuracy_topk.png")
    return recalls


def _save(fig, name):
    IMG.mkdir(parents=True, exist_ok=True)
    fig.tight_layout()
    fig.savefig(IMG / name, dpi=110)
    print(f"wrote {IMG / name}", file=sys.stderr)
    import matplotlib.pyplot as plt

    plt.close(fig)


PLOTS = ("hll", "filters", "count_min", "minhash", "topk")


def main():
    global IMG
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("plots", nargs="*", metavar="PLOT", help=f"plots to draw: {', '.join(PLOTS)} (default all)")
    parser.add_argument("--check", action="store_true",
                        help="print the HyperLogLog table for p = 10 ... 16 and compare drawn registers with inserts")
    parser.add_argument("--runs", type=int, help=f"seeds per HyperLogLog point (default {RUNS}, 40 with --quick)")
    parser.add_argument("--quick", action="store_true",
                        help="fewer seeds and queries, to try it (under a minute of one core)")
    parser.add_argument("--out", type=Path, default=IMG, help="folder for the pictures (default docs/img)")
    args = parser.parse_args()
    IMG = args.out
    if args.runs is None:
        args.runs = 40 if args.quick else RUNS
    if set(args.plots) - set(PLOTS):
        parser.error(f"unknown plots {sorted(set(args.plots) - set(PLOTS))}; choose from {', '.join(PLOTS)}")
    started = time.perf_counter()
    if args.check:
        registers_match_inserts()
        print_hll_table(hll_table(range(10, 17), args.runs), args.runs)
    else:
        import matplotlib

        matplotlib.use("Agg")
        chosen = args.plots or PLOTS
        if "hll" in chosen:
            table = hll_table((10, 12, 14, 16), args.runs)
            print_hll_table(table, args.runs)
            plot_hll(table, args.runs)
        if "filters" in chosen:
            plot_filters_filling()
            summary = plot_filters_capacity(250 if args.quick else 1000)
            print("\nmeasured / configured false-positive rate (filled to capacity)")
            for (name, capacity, rate), ratio in summary.items():
                print(f"  {name:<20} n={capacity:>9,} rate={rate:<7g} {ratio:.2f}")
        if "count_min" in chosen:
            beyond = plot_count_min()
            print("\nCountMinSketch: share of keys over-estimated by more than εN (confidence 0.99):",
                  ", ".join(f"ε={error:g}: {share:.4f}" for error, share in beyond.items()))
        if "minhash" in chosen:
            coverage = plot_minhash(runs=100 if args.quick else 400)
            print("\nMinHash(128) 95% coverage, true Jaccard: classic / Wilson")
            for truth, (classic, wilson) in coverage.items():
                print(f"  {truth:.3f}: {classic:.1%} / {wilson:.1%}")
        if "topk" in chosen:
            recalls = plot_topk()
            print("\nTopK recall of the true top 100 by k")
            for exponent, by_size in recalls.items():
                print(f"  Zipf {exponent}: " + ", ".join(f"k={k}: {r:.2f}" for k, r in by_size.items()))
    print(f"\n{time.perf_counter() - started:.0f} s", file=sys.stderr)


if __name__ == "__main__":
    main()
