"""Item bytes and hashing, checked through BloomFilter positions against
the xxhash package."""
import os

import pytest

import _vorp
from test_batch_paths import ITEM_CLASSES
from oracle import GAMMA, bloom_bits, caller_pair, item_pair, probes, splitmix64, xxh3

M, K = 1 << 20, 4


def positions_after_add(item, seed=0):
    bf = _vorp.BloomFilter(num_bits=M, num_hashes=K, seed=seed)
    bf.add(item)
    return bloom_bits(bf)


def expected(data: bytes, seed=0):
    return set(probes(item_pair(data, seed), M, K))


class MyStr(str):
    pass


class Shouty(str):
    def __str__(self):
        return self.upper()


class BadStr(str):
    def __str__(self):
        raise KeyError("nope")


@pytest.mark.parametrize("item, data", [
    ("abc", b"abc"),
    (b"abc", b"abc"),
    (bytearray(b"abc"), b"abc"),
    ([97, 98, 99], b"abc"),
    ((1, 2), b"\x01\x02"),
    (range(3), b"\x00\x01\x02"),
    (memoryview(b"xyz"), b"xyz"),
    ([], b""),
    (b"", b""),
    ("", b""),
    (42, b"42"),
    (None, b"None"),
    (1.5, b"1.5"),
    ([1, 300], b"[1, 300]"),
    (("a",), b"('a',)"),
    ({"a": 1}, b"{'a': 1}"),
    ([True, 2], b"\x01\x02"),
    ("é", "é".encode()),
    ("\ud800", b"\xef\xbf\xbd" * 3),
    ("a\udfffb", b"a" + b"\xef\xbf\xbd" * 3 + b"b"),
    (MyStr("hi"), b"hi"),
    (Shouty("hi"), b"HI"),
    ("x" * 300, b"x" * 300),  # past XXH3's 240-byte class
])
@pytest.mark.parametrize("seed", [0, 12345])
def test_item_bytes_and_pair(item, data, seed):
    assert positions_after_add(item, seed) == expected(data, seed)


def test_batch_matches_single_items():
    items = ["abc", b"abc", 42, None, "\ud800", bytearray(b"q"), MyStr("s"), [1, 300], "é" * 50]
    batch = _vorp.BloomFilter(num_bits=M, num_hashes=K)
    batch.update(items)
    single = _vorp.BloomFilter(num_bits=M, num_hashes=K)
    for item in items:
        single.add(item)
    assert bloom_bits(batch) == bloom_bits(single)
    assert batch.query_many(items + ["absent"]) == [True] * len(items) + [False]


def test_str_batch_is_its_characters():
    bf = _vorp.BloomFilter(num_bits=M, num_hashes=K)
    bf.update("ab")
    assert bloom_bits(bf) == expected(b"a") | expected(b"b")
    assert len(bf) == 2


def test_str_failure_propagates_and_batch_adds_nothing():
    class Boom:
        def __str__(self):
            raise KeyError("boom")

    bf = _vorp.BloomFilter(num_bits=M, num_hashes=K)
    with pytest.raises(KeyError):
        bf.add(Boom())
    with pytest.raises(KeyError):
        bf.update(["a", "b", Boom()])

    def gen():
        yield "a"
        raise ValueError("iterator failed")

    with pytest.raises(ValueError, match="iterator failed"):
        bf.update(gen())
    assert len(bf) == 0 and bf.bit_count() == 0


def test_str_subclass_whose_str_raises_is_unprintable():
    bf = _vorp.BloomFilter(num_bits=M, num_hashes=K)
    import sys
    seen = []
    old, sys.unraisablehook = sys.unraisablehook, seen.append
    try:
        bf.add(BadStr("x"))
    finally:
        sys.unraisablehook = old
    assert len(seen) == 1 and isinstance(seen[0].exc_value, KeyError)
    assert bloom_bits(bf) == expected(b"<unprintable BadStr object>")


def test_xxh3_empty_input_reference_value():
    assert xxh3(b"", 0) == 0x2D06800538D394C2


@pytest.mark.parametrize("h, seed", [(0, 0), (5, 0), (2**64 - 1, 0), (123, 7), (0xFFFFFFFFFFFFFFFE, 0)])
def test_caller_hash_pair(h, seed):
    bf = _vorp.BloomFilter(num_bits=M, num_hashes=K, seed=seed)
    bf.add_hash(h)
    assert bloom_bits(bf) == set(probes(caller_pair(h, seed), M, K))


def test_second_caller_hash_of_zero_is_replaced_by_gamma():
    h = 0xFFFFFFFFFFFFFFFE
    assert splitmix64(h ^ GAMMA) == 0
    h1, h2 = caller_pair(h)
    assert h2 == GAMMA
    assert splitmix64(0) == 0xE220A8397B1DCDAF


def test_hashes_and_items_use_different_derivations():
    bf = _vorp.BloomFilter(num_bits=M, num_hashes=K)
    bf.add_hash(5)
    assert not bf.contains("5")
    assert bf.query_hashes([5, 6]) == [True, False]


# Text beyond ASCII is encoded by the extension itself; the reference is the
# interpreter's own rule: lone surrogates pass through the UTF-8 encoder and
# every invalid byte is then replaced by U+FFFD.
def text_bytes(text: str) -> bytes:
    return text.encode("utf-8", "surrogatepass").decode("utf-8", "replace").encode("utf-8")


TEXTS = [
    "", "plain ascii", "café", "naïve façade", "Ελληνικά", "русский текст", "中文字符", "日本語のテキスト",
    "한국어", "עברית", "العربية", "हिन्दी", "emoji 😀👍🏽", "🏳️‍🌈",
    "\x7f\x80\u07ff\u0800\ud7ff\ue000\uffff\U00010000\U0010ffff",  # every width boundary
    "\ud800", "\udfff", "a\ud83db", "\ud83d\ude00", "\ude00\ud83d", "x\udc80" * 3,  # lone surrogates
    "é" * 70,  # 140 bytes: over the short-item limit
    "€" * 100 + "\ud800" + "a" * 50,
    "abcdefgé" * 600,
    "😀" * 20000,  # 80 KB: a block of its own in the copy arena
    MyStr("straße"), Shouty("straße"), MyStr("\udc00z"),
]


def text_items_and_bytes():
    items = []
    for i, text in enumerate(TEXTS):
        items += [text, f"ascii-{i}", b"raw-%d" % i]  # interleaved with in-place items
    return items, [x if isinstance(x, bytes) else text_bytes(str(x)) for x in items]


@pytest.mark.parametrize("cls", ITEM_CLASSES)
def test_text_items_equal_their_utf8_bytes(cls):
    items, expected_bytes = text_items_and_bytes()
    by_text, by_bytes = ITEM_CLASSES[cls](), ITEM_CLASSES[cls]()
    by_text.update(items)
    by_bytes.update(expected_bytes)
    assert by_text.to_bytes() == by_bytes.to_bytes()
    one_by_one = ITEM_CLASSES[cls]()
    for item in items:
        one_by_one.add(item)
    assert one_by_one.to_bytes() == by_bytes.to_bytes()
    if hasattr(by_bytes, "query_many"):
        assert by_bytes.query_many(items) == [by_bytes.query(x) for x in items] == by_bytes.query_many(expected_bytes)


@pytest.mark.parametrize("cls", ITEM_CLASSES)
def test_non_ascii_keys_are_left_as_they_were(cls):
    # Nothing may be cached on the caller's strings (such as a UTF-8 copy).
    import sys

    obj = ITEM_CLASSES[cls]()
    calls = {"update": obj.update, "add": lambda keys: [obj.add(k) for k in keys]}
    if hasattr(obj, "query_many"):
        calls["query_many"] = obj.query_many
        calls["query"] = lambda keys: [obj.query(k) for k in keys]
    if hasattr(type(obj), "__contains__"):
        calls["in"] = lambda keys: [k in obj for k in keys]
    for name, call in calls.items():
        keys = [f"clé-{i}-€-😀".encode().decode() for i in range(100)] + ["\ud800 lone", "é" * 300]
        sizes = [sys.getsizeof(k) for k in keys]
        call(keys)
        assert [sys.getsizeof(k) for k in keys] == sizes, name


def test_random_text_matches_reference_encoding():
    # Mostly ASCII with characters of every UTF-8 width and lone surrogates
    # at random places and lengths, across the encoder's groups of eight.
    import random

    rng = random.Random(7)
    wide = [(0x80, 0x7FF), (0x800, 0xD7FF), (0xD800, 0xDFFF), (0xE000, 0xFFFF), (0x10000, 0x10FFFF)]
    texts = []
    for _ in range(3000):
        chars = [chr(rng.randint(*rng.choice(wide))) if rng.random() < 0.3 else chr(rng.randint(0, 0x7F))
                 for _ in range(rng.randrange(0, 40))]
        texts.append("".join(chars))
    by_text, by_bytes = (_vorp.CountMinSketch(width=1 << 12, depth=4) for _ in "ab")
    by_text.update(texts)
    by_bytes.update([text_bytes(t) for t in texts])
    assert by_text.to_bytes() == by_bytes.to_bytes()
    # TopK keeps the text itself: it must come back unchanged.
    clean = list(dict.fromkeys(t for t in texts if not any(0xD800 <= ord(c) <= 0xDFFF for c in t)))
    tracker = _vorp.TopK(len(clean))
    tracker.update(clean)
    assert sorted(item for item, _ in tracker.top()) == sorted(clean)


# Property check of the same rule over texts built to reach every path of
# the encoder: one-, two- and four-byte str (the widest character decides),
# ASCII runs of every length around the encoder's words of four and eight,
# letters of each UTF-8 width, lone surrogates, and long texts.
CHARACTER_CLASSES = {
    "latin1": (0x80, 0xFF),
    "two_bytes": (0x100, 0x7FF),
    "three_bytes": (0x800, 0xD7FF),
    "surrogate": (0xD800, 0xDFFF),
    "astral": (0x10000, 0x10FFFF),
}


def _texts():
    from hypothesis import strategies as st

    ascii_run = st.integers(0, 19).map(lambda n: "".join(chr(0x61 + i % 26) for i in range(n)))
    long_ascii_run = st.integers(20, 300).map(lambda n: "x" * n)

    def letters(name):
        low, high = CHARACTER_CLASSES[name]
        return st.text(st.characters(min_codepoint=low, max_codepoint=high), min_size=1, max_size=9)

    @st.composite
    def text(draw):
        # The classes a text may use fix its str kind (one, two or four bytes).
        allowed = draw(st.sampled_from([["latin1"], ["latin1", "two_bytes", "three_bytes", "surrogate"],
                                        list(CHARACTER_CLASSES)]))
        parts = draw(st.lists(st.one_of(ascii_run, long_ascii_run, *map(letters, allowed)), max_size=8))
        return "".join(parts)

    return st.lists(text(), min_size=1, max_size=20)


def test_texts_of_every_kind_match_their_reference_bytes():
    hypothesis = pytest.importorskip("hypothesis")

    @hypothesis.settings(max_examples=300, deadline=None)
    @hypothesis.given(_texts())
    def check(texts):
        texts = [t.encode("utf-8", "surrogatepass").decode("utf-8", "surrogatepass") for t in texts]  # fresh
        expected_bytes = [text_bytes(t) for t in texts]
        # Digested while read (BloomFilter) and kept in the arena (CountMinSketch).
        for make in (lambda: _vorp.BloomFilter(num_bits=1 << 12, num_hashes=3),
                     lambda: _vorp.CountMinSketch(width=1 << 8, depth=2)):
            by_text, by_bytes = make(), make()
            by_text.update(texts)
            by_bytes.update(expected_bytes)
            assert by_text.to_bytes() == by_bytes.to_bytes()
        # TopK refuses lone surrogates and otherwise keeps the text exactly.
        for t in texts:
            tracker = _vorp.TopK(1)
            if any(0xD800 <= ord(c) <= 0xDFFF for c in t):
                with pytest.raises(UnicodeEncodeError):
                    tracker.update([t])
            else:
                tracker.update([t])
                assert tracker.top() == [(t, 1)]

    check()


def test_str_route_follows_the_switch():
    """CI runs this file twice, the second time with VORP_STR_FALLBACK=1,
    which makes every str take the route of an interpreter whose str layout
    the import-time probe does not recognise."""
    import vorp._native

    assert vorp._native._str_layout_known() == (os.environ.get("VORP_STR_FALLBACK") != "1")
