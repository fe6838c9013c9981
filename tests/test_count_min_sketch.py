import math
import threading

import pytest
from oracle import GAMMA, splitmix64, xxh3

from _vorp import CountMinSketch

MAX = 2**64 - 1
EITHER = "Either provide (width, depth) or (error_rate, confidence)"


def row_seed(seed, r):
    return (seed + r * GAMMA) & MAX


def item_columns(data, width, depth, seed):
    return [xxh3(data, row_seed(seed, r)) % width for r in range(depth)]


def hash_columns(h, width, depth, seed):
    return [splitmix64(h ^ row_seed(seed, r)) % width for r in range(depth)]


class Model:
    """Counters computed independently of the extension."""

    def __init__(self, width, depth, seed):
        self.w, self.d, self.seed = width, depth, seed
        self.table = [[0] * width for _ in range(depth)]

    def add(self, cols, n=1):
        for r, c in enumerate(cols):
            self.table[r][c] = min(self.table[r][c] + n, MAX)

    def query(self, cols):
        return min(self.table[r][c] for r, c in enumerate(cols))


# ---------------------------------------------------------------- construction


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({}, EITHER),
        ({"width": 100}, EITHER),
        ({"depth": 5}, EITHER),
        ({"depth": 5, "error_rate": 0.01, "confidence": 0.9}, EITHER),
        ({"error_rate": 0.01}, EITHER),
        ({"confidence": 0.9}, EITHER),
        ({"error_rate": 0.0, "confidence": 0.9}, "error_rate must be between 0 and 1 (exclusive)"),
        ({"error_rate": 1.0, "confidence": 0.9}, "error_rate must be between 0 and 1 (exclusive)"),
        ({"error_rate": -0.5, "confidence": 0.9}, "error_rate must be between 0 and 1 (exclusive)"),
        ({"error_rate": math.nan, "confidence": 0.9}, "error_rate must be between 0 and 1 (exclusive)"),
        ({"error_rate": math.inf, "confidence": 0.9}, "error_rate must be between 0 and 1 (exclusive)"),
        # error_rate is checked before confidence
        ({"error_rate": 2.0, "confidence": 2.0}, "error_rate must be between 0 and 1 (exclusive)"),
        ({"error_rate": 0.1, "confidence": 1.0}, "confidence must be between 0 and 1 (exclusive)"),
        ({"error_rate": 0.1, "confidence": math.nan}, "confidence must be between 0 and 1 (exclusive)"),
        ({"error_rate": 0.5, "confidence": 1e-17}, "depth must be positive"),
        ({"width": 0, "depth": 0}, "width must be positive"),
        ({"width": 0, "depth": 3}, "width must be positive"),
        ({"width": 3, "depth": 0}, "depth must be positive"),
    ],
)
def test_constructor_errors(kwargs, message):
    with pytest.raises(ValueError) as exc:
        CountMinSketch(**kwargs)
    assert str(exc.value) == message


@pytest.mark.parametrize(
    "error_rate, confidence, width, depth",
    [(0.01, 0.9, 272, 3), (0.001, 0.99, 2719, 5), (0.5, 0.999, 6, 7)],
)
def test_sizes_from_error_rate_and_confidence(error_rate, confidence, width, depth):
    s = CountMinSketch(error_rate=error_rate, confidence=confidence)
    assert (s.width, s.depth) == (width, depth)
    assert s.size_in_bytes == width * depth * 8


def test_statistics_follow_the_table_shape():
    s = CountMinSketch(error_rate=0.01, confidence=0.9)
    assert s.error_rate() == 0.009993683192864136
    assert s.confidence() == 0.950212931632136
    assert s.size_in_bytes == 6528
    assert s.error_bound() == 0
    s.add("a", 1000)
    assert s.error_bound() == math.ceil(1000 * (2.718281828459045 / 272)) == 10


def test_given_sizes_ignore_but_convert_rate_arguments():
    s = CountMinSketch(width=100, depth=5, error_rate=7.0, confidence=-1)
    assert (s.width, s.depth, s.seed) == (100, 5, 0)
    with pytest.raises(TypeError):
        CountMinSketch(width=100, depth=5, error_rate="x")


def test_argument_conversion():
    assert CountMinSketch(10, 2, None, None, 7).seed == 7
    with pytest.raises(TypeError):
        CountMinSketch(width=10, depth=2, seed=None)
    with pytest.raises(OverflowError):
        CountMinSketch(width=-1, depth=2)
    s = CountMinSketch(width=10, depth=2)
    with pytest.raises(TypeError):
        s.add("x", None)
    with pytest.raises(OverflowError):
        s.add_hash(2**64)
    with pytest.raises(TypeError):
        s.merge(3)
    assert s.total_count == 0


def test_unallocatable_table_fails_cleanly():
    with pytest.raises(MemoryError):
        CountMinSketch(width=2**62, depth=4)
    with pytest.raises(MemoryError):
        CountMinSketch(error_rate=1e-300, confidence=0.9)


# ---------------------------------------------------------------- columns


@pytest.mark.parametrize("width, depth, seed", [(7, 3, 0), (13, 4, 12345), (5, 2, MAX)])
def test_item_columns_match_per_row_seeds(width, depth, seed):
    s = CountMinSketch(width=width, depth=depth, seed=seed)
    model = Model(width, depth, seed)
    items = [f"item{i}".encode() for i in range(40)]
    for i, b in enumerate(items):
        s.add(b, i + 1)
        model.add(item_columns(b, width, depth, seed), i + 1)
    probes = items + [f"probe{i}".encode() for i in range(200)]
    assert s.query_many(probes) == [model.query(item_columns(b, width, depth, seed)) for b in probes]


@pytest.mark.parametrize("width, depth, seed", [(7, 3, 0), (11, 5, 999)])
def test_hash_columns_use_splitmix_per_row(width, depth, seed):
    s = CountMinSketch(width=width, depth=depth, seed=seed)
    model = Model(width, depth, seed)
    hashes = [i * 0x1234567 for i in range(30)] + [0, MAX, 0x61C8864680B583EB]
    for h in hashes:
        s.add_hash(h, 2)
        model.add(hash_columns(h, width, depth, seed), 2)
    probes = hashes + list(range(1000, 1200))
    expected = [model.query(hash_columns(h, width, depth, seed)) for h in probes]
    assert s.query_hashes(probes) == expected
    assert [s.query_hash(h) for h in probes] == expected


def test_caller_hash_is_not_an_item():
    s = CountMinSketch(width=1_000_000, depth=5)
    h = xxh3(b"x", 0)
    s.add_hash(h)
    assert s.query("x") == 0
    assert s.query_hash(h) == 1


def test_items_use_the_shared_item_encoding():
    s = CountMinSketch(width=1000, depth=4)
    s.add("abc")
    s.add(b"abc")
    s.add(bytearray(b"abc"))
    s.add([97, 98, 99])
    s.add(42)
    assert s.query("abc") == 4
    assert s["42"] == s.count("42") == s.query(42) == 1


# ---------------------------------------------------------------- adding and querying


def test_add_and_query_basics():
    s = CountMinSketch(width=10, depth=2)
    assert s.query("x") == 0 and len(s) == 0 and not s
    s.add("x", count=0)
    s.add_count("x", 0)
    s.add_hash(5, 0)
    assert s.query("x") == 0 and s.total_count == 0
    s.add("x", 5)
    assert s.query("x") == 5 and len(s) == 5
    s.add_count("x", 2)
    s.add("x")
    assert s["x"] == 8
    assert repr(s) == str(s) == "CountMinSketch(width=10, depth=2, total_count=8)"


def test_update_and_update_many_agree():
    a = CountMinSketch(width=50, depth=3)
    b = CountMinSketch(width=50, depth=3)
    a.update(["a", "b", "a"])
    b.update_many(iter(["a", "b", "a"]))
    assert a.total_count == b.total_count == 3
    assert a.query("a") >= 2
    assert a.query_many(["a", "b", "c"]) == b.query_many(["a", "b", "c"])
    assert a.inner_product(b) == b.inner_product(a)


def test_failed_batch_conversion_changes_nothing():
    class Bad:
        def __str__(self):
            raise KeyError("boom")

    s = CountMinSketch(width=10, depth=2)
    with pytest.raises(OverflowError):
        s.add(Bad(), -1)  # the count is converted before the item
    with pytest.raises(KeyError):
        s.update(["a", Bad()])
    with pytest.raises(KeyError):
        s.add(Bad())
    with pytest.raises(TypeError):
        s.update(5)
    with pytest.raises(TypeError, match="Can't extract `str` to `Vec`"):
        s.update_hashes("abc")
    with pytest.raises(OverflowError):
        s.update_hashes([1, -2])
    assert s.total_count == 0 and s.query("a") == 0 and s.query_hash(1) == 0


def test_counters_and_total_saturate():
    s = CountMinSketch(width=1, depth=1)
    s.add("x", MAX)
    s.add("x")
    s.add_hash(3, 10)
    s.update(["y"])
    assert s.query("x") == MAX and s.total_count == MAX
    with pytest.raises(OverflowError):
        len(s)
    assert s.error_bound() == MAX
    other = s.copy()
    s.merge(other)
    assert s.query("x") == MAX and s.total_count == MAX


def test_len_limit():
    s = CountMinSketch(width=4, depth=1)
    s.add("x", 2**63 - 1)
    assert len(s) == 2**63 - 1
    s.add("y")
    with pytest.raises(OverflowError):
        len(s)


# ---------------------------------------------------------------- merge and inner product


def test_merge_adds_counters_and_totals():
    a = CountMinSketch(width=20, depth=3, seed=4)
    b = CountMinSketch(width=20, depth=3, seed=4)
    a.update(["x", "y", "x"])
    b.update(["x", "z"])
    b.add_hash(77, 4)
    expected = [a.query(i) + b.query(i) for i in ("x", "y", "z")]
    a.merge(b)
    assert a.total_count == 9
    assert [a.query(i) for i in ("x", "y", "z")] == expected
    assert a.query_hash(77) >= 4
    assert b.total_count == 6  # other unchanged


@pytest.mark.parametrize(
    "other, message",
    [
        ((200, 3, 0), "Cannot merge: width mismatch (100 vs 200)"),
        ((100, 4, 9), "Cannot merge: depth mismatch (3 vs 4)"),
        ((100, 3, 9), "Cannot merge: seed mismatch (0 vs 9)"),
    ],
)
def test_merge_mismatch(other, message):
    a = CountMinSketch(width=100, depth=3)
    a.add("x")
    b = CountMinSketch(*other[:2], seed=other[2])
    b.add("x")
    with pytest.raises(ValueError) as exc:
        a.merge(b)
    assert str(exc.value) == message
    assert a.total_count == 1 and a.query("x") == 1
    with pytest.raises(ValueError) as exc:
        a.inner_product(b)
    assert str(exc.value) == (
        "Cannot compute inner product: sketches must have matching dimensions and seed"
    )


def test_merge_into_itself_is_refused_but_inner_product_works():
    s = CountMinSketch(width=8, depth=2)
    s.add("a", 3)
    with pytest.raises(RuntimeError, match="Already mutably borrowed"):
        s.merge(s)
    assert s.total_count == 3
    assert s.inner_product(s) == 9


def test_inner_product_is_min_over_rows_of_dot_products():
    width, depth, seed = 6, 3, 1
    a = CountMinSketch(width=width, depth=depth, seed=seed)
    b = CountMinSketch(width=width, depth=depth, seed=seed)
    ma, mb = Model(width, depth, seed), Model(width, depth, seed)
    for i in range(20):
        key = f"k{i}".encode()
        cols = item_columns(key, width, depth, seed)
        a.add(key, i + 1)
        ma.add(cols, i + 1)
        if i % 3:
            b.add(key, 2 * i)
            mb.add(cols, 2 * i)
    dots = [sum(x * y for x, y in zip(ma.table[r], mb.table[r])) for r in range(depth)]
    assert a.inner_product(b) == min(dots)


def test_inner_product_saturates_products_and_sums():
    a = CountMinSketch(width=1, depth=1)
    a.add("x", 2**33)
    assert a.inner_product(a) == MAX  # 2^66 saturates
    b = CountMinSketch(width=2, depth=1)
    # two items in different columns, each square below 2^64, their sum above
    items = [f"p{i}" for i in range(10)]
    cols = {item_columns(i.encode(), 2, 1, 0)[0]: i for i in items}
    b.add(cols[0], 2**32 - 1)
    b.add(cols[1], 2**32 - 1)
    assert b.inner_product(b) == MAX


# ---------------------------------------------------------------- copy, clear


def test_copy_is_independent_and_clear_keeps_shape():
    s = CountMinSketch(width=30, depth=4, seed=11)
    s.update(["a", "b", "a"])
    c = s.copy()
    c.add("a", 10)
    assert s.query("a") == 2 and c.query("a") == 12
    assert (c.width, c.depth, c.seed) == (30, 4, 11)
    s.clear()
    assert (s.width, s.depth, s.seed, s.total_count, s.query("a")) == (30, 4, 11, 0, 0)
    assert c.total_count == 13


def test_properties_are_read_only_and_statistics_are_methods():
    s = CountMinSketch(width=10, depth=2)
    with pytest.raises(AttributeError):
        s.width = 5
    assert callable(s.error_rate) and callable(s.confidence) and callable(s.error_bound)
    assert CountMinSketch.__text_signature__ == (
        "(width=None, depth=None, error_rate=None, confidence=None, seed=0)"
    )
    assert CountMinSketch.add.__text_signature__ == "($self, item, count=1)"


# ---------------------------------------------------------------- batches without the GIL


def test_batch_update_lets_other_threads_run():
    s = CountMinSketch(width=1000, depth=8)
    items = [f"item{i}" for i in range(400_000)]
    started = threading.Event()
    refused = []

    def work():
        started.set()
        s.update(items)

    t = threading.Thread(target=work)
    t.start()
    started.wait()
    while t.is_alive():
        try:
            s.query("x")
        except RuntimeError as e:
            refused.append(str(e))
            break
    t.join()
    assert s.total_count == len(items)
    assert refused == ["Already mutably borrowed"]
