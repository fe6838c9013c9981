import random
import threading

import pytest

from _vorp import TopK

MAX = 2**64 - 1


class RefTopK:
    """Straightforward Space-Saving list to compare the tracker against."""

    def __init__(self, k):
        self.k = k
        self.c = []  # [item, count, error], largest count first

    def add(self, item, n=1):
        if n == 0:
            return
        for i, e in enumerate(self.c):
            if e[0] == item:
                e[1] = min(e[1] + n, MAX)
                return self._up(i)
        if len(self.c) < self.k:
            self.c.append([item, n, 0])
        else:
            m = self.c[-1][1]
            self.c[-1] = [item, min(n + m, MAX), m]
        self._up(len(self.c) - 1)

    def _up(self, i):
        while i > 0 and self.c[i - 1][1] < self.c[i][1]:
            self.c[i - 1], self.c[i] = self.c[i], self.c[i - 1]
            i -= 1

    def merge(self, other):
        def floor(t):
            return t.c[self.k - 1][1] if len(t.c) == self.k else 0

        sf, of = floor(self), floor(other)
        theirs = {e[0]: e for e in other.c}
        mine = {e[0] for e in self.c}
        out = []
        for item, count, err in self.c:
            o = theirs.get(item)
            add_c, add_e = (o[1], o[2]) if o else (of, of)
            out.append([item, min(count + add_c, MAX), min(err + add_e, MAX)])
        for item, count, err in other.c:
            if item not in mine:
                out.append([item, min(count + sf, MAX), min(err + sf, MAX)])
        out.sort(key=lambda e: (-e[1], e[0].encode()))
        self.c = out[: self.k]

    def triples(self):
        return [tuple(e) for e in self.c]


def make(k, *items):
    t = TopK(k)
    for it in items:
        if isinstance(it, tuple):
            t.add(*it)
        else:
            t.add(it)
    return t


# ---------------------------------------------------------------- construction and reports


def test_construction():
    with pytest.raises(ValueError, match="^k must be positive$"):
        TopK(0)
    with pytest.raises(TypeError):
        TopK()
    with pytest.raises(OverflowError):
        TopK(-1)
    t = TopK(5)
    assert t.k == 5 and len(t) == 0 and not t
    assert t.min_count() == 0 and t.top() == [] and t.top_with_error() == []
    assert repr(t) == str(t) == "TopK(k=5, tracked=0, min_count=0)"
    assert TopK.__text_signature__ == "(k)"


def test_eviction_worked_example():
    t = make(2, "a", "b", "c")
    assert t.top() == [("c", 2), ("a", 1)]
    assert t.top_with_error() == [("c", 2, 1), ("a", 1, 0)]
    assert t.query("b") == 0 and "b" not in t and not t.contains("b")
    assert t["c"] == t.count("c") == 2 and "c" in t
    assert t.min_count() == 1 and len(t) == 2
    assert repr(t) == "TopK(k=2, tracked=2, min_count=1)"


def test_equal_counts_keep_arrival_order():
    assert make(3, "b", "a").top() == [("b", 1), ("a", 1)]
    # a grown counter passes only strictly smaller ones
    t = make(4, "a", "b", "c", "c")
    assert t.top() == [("c", 2), ("a", 1), ("b", 1)]
    t.add("b")
    assert t.top() == [("c", 2), ("b", 2), ("a", 1)]


def test_full_list_evicts_the_last_of_equal_smallest():
    t = make(3, ("x", 5), "p", "q")
    # p and q tie at 1; q was placed last, so q goes
    t.add("r")
    assert t.top_with_error() == [("x", 5, 0), ("r", 2, 1), ("p", 1, 0)]
    t.add("s", 0)
    assert "s" not in t and len(t) == 3


@pytest.mark.parametrize(
    "k, alphabet, skewed",
    [(1, 3, True), (3, 6, True), (5, 40, True), (8, 8, True), (16, 200, True), (64, 300, False), (300, 2000, False)],
)
def test_matches_reference_on_random_streams(k, alphabet, skewed):
    rng = random.Random(k * 1000 + alphabet)
    t, ref = TopK(k), RefTopK(k)
    for _ in range(2000):
        rank = int(rng.paretovariate(1.2)) if skewed else rng.randrange(alphabet)
        item = f"i{rank % alphabet}"
        n = 2**62 if rng.random() < 0.002 else rng.choice([1, 1, 1, 1, 2, 5, 0])
        t.add(item, n)
        ref.add(item, n)
        assert t.top_with_error() == ref.triples()
    assert t.query_many([e[0] for e in ref.c] + ["absent"]) == [e[1] for e in ref.c] + [0]
    # Every item ever seen: evicted ones must no longer be found.
    tracked = {e[0]: e[1] for e in ref.c}
    everyone = [f"i{r}" for r in range(alphabet)]
    assert t.query_many(everyone) == [tracked.get(x, 0) for x in everyone]


def test_top_limits():
    t = make(5, "a", "b", "c")
    assert t.top(0) == []
    assert len(t.top(100)) == 3
    assert t.top(2) == [("a", 1), ("b", 1)]
    assert t.top(None) == t.top()
    assert t.top_with_error(1) == [("a", 1, 0)]
    with pytest.raises(OverflowError):
        t.top(-1)


def test_saturation():
    t = make(2, ("x", MAX - 1))
    t.add("x", 5)
    t.add("x")
    assert t.query("x") == MAX
    t.add("y", 3)
    t.add("z", MAX)  # evicts y: count saturates, error is y's count
    assert t.top_with_error() == [("x", MAX, 0), ("z", MAX, 3)]


# ---------------------------------------------------------------- item types


@pytest.mark.parametrize("bad", [b"x", 5, None, ["a"], 1.5])
def test_only_str_items(bad):
    t = make(3, "a")
    with pytest.raises(TypeError, match="argument 'item'"):
        t.add(bad)
    with pytest.raises(TypeError):
        t.add_count(bad, -1)  # the item is converted before the count
    with pytest.raises(TypeError):
        t.query(bad)
    with pytest.raises(TypeError):
        t.contains(bad)
    with pytest.raises(TypeError):
        bad in t  # noqa: B015 - not False: the operand is refused
    with pytest.raises(TypeError):
        t[bad]
    assert t.top_with_error() == [("a", 1, 0)]


def test_item_sequences():
    t = make(3, "a")
    with pytest.raises(TypeError, match="Can't extract `str` to `Vec`"):
        t.update("abc")
    with pytest.raises(TypeError, match="PyString"):
        t.update(["b", 1])
    with pytest.raises(TypeError, match="Sequence"):
        t.update({"b"})
    with pytest.raises(TypeError, match="Can't extract `str` to `Vec`"):
        t.query_many("ab")
    assert t.top_with_error() == [("a", 1, 0)]
    t.update(("b", "a"))
    t.update_many(["c", "b", "b"])
    assert t.top() == [("b", 3), ("a", 2), ("c", 1)]
    assert t.query_many(["c", "zz", "b"]) == [1, 0, 3]
    t.update([])
    assert len(t) == 3


def test_items_are_keyed_by_utf8_text():
    class S(str):
        pass

    t = TopK(5)
    t.add(S("é"))
    t.add("é")
    assert t.query("é") == 2 and t.top() == [("é", 2)]
    with pytest.raises(UnicodeEncodeError):
        t.add("\ud800")
    assert len(t) == 1


@pytest.mark.parametrize("texts", [
    ["é", "café", "日本語", "😀x", "a" * 200 + "é", "Ωmega", "plain", "ß" * 3],
    [f"clé-{i}-€" for i in range(40)] + [f"key-{i}" for i in range(20)],
])
def test_non_ascii_keys_in_every_call(texts):
    import sys

    def fresh():
        return [x.encode().decode() for x in texts]

    t = TopK(64)
    batch = fresh()
    sizes = [sys.getsizeof(x) for x in batch]
    t.update(batch)
    t.update_many(batch)
    singles = fresh()
    for x in singles:
        t.add(x)
    assert sorted(t.top()) == sorted((x, 3) for x in texts)
    queries = fresh()
    assert t.query_many(queries) == [3] * len(texts)
    assert [t.query(x) for x in queries] == [3] * len(texts)
    assert all(x in t for x in queries)
    # Nothing is left cached on the caller's strings.
    assert [sys.getsizeof(x) for x in batch] == sizes
    assert [sys.getsizeof(x) for x in singles + queries] == sizes + sizes
    with pytest.raises(UnicodeEncodeError):
        t.update(fresh() + ["\udc80"])
    with pytest.raises(UnicodeEncodeError):
        t.query_many(["é\ud800"])
    assert sorted(t.top()) == sorted((x, 3) for x in texts)


# ---------------------------------------------------------------- merge


def test_merge_worked_example():
    a = make(2, ("x", 5), ("y", 3))
    b = make(2, ("y", 4), ("z", 2))
    a.merge(b)
    assert a.top_with_error() == [("x", 7, 2), ("y", 7, 0)]
    assert len(a) == 2 and "z" not in a
    assert b.top_with_error() == [("y", 4, 0), ("z", 2, 0)]
    # the rebuilt index keeps working: z evicts the last counter (y)
    a.add("z")
    assert a.top_with_error() == [("z", 8, 7), ("x", 7, 2)]


def test_merge_of_half_full_trackers_uses_floor_zero():
    a = make(4, ("x", 3), ("y", 1))
    b = make(4, ("y", 2), ("w", 1))
    a.merge(b)
    assert a.top_with_error() == [("x", 3, 0), ("y", 3, 0), ("w", 1, 0)]


def test_merge_tie_break_is_byte_order_with_prefix_first():
    a = make(6, ("ab", 2), ("z", 2), ("é", 2))
    b = make(6, ("a", 2), ("B", 2), ("abc", 2))
    a.merge(b)
    assert [i for i, _ in a.top()] == ["B", "a", "ab", "abc", "z", "é"]


@pytest.mark.parametrize("seed", range(6))
def test_merge_matches_reference(seed):
    rng = random.Random(seed)
    k = rng.choice([1, 2, 3, 5, 8])
    ta, tb, ra, rb = TopK(k), TopK(k), RefTopK(k), RefTopK(k)
    for t, r in ((ta, ra), (tb, rb)):
        for _ in range(rng.randrange(0, 60)):
            item, n = f"i{rng.randrange(12)}", rng.randrange(1, 4)
            t.add(item, n)
            r.add(item, n)
    ta.merge(tb)
    ra.merge(rb)
    assert ta.top_with_error() == ra.triples()
    for item in ("i0", "i1", "i2", "i11"):
        ta.add(item)
        ra.add(item)
    assert ta.top_with_error() == ra.triples()


def test_merge_errors():
    a, b = make(2, "x"), TopK(3)
    with pytest.raises(ValueError) as exc:
        a.merge(b)
    assert str(exc.value) == "Cannot merge: k mismatch (2 vs 3)"
    with pytest.raises(RuntimeError, match="Already mutably borrowed"):
        a.merge(a)
    with pytest.raises(TypeError, match="argument 'other'"):
        a.merge("x")
    assert a.top() == [("x", 1)]


def test_merge_saturates():
    a = make(2, ("x", MAX), ("y", MAX))
    b = make(2, ("x", 5), ("z", 1))
    a.merge(b)
    assert a.top_with_error() == [("x", MAX, 0), ("y", MAX, 1)]


# ---------------------------------------------------------------- copy, clear, size


def test_copy_and_clear():
    t = make(2, "a", "b", "b")
    c = t.copy()
    c.add("c")
    assert t.top() == [("b", 2), ("a", 1)]
    assert c.top_with_error() == [("b", 2, 0), ("c", 2, 1)]
    t.clear()
    assert len(t) == 0 and t.k == 2 and "a" not in t
    t.add("q")
    assert t.top() == [("q", 1)]


def test_size_in_bytes():
    t = TopK(10)
    assert t.size_in_bytes == 320
    t.add("abc")
    assert t.size_in_bytes == 339
    t.add("é")
    assert t.size_in_bytes == 339 + 18


def test_size_in_bytes_saturates_for_huge_k():
    t = TopK(2**60)
    assert t.size_in_bytes == MAX
    t.add("x")
    assert t.size_in_bytes == MAX and len(t) == 1
    assert TopK(2**59 - 1).size_in_bytes == 2**64 - 32


# ---------------------------------------------------------------- batches without the GIL


def test_batch_update_lets_other_threads_run():
    t = TopK(1000)
    items = [f"item{i % 5000}" for i in range(1_000_000)]
    started = threading.Event()
    refused = []

    def work():
        started.set()
        t.update(items)

    th = threading.Thread(target=work)
    th.start()
    started.wait()
    while th.is_alive():
        try:
            t.add("x")
        except RuntimeError as e:
            refused.append(str(e))
            break
    th.join()
    assert refused == ["Already borrowed"]


def test_str_subclass_texts_are_the_same_keys():
    # A subclass instance is read through a copy of its code points, an exact
    # str in place: both must give the same UTF-8 keys.
    class S(str):
        pass

    texts = ["é", "café", "日本語", "😀x", "a" * 200 + "é"]
    t = TopK(16)
    t.update([S(x) for x in texts])
    t.update(texts)
    assert sorted(t.top()) == sorted((x, 2) for x in texts)
    with pytest.raises(UnicodeEncodeError):
        t.update([S("é\ud800")])
    assert sorted(t.top()) == sorted((x, 2) for x in texts)
