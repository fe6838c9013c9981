import json
import struct

import pytest
from oracle import xxh3

from _vorp import CountMinSketch, TopK

MAX = 2**64 - 1
CHECKSUM_SEED = 0x564F5250534B4554


def envelope(payload, tag=b"VPTK", version=1):
    return tag + bytes([version]) + struct.pack("<QQ", len(payload), xxh3(payload, CHECKSUM_SEED)) + payload


def encode(counters, k, version=1):
    out = bytes([version]) + struct.pack("<Q", len(counters))
    for item, count, error in counters:
        raw = item if isinstance(item, bytes) else item.encode()
        out += struct.pack("<Q", len(raw)) + raw + struct.pack("<QQ", count, error)
    return out + struct.pack("<Q", k)


def doc(counters, k, version=1):
    d = {"counters": [{"item": i, "count": c, "error": e} for i, c, e in counters], "k": k}
    if version is not None:
        d = {"version": version, **d}
    return json.dumps(d)


@pytest.fixture
def tracker():
    t = TopK(4)
    for item, n in [("a", 5), ("b", 3), ("c", 3), ("é", 2), ('q"\n', 2), ("z", 1)]:
        t.add(item, n)
    return t


def loaders(t, tmp_path):
    path = tmp_path / "t.bin"
    t.save(str(path))
    assert path.read_bytes() == t.to_bytes()
    return [TopK.from_bytes(t.to_bytes()), TopK.from_json(t.to_json()), TopK.load(str(path))]


# ---------------------------------------------------------------- round trips


def test_round_trips_keep_order_and_next_eviction(tracker, tmp_path):
    state = tracker.top_with_error()
    assert len(state) == 4
    loaded = loaders(tracker, tmp_path)
    for t in loaded:
        assert t.k == 4 and t.top_with_error() == state
        assert t.to_bytes() == tracker.to_bytes()
    # the rebuilt index drives eviction exactly like the original
    for item in ("new1", "a", "new2", "b", "new3"):
        for t in [tracker, *loaded]:
            t.add(item)
        assert all(t.top_with_error() == tracker.top_with_error() for t in loaded)


def test_equal_counts_keep_their_stored_order(tmp_path):
    t = TopK(3)
    t.update(["y", "x", "w"])
    for loaded in loaders(t, tmp_path):
        assert [i for i, _ in loaded.top()] == ["y", "x", "w"]
        loaded.add("v")  # w is last: it goes
        assert loaded.top_with_error() == [("v", 2, 1), ("y", 1, 0), ("x", 1, 0)]


# ---------------------------------------------------------------- layouts


def test_binary_layout():
    empty = TopK(5).to_bytes()
    assert empty[:5] == b"VPTK\x01" and len(empty) == 21 + 17
    assert empty[21:] == b"\x01" + bytes(8) + (5).to_bytes(8, "little")
    t = TopK(2)
    t.update(["a", "b", "c"])
    payload = t.to_bytes()[21:]
    assert len(payload) == 67
    assert payload == encode([("c", 2, 1), ("a", 1, 0)], 2)


def test_json_layout_and_escaping():
    t = TopK(3)
    t.add('a"b', 3)
    t.add("x\ny\\\x01/é", 2)
    assert t.to_json() == (
        "{\n"
        '  "version": 1,\n'
        '  "counters": [\n'
        "    {\n"
        '      "item": "a\\"b",\n'
        '      "count": 3,\n'
        '      "error": 0\n'
        "    },\n"
        "    {\n"
        '      "item": "x\\ny\\\\\\u0001/é",\n'
        '      "count": 2,\n'
        '      "error": 0\n'
        "    }\n"
        "  ],\n"
        '  "k": 3\n'
        "}"
    )
    assert TopK.from_json(t.to_json()).top() == [('a"b', 3), ("x\ny\\\x01/é", 2)]
    assert TopK(2).to_json() == '{\n  "version": 1,\n  "counters": [],\n  "k": 2\n}'


def test_json_string_escapes_are_read():
    text = '{"counters": [{"item": "\\u00e9\\ud83d\\ude00\\t\\/\\"", "count": 1, "error": 0}], "k": 1}'
    assert TopK.from_json(text).top() == [('é😀\t/"', 1)]
    for bad in ('"\\ud800"', '"\\x"', '"a\nb"', '"\\u12"'):
        with pytest.raises(ValueError, match="^Deserialization error: "):
            TopK.from_json('{"counters": [[' + bad + ", 1, 0]], \"k\": 1}")


# ---------------------------------------------------------------- validation


@pytest.mark.parametrize(
    "counters, k, version, message",
    [
        ([], 1, 2, "Unsupported TopK data version"),
        ([], 1, 0, "Unsupported TopK data version"),
        ([], 0, 1, "k must be positive"),
        ([("x", 1, 0)] * 3, 2, 1, "number of counters exceeds k"),
        ([("x", 1, 2)], 2, 1, "counter error exceeds count"),
        ([("x", 1, 0), ("x", 1, 0)], 2, 1, "duplicate tracked item"),
        ([("x", 1, 0), ("y", 2, 0)], 2, 1, "counters must be sorted by descending count"),
        # order of the rules: per counter, error before duplicate; sorting last
        ([("x", 2, 0), ("x", 1, 5)], 3, 1, "counter error exceeds count"),
        ([("x", 2, 0), ("x", 1, 0), ("y", 1, 5)], 3, 1, "duplicate tracked item"),
        ([("x", 1, 0), ("y", 2, 0), ("y", 2, 0)], 3, 1, "duplicate tracked item"),
        ([("x", 1, 0), ("y", 2, 3)], 3, 1, "counter error exceeds count"),
    ],
)
def test_validation(counters, k, version, message):
    for load in (
        lambda: TopK.from_bytes(envelope(encode(counters, k, version))),
        lambda: TopK.from_json(doc(counters, k, version)),
    ):
        with pytest.raises(ValueError) as exc:
            load()
        assert str(exc.value) == message


def test_valid_edge_records_load():
    t = TopK.from_json(doc([("x", 2, 0), ("y", 2, 2), ("z", 1, 0)], 3, version=None))
    assert t.top_with_error() == [("x", 2, 0), ("y", 2, 2), ("z", 1, 0)]
    t = TopK.from_bytes(envelope(encode([("b", MAX, MAX), ("a", MAX, 0)], 2)))
    assert t.top_with_error() == [("b", MAX, MAX), ("a", MAX, 0)]
    t.add("a")
    assert t.query("a") == MAX


# ---------------------------------------------------------------- JSON reader forms


def test_json_reader_forms():
    base = TopK.from_json(doc([("x", 3, 0), ("y", 1, 1)], 2))
    variants = [
        '{"k": 2, "counters": [{"error": 0, "count": 3, "item": "x", "note": [1]}, ["y", 1, 1]]}',
        '[1, [["x", 3, 0], {"item": "y", "count": 1, "error": 1}], 2]',
    ]
    for text in variants:
        assert TopK.from_json(text).to_bytes() == base.to_bytes()


@pytest.mark.parametrize(
    "text, start",
    [
        ('{"version": 1}', "Deserialization error: missing field `counters`"),
        ('{"counters": []}', "Deserialization error: missing field `k`"),
        ('{"counters": [{"item": "x"}], "k": 1}', "Deserialization error: missing field `count`"),
        ('{"counters": [{"count": 1}], "k": 1}', "Deserialization error: missing field `item`"),
        ('{"counters": [["x", 1]], "k": 1}',
         "Deserialization error: invalid length 2, expected struct Counter with 3 elements"),
        ('{"counters": [[5, 1, 0]], "k": 1}',
         "Deserialization error: invalid type: integer `5`"),
        ('{"counters": [], "k": 1, "k": 1}', "Deserialization error: duplicate field `k`"),
        ('{"counters": [], "k": -1}', "Deserialization error: invalid value: integer `-1`, expected u64"),
        ('{"version": 256, "counters": [], "k": 1}', "Deserialization error: invalid value: integer `256`"),
    ],
)
def test_json_reader_errors(text, start):
    with pytest.raises(ValueError) as exc:
        TopK.from_json(text)
    assert str(exc.value).startswith(start)


# ---------------------------------------------------------------- malformed binary


EOF = "Deserialization error: io error: unexpected end of file"


@pytest.mark.parametrize(
    "payload, start",
    [
        (encode([("ab", 1, 0)], 1)[:-1], EOF),
        (b"\x01" + struct.pack("<Q", 2**62), EOF),  # forged counter count
        (b"\x01" + struct.pack("<QQ", 1, 2**63) + b"abc", EOF),  # forged item length
        (encode([(b"\xff\xfe", 1, 0)], 1), "Deserialization error: string is not valid utf8: "),
        (encode([(b"a\xed\xa0\x80", 1, 0)], 1), "Deserialization error: string is not valid utf8: "),
    ],
)
def test_malformed_payloads(payload, start):
    with pytest.raises(ValueError) as exc:
        TopK.from_bytes(envelope(payload))
    assert str(exc.value).startswith(start)


def test_envelope_and_file_errors(tracker, tmp_path):
    with pytest.raises(ValueError, match="^invalid Vorp binary format$"):
        TopK.from_bytes(CountMinSketch(width=1, depth=1).to_bytes())
    raw = tracker.to_bytes()
    with pytest.raises(ValueError, match=r"^unsupported binary format version: 9 \(expected 1\)$"):
        TopK.from_bytes(raw[:4] + b"\x09" + raw[5:])
    with pytest.raises(ValueError, match="^binary payload checksum mismatch$"):
        TopK.from_bytes(raw[:-9] + bytes([raw[-9] ^ 0x80]) + raw[-8:])
    extra = TopK.from_bytes(envelope(raw[21:] + b"\x00\x01"))
    assert extra.top_with_error() == tracker.top_with_error()
    with pytest.raises(ValueError, match=r"^Cannot open file: No such file or directory \(os error 2\)$"):
        TopK.load(str(tmp_path / "missing"))
    with pytest.raises(ValueError, match=r"^Cannot create file: No such file or directory \(os error 2\)$"):
        tracker.save(str(tmp_path / "no" / "dir"))
    with pytest.raises(TypeError, match="argument 'data'"):
        TopK.from_json(b"{}")
    with pytest.raises(TypeError, match="argument 'data'"):
        TopK.from_bytes("abc")
