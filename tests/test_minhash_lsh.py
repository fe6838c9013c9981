"""MinHashLSH: the choice of bands and rows, candidates against brute force
and against the banding curve, keys and signatures in every accepted form,
all-or-nothing updates, merges and the byte form."""
import array
import copy
import math
import pickle
import struct

import numpy as np
import pytest

from _vorp import MinHash
from oracle import xxh3
from vorp import MinHashLSH

CHECKSUM_SEED = 0x564F5250534B4554


# ---- bands and rows -------------------------------------------------------

def banding_cost(threshold, weights, bands, rows, steps=1000):
    """The weighted error areas of 1 - (1 - s^r)^b, midpoint rule."""
    def area(lo, hi, f):
        h = (hi - lo) / steps
        return sum(f(lo + (i + 0.5) * h) for i in range(steps)) * h
    fp = area(0.0, threshold, lambda s: 1 - (1 - s ** rows) ** bands)
    fn = area(threshold, 1.0, lambda s: (1 - s ** rows) ** bands)
    return weights[0] * fp + weights[1] * fn


def least_cost(threshold, num_hashes, weights, bands=None, rows=None):
    return min(banding_cost(threshold, weights, b, r)
               for b in ([bands] if bands else range(1, num_hashes + 1))
               for r in ([rows] if rows else range(1, num_hashes // b + 1)) if b * r <= num_hashes)


@pytest.mark.parametrize("threshold, num_hashes, weights, fixed", [
    (0.8, 128, (0.5, 0.5), {}),
    (0.5, 64, (0.5, 0.5), {}),
    (0.9, 96, (0.2, 0.8), {}),
    (0.3, 32, (0.9, 0.1), {}),
    (0.7, 128, (0.5, 0.5), {"bands": 16}),
    (0.7, 128, (0.5, 0.5), {"rows": 5}),
])
def test_bands_and_rows_minimise_the_weighted_error(threshold, num_hashes, weights, fixed):
    index = MinHashLSH(threshold, num_hashes, weights=weights, **fixed)
    assert index.bands * index.rows <= num_hashes
    for name, value in fixed.items():
        assert getattr(index, name) == value
    chosen = banding_cost(threshold, weights, index.bands, index.rows)
    assert chosen <= least_cost(threshold, num_hashes, weights, **fixed) + 1e-6


def test_defaults_and_description():
    index = MinHashLSH()
    assert (index.threshold, index.num_hashes, index.weights, index.seed) == (0.8, 128, (0.5, 0.5), 0)
    assert (index.bands, index.rows) == (9, 13)
    assert MinHashLSH(0.5, 64, bands=4, rows=8, seed=3).bands == 4
    assert repr(index) == "MinHashLSH(threshold=0.8, num_hashes=128, bands=9, rows=13, seed=0, len=0)"
    assert MinHashLSH.__text_signature__ == (
        "(threshold=0.8, num_hashes=128, *, weights=(0.5, 0.5), bands=None, rows=None, seed=0)")


@pytest.mark.parametrize("kwargs, error, message", [
    ({"threshold": 1.5}, ValueError, "threshold must be between 0 and 1"),
    ({"threshold": float("nan")}, ValueError, "threshold must be between 0 and 1"),
    ({"weights": (-1.0, 1.0)}, ValueError, "weights must be finite and non-negative"),
    ({"weights": (math.inf, 1.0)}, ValueError, "weights must be finite and non-negative"),
    ({"weights": (0.0, 0.0)}, ValueError, "weights must not both be zero"),
    ({"weights": (1.0,)}, TypeError, "expected a sequence of 2 numbers"),
    ({"num_hashes": 0}, ValueError, "num_hashes must be positive"),
    ({"num_hashes": 4097}, ValueError, "num_hashes must be at most 4096"),
    ({"bands": 0}, ValueError, "bands and rows must be positive"),
    ({"bands": 20, "rows": 7}, ValueError, r"bands \* rows must not exceed num_hashes"),
    ({"rows": 129}, ValueError, r"bands \* rows must not exceed num_hashes"),
    ({"num_hashes": -1}, OverflowError, None),
])
def test_bad_parameters(kwargs, error, message):
    with pytest.raises(error, match=message):
        MinHashLSH(**kwargs)


# ---- candidates ---------------------------------------------------------------

def minhash(items, num_hashes=32, seed=0):
    m = MinHash(num_hashes, seed)
    m.update(items)
    return m


@pytest.mark.parametrize("size, overlap", [(60, 24), (60, 40), (60, 51)])
def test_candidate_probability_follows_the_banding_curve(size, overlap):
    # Pairs of sets of known Jaccard similarity: a pair is a candidate with
    # probability 1 - (1 - J^r)^b, each slot agreeing with probability J.
    jaccard = overlap / (2 * size - overlap)
    pairs, bands, rows = 400, 8, 4
    index = MinHashLSH(num_hashes=32, bands=bands, rows=rows)
    queries = []
    for p in range(pairs):
        shared = [f"{p}:s{i}" for i in range(overlap)]
        index.insert(p, minhash(shared + [f"{p}:a{i}" for i in range(size - overlap)]))
        queries.append(minhash(shared + [f"{p}:b{i}" for i in range(size - overlap)]))
    found = index.query_many(queries)
    rate = sum(p in found[p] for p in range(pairs)) / pairs
    expected = 1 - (1 - jaccard ** rows) ** bands
    assert abs(rate - expected) <= 4 * math.sqrt(expected * (1 - expected) / pairs) + 1 / pairs


BANDS, ROWS, SLOTS = 8, 4, 32


def shares_band(a, b):
    return any(np.array_equal(a[i * ROWS:(i + 1) * ROWS], b[i * ROWS:(i + 1) * ROWS]) for i in range(BANDS))


@pytest.fixture
def planted():
    """Keys of every kind over signatures from a three-letter alphabet, so
    that unrelated rows share bands too, and rows copied from others."""
    rng = np.random.default_rng(5)
    rows = rng.integers(0, 3, size=(60, SLOTS), dtype=np.uint64)
    for i in range(20, 60):
        rows[i] = np.where(rng.random(SLOTS) < 0.3, rng.integers(0, 2**63, SLOTS, dtype=np.uint64), rows[i - 20])
    keys = [f"k{i}" if i % 3 == 0 else (f"b{i}".encode() if i % 3 == 1 else i - 30) for i in range(60)]
    index = MinHashLSH(num_hashes=SLOTS, bands=BANDS, rows=ROWS)
    index.insert_many(keys, rows)
    return index, dict(zip(keys, rows))


def brute_pairs(entries, min_jaccard=None):
    items = list(entries.items())
    return {frozenset((ka, kb)) for i, (ka, a) in enumerate(items) for kb, b in items[i + 1:]
            if shares_band(a, b) and (min_jaccard is None or np.mean(a == b) >= min_jaccard)}


def test_queries_and_pairs_match_brute_force(planted):
    index, entries = planted
    queries = np.array(list(entries.values()))
    found = index.query_many(queries)
    for row, keys in zip(queries, found):
        assert set(keys) == {k for k, r in entries.items() if shares_band(row, r)}
        assert index.query(row) == keys
    pairs = index.candidate_pairs()
    assert len(pairs) == len(set(map(frozenset, pairs)))
    assert set(map(frozenset, pairs)) == brute_pairs(entries)
    assert set(map(frozenset, index.candidate_pairs(min_jaccard=0.5))) == brute_pairs(entries, 0.5)
    # Removing moves the last entry into the freed place; nothing else moves.
    for key in list(entries)[::4]:
        index.remove(key)
        del entries[key]
    assert set(index.keys()) == set(entries) and len(index) == len(entries)
    assert set(map(frozenset, index.candidate_pairs())) == brute_pairs(entries)
    assert all(set(index.query(r)) == {k for k, s in entries.items() if shares_band(r, s)} for r in queries)


def test_min_jaccard_is_the_minhash_estimate():
    a, b = minhash(["x", "y", "z", "w"]), minhash(["x", "y", "z", "v"])
    index = MinHashLSH(num_hashes=32, bands=32, rows=1)
    index.insert("a", a)
    index.insert("b", b)
    assert index.candidate_pairs(min_jaccard=a.jaccard(b)) == [("a", "b")]
    assert index.candidate_pairs(min_jaccard=a.jaccard(b) + 1e-9) == []
    # Empty slots count like any value: empty signatures are identical.
    index.insert("e1", MinHash(32))
    index.insert("e2", MinHash(32))
    assert ("e1", "e2") in index.candidate_pairs(min_jaccard=1.0)
    with pytest.raises(ValueError, match="min_jaccard must be between 0 and 1"):
        index.candidate_pairs(min_jaccard=1.5)


# ---- keys and signatures ------------------------------------------------------

@pytest.mark.parametrize("key", [
    "text", "ünï©ødé ✓", "", b"", b"\x00\xff", 0, -1, 127, 128, -129, 2**63, -2**63 - 1, 2**200, -(2**200),
])
def test_keys_come_back_as_given(key):
    index = MinHashLSH(num_hashes=SLOTS, bands=BANDS, rows=ROWS)
    row = list(range(SLOTS))
    index.insert(key, row)
    index.insert("other", row)
    for keys in (index.keys(), index.query(row), MinHashLSH.from_bytes(index.to_bytes()).keys()):
        assert keys[0] == key and type(keys[0]) is type(key)
    assert key in index
    index.remove(key)
    assert key not in index and index.keys() == ["other"]


def test_keys_of_different_kinds_are_different_keys():
    index = MinHashLSH(num_hashes=4, bands=2, rows=2)
    index.insert_many(["1", b"1", 1, np.int64(2)], [[1, 2, 3, 4]] * 4)
    assert index.keys() == ["1", b"1", 1, 2]
    with pytest.raises(ValueError, match="key is already in the index"):
        index.insert(True, [1, 2, 3, 4])  # True is the int 1
    with pytest.raises(KeyError):
        index.remove(b"2")


@pytest.mark.parametrize("key, error", [
    (1.5, TypeError), (None, TypeError), (bytearray(b"x"), TypeError), (("a",), TypeError),
    ("\ud800", UnicodeEncodeError),
])
def test_bad_keys(key, error):
    index = MinHashLSH(num_hashes=4, bands=2, rows=2)
    with pytest.raises(error):
        index.insert(key, [1, 2, 3, 4])
    with pytest.raises(error):
        index.insert_many(["fine", key], [[1, 2, 3, 4]] * 2)
    assert len(index) == 0


def test_signature_forms_agree():
    sources = [minhash([f"{i}", f"{i + 1}", "shared"], num_hashes=SLOTS, seed=3) for i in range(6)]
    words = np.array([m.signature() for m in sources], dtype=np.uint64)
    wide = np.zeros((6, 2 * SLOTS), dtype=np.uint64)
    wide[:, ::2] = words
    batches = [words, wide[:, ::2], np.asfortranarray(words), words[::-1][::-1], sources, words.tolist(),
               [array.array("Q", row) for row in words.tolist()]]
    results = []
    for batch in batches:
        index = MinHashLSH(num_hashes=SLOTS, bands=BANDS, rows=ROWS, seed=3)
        index.insert_many(list(range(6)), batch)
        results.append((index.to_bytes(), index.query_many(batch)))
    assert all(r == results[0] for r in results)
    one_by_one = MinHashLSH(num_hashes=SLOTS, bands=BANDS, rows=ROWS, seed=3)
    for i, row in enumerate([sources[0], words[1], words[2].tolist(), wide[3, ::2], array.array("Q", words[4])]):
        one_by_one.insert(i, row)
        assert one_by_one.query(row) == one_by_one.query(sources[i])
    one_by_one.insert(5, sources[5])
    assert one_by_one.to_bytes() == results[0][0]


@pytest.fixture
def filled():
    index = MinHashLSH(num_hashes=SLOTS, bands=BANDS, rows=ROWS)
    index.insert_many(["k0", "k1"], np.arange(2 * SLOTS, dtype=np.uint64).reshape(2, SLOTS))
    return index


ROW = list(range(SLOTS))


@pytest.mark.parametrize("keys, signatures, error, message", [
    (["new", "k0"], [ROW, ROW], ValueError, r"keys\[1\] is already in the index"),
    (["n1", "n2", "n1"], [ROW] * 3, ValueError, r"keys\[2\] repeats keys\[0\]"),
    (["a", "b", "c"], [ROW] * 2, ValueError, r"keys and signatures differ in length \(3 vs 2\)"),
    (["a"], np.zeros((1, 16), dtype=np.uint64), ValueError, r"Cannot insert: num_hashes mismatch \(32 vs 16\)"),
    (["a", "b"], [MinHash(SLOTS), MinHash(SLOTS, seed=9)], ValueError, r"Cannot insert: seed mismatch \(0 vs 9\)"),
    (["a", 1.5], [ROW] * 2, TypeError, "a key is a str, bytes or int, not 'float'"),
    ("ab", [ROW] * 2, TypeError, None),
    (["a"], np.zeros((1, SLOTS)), TypeError, None),
    (["a"], np.zeros(SLOTS, dtype=np.uint64), TypeError, "signatures must be a 2-D array"),
    (["a", "b"], [ROW, ROW[:-1]], ValueError, "signature rows differ in length"),
    (["a"], [[-1] * SLOTS], OverflowError, None),
    (["a", "b"], [MinHash(SLOTS), ROW], TypeError, "either all MinHash instances or all rows"),
])
def test_failed_insert_many_changes_nothing(filled, keys, signatures, error, message):
    before = filled.to_bytes()
    with pytest.raises(error, match=message):
        filled.insert_many(keys, signatures)
    assert filled.to_bytes() == before


@pytest.mark.parametrize("signature, message", [
    (MinHash(16), r"Cannot query: num_hashes mismatch \(32 vs 16\)"),
    (MinHash(SLOTS, seed=1), r"Cannot query: seed mismatch \(0 vs 1\)"),
    (ROW[:-1], r"Cannot query: num_hashes mismatch \(32 vs 31\)"),
])
def test_signatures_must_fit_the_index(filled, signature, message):
    with pytest.raises(ValueError, match=message):
        filled.query(signature)
    with pytest.raises(ValueError, match=message.replace("query", "insert")):
        filled.insert("new", signature)
    assert len(filled) == 2


# ---- merge ------------------------------------------------------------------

def test_merge_equals_inserting_everything(planted):
    whole, entries = planted
    keys, rows = list(entries), np.array(list(entries.values()))
    left = MinHashLSH(num_hashes=SLOTS, bands=BANDS, rows=ROWS)
    right = MinHashLSH(num_hashes=SLOTS, bands=BANDS, rows=ROWS)
    left.insert_many(keys[:25], rows[:25])
    right.insert_many(keys[25:], rows[25:])
    right_bytes = right.to_bytes()
    left.merge(right)
    assert left.to_bytes() == whole.to_bytes()
    assert right.to_bytes() == right_bytes


@pytest.mark.parametrize("other_kwargs, message", [
    ({"seed": 1}, r"Cannot merge: seed mismatch \(0 vs 1\)"),
    ({"bands": 4, "rows": 8}, r"Cannot merge: bands mismatch \(8 vs 4\)"),
    ({"num_hashes": 16, "bands": 8, "rows": 2}, r"Cannot merge: num_hashes mismatch \(32 vs 16\)"),
    ({}, "Cannot merge: a key is in both indexes"),
])
def test_failed_merge_changes_nothing(filled, other_kwargs, message):
    other = MinHashLSH(**{"num_hashes": SLOTS, "bands": BANDS, "rows": ROWS, **other_kwargs})
    other.insert_many(["fresh", "k1"], np.zeros((2, other.num_hashes), dtype=np.uint64))
    before = filled.to_bytes()
    with pytest.raises(ValueError, match=message):
        filled.merge(other)
    assert filled.to_bytes() == before
    with pytest.raises(RuntimeError, match="Already mutably borrowed"):
        filled.merge(filled)


# ---- byte form ----------------------------------------------------------------

def u64(v):
    return v.to_bytes(8, "little")


def lsh_payload(threshold=0.5, weights=(0.5, 0.5), num_hashes=4, bands=2, rows=2, seed=0,
                kinds=b"\x00", ends=(1,), key_bytes=b"a", signatures=((1, 2, 3, 4),)):
    return (struct.pack("<3d", threshold, *weights) + b"".join(map(u64, (num_hashes, bands, rows, seed)))
            + u64(len(kinds)) + kinds + u64(len(ends)) + b"".join(map(u64, ends))
            + u64(len(key_bytes)) + key_bytes
            + u64(len(signatures)) + b"".join(u64(len(r)) + b"".join(map(u64, r)) for r in signatures))


def envelope(payload, tag=b"VPLS", version=1):
    return tag + bytes([version]) + u64(len(payload)) + u64(xxh3(payload, CHECKSUM_SEED)) + payload


def test_byte_layout():
    index = MinHashLSH(0.5, 4, weights=(0.5, 0.5), bands=2, rows=2, seed=0)
    index.insert("a", [1, 2, 3, 4])
    index.insert_many([b"\xff", -2], [[5, 6, 7, 8], [9, 10, 11, 12]])
    assert index.to_bytes() == envelope(lsh_payload(
        kinds=b"\x00\x01\x02", ends=(1, 2, 3), key_bytes=b"a\xff\xfe",
        signatures=((1, 2, 3, 4), (5, 6, 7, 8), (9, 10, 11, 12))))


def test_round_trips(planted, tmp_path):
    index, _ = planted
    data = index.to_bytes()
    path = tmp_path / "index.vorp"
    index.save(path)
    assert path.read_bytes() == data
    for back in (MinHashLSH.from_bytes(data), MinHashLSH.load(path), pickle.loads(pickle.dumps(index)),
                 copy.deepcopy(index)):
        assert back.to_bytes() == data
        assert back.candidate_pairs() == index.candidate_pairs()
        assert (back.threshold, back.weights, back.bands, back.rows) == (index.threshold, index.weights, 8, 4)


@pytest.mark.parametrize("fields, message", [
    ({"threshold": 1.5}, "threshold must be between 0 and 1"),
    ({"weights": (0.0, 0.0)}, "weights must not both be zero"),
    ({"num_hashes": 0, "signatures": ((),)}, "num_hashes must be positive"),
    # Checked before the tables of 2**56 bands are made.
    ({"num_hashes": 2**60, "bands": 2**56, "rows": 16, "signatures": ()}, "num_hashes must be at most 4096"),
    ({"bands": 3}, r"bands \* rows must not exceed num_hashes"),
    ({"rows": 0}, "bands and rows must be positive"),
    ({"ends": (1, 1)}, "key_ends length does not match key_kinds"),
    ({"signatures": ()}, "number of signatures does not match number of keys"),
    ({"signatures": ((1, 2, 3),)}, "signature length does not match num_hashes"),
    ({"kinds": b"\x00\x00", "ends": (1, 1), "signatures": ((1, 2, 3, 4), (1, 2))}, "signatures differ in length"),
    ({"kinds": b"\x00\x00", "ends": (1, 0), "signatures": ((1, 2, 3, 4),) * 2}, "key_ends must not decrease"),
    ({"ends": (2,)}, "key_ends do not end at the end of key_bytes"),
    ({"kinds": b"\x03"}, "unknown key kind 3"),
    ({"key_bytes": b"\xff"}, "str key is not valid UTF-8"),
    ({"kinds": b"\x02", "key_bytes": b"\x05", "ends": (1,)}, None),
    ({"kinds": b"\x02", "key_bytes": b"\x05\x00", "ends": (2,)}, "int key is not in canonical form"),
    ({"kinds": b"\x02", "key_bytes": b"", "ends": (0,)}, "int key is not in canonical form"),
    ({"kinds": b"\x00\x00", "ends": (1, 2), "key_bytes": b"aa", "signatures": ((1, 2, 3, 4),) * 2},
     "duplicate key"),
])
def test_loaded_records_are_validated(fields, message):
    data = envelope(lsh_payload(**fields))
    if message is None:
        assert MinHashLSH.from_bytes(data).keys() == [5]
    else:
        with pytest.raises(ValueError, match=f"^{message}$"):
            MinHashLSH.from_bytes(data)


@pytest.mark.parametrize("data, message", [
    (b"", "invalid Vorp binary format"),
    (MinHash().to_bytes(), "invalid Vorp binary format"),
    (envelope(lsh_payload(), version=2), r"unsupported binary format version: 2 \(expected 1\)"),
    (envelope(lsh_payload())[:-1], "binary payload length does not match header"),
    (envelope(lsh_payload())[:-1] + b"\x01", "binary payload checksum mismatch"),
    (envelope(lsh_payload()[:-3]), "Deserialization error: io error: unexpected end of file"),
    (envelope(lsh_payload(kinds=b"\x00" * 10**6)[:200]), "Deserialization error: io error: unexpected end of file"),
])
def test_malformed_bytes(data, message):
    with pytest.raises(ValueError, match=message):
        MinHashLSH.from_bytes(data)
