import json
import struct

import pytest
from oracle import GAMMA, xxh3

from _vorp import CountMinSketch, TopK

MAX = 2**64 - 1
CHECKSUM_SEED = 0x564F5250534B4554


def envelope(payload, tag=b"VPCM", version=1):
    return tag + bytes([version]) + struct.pack("<QQ", len(payload), xxh3(payload, CHECKSUM_SEED)) + payload


def payload_of(sketch):
    raw = sketch.to_bytes()
    assert raw[:5] == b"VPCM\x01"
    return raw[21:]


def encode(table, width, depth, count=0, seed=0, version=2):
    out = bytes([version]) + struct.pack("<Q", len(table))
    for row in table:
        out += struct.pack("<Q", len(row)) + struct.pack(f"<{len(row)}Q", *row)
    return out + struct.pack("<QQQQ", width, depth, count, seed)


def doc(**fields):
    base = {"version": 2, "table": [[0, 1], [2, 0]], "width": 2, "depth": 2, "count": 3, "seed": 0}
    base.update(fields)
    return json.dumps({k: v for k, v in base.items() if v is not None})


@pytest.fixture
def sketch():
    s = CountMinSketch(width=7, depth=3, seed=99)
    s.update(["a", "b", "a", "c"])
    s.add_hash(12345, 7)
    s.add("big", MAX)
    return s


def assert_same(a, b):
    assert (a.width, a.depth, a.seed, a.total_count) == (b.width, b.depth, b.seed, b.total_count)
    probes = ["a", "b", "c", "big", "zzz"]
    assert a.query_many(probes) == b.query_many(probes)
    assert a.query_hash(12345) == b.query_hash(12345)
    assert a.to_bytes() == b.to_bytes()


# ---------------------------------------------------------------- round trips


def test_round_trips(sketch, tmp_path):
    assert_same(CountMinSketch.from_bytes(sketch.to_bytes()), sketch)
    assert_same(CountMinSketch.from_json(sketch.to_json()), sketch)
    path = tmp_path / "s.bin"
    assert sketch.save(str(path)) is None
    assert path.read_bytes() == sketch.to_bytes()
    assert_same(CountMinSketch.load(str(path)), sketch)
    # from_bytes takes any byte sequence
    assert_same(CountMinSketch.from_bytes(bytearray(sketch.to_bytes())), sketch)


def test_loaded_sketch_keeps_counting(sketch):
    loaded = CountMinSketch.from_json(sketch.to_json())
    loaded.add("a", 2)
    sketch.add("a", 2)
    assert_same(loaded, sketch)


# ---------------------------------------------------------------- binary layout


def test_payload_layout_matches_the_columns():
    width, depth, seed = 3, 2, 5
    s = CountMinSketch(width=width, depth=depth, seed=seed)
    s.add(b"k", 4)
    p = payload_of(s)
    assert len(p) == 41 + depth * (8 + 8 * width) == 105
    assert p[0] == 2 and p[1:9] == (2).to_bytes(8, "little")
    table = [[0] * width for _ in range(depth)]
    for r in range(depth):
        table[r][xxh3(b"k", (seed + r * GAMMA) & MAX) % width] = 4
    assert p == encode(table, width, depth, count=4, seed=seed)


def test_json_layout():
    s = CountMinSketch(width=2, depth=1, seed=7)
    s.add_hash(0, 3)
    text = s.to_json()
    row = json.loads(text)["table"][0]
    assert sorted(row) == [0, 3]
    assert text == (
        "{\n"
        '  "version": 2,\n'
        '  "table": [\n'
        "    [\n"
        f"      {row[0]},\n"
        f"      {row[1]}\n"
        "    ]\n"
        "  ],\n"
        '  "width": 2,\n'
        '  "depth": 1,\n'
        '  "count": 3,\n'
        '  "seed": 7\n'
        "}"
    )
    big = CountMinSketch(width=1, depth=1, seed=MAX)
    big.add("x", MAX)
    assert json.loads(big.to_json()) == {
        "version": 2, "table": [[MAX]], "width": 1, "depth": 1, "count": MAX, "seed": MAX
    }


# ---------------------------------------------------------------- malformed binary


@pytest.mark.parametrize(
    "payload, message",
    [
        (encode([[0]], 1, 1, version=1), "Unsupported Count-Min Sketch data version"),
        (encode([[0]], 1, 1, version=3), "Unsupported Count-Min Sketch data version"),
        (encode([], 0, 0), "width and depth must be positive"),
        (encode([[0, 0]], 2, 0), "width and depth must be positive"),
        (encode([[0, 0]], 2, 2), "table dimensions do not match width and depth"),
        (encode([[0, 0], [0]], 2, 2), "table dimensions do not match width and depth"),
        (encode([[0, 0], [0, 0, 0]], 2, 2), "table dimensions do not match width and depth"),
        (encode([[1]], 1, 1)[:-1], "Deserialization error: io error: unexpected end of file"),
        (b"", "Deserialization error: io error: unexpected end of file"),
        # forged counts promise more than the payload holds: no huge allocation
        (b"\x02" + struct.pack("<Q", 2**60), "Deserialization error: io error: unexpected end of file"),
        (b"\x02" + struct.pack("<QQ", 1, 2**61) + bytes(64),
         "Deserialization error: io error: unexpected end of file"),
        # a whole first row, then a depth the rest cannot hold; the rows after
        # a ragged one are still read to the end
        (b"\x02" + struct.pack("<QQQQ", 2**60, 2, 7, 7), "Deserialization error: io error: unexpected end of file"),
        (b"\x02" + struct.pack("<QQQQ", 3, 1, 7, 2), "Deserialization error: io error: unexpected end of file"),
    ],
)
def test_malformed_payloads(payload, message):
    with pytest.raises(ValueError) as exc:
        CountMinSketch.from_bytes(envelope(payload))
    assert str(exc.value) == message


def test_envelope_checks(sketch):
    raw = sketch.to_bytes()
    cases = [
        (raw[:20], "invalid Vorp binary format"),
        (TopK(3).to_bytes(), "invalid Vorp binary format"),
        (raw[:4] + b"\x02" + raw[5:], "unsupported binary format version: 2 (expected 1)"),
        (raw + b"\x00", "binary payload length does not match header"),
        (raw[:-1] + bytes([raw[-1] ^ 1]), "binary payload checksum mismatch"),
    ]
    for data, message in cases:
        with pytest.raises(ValueError) as exc:
            CountMinSketch.from_bytes(data)
        assert str(exc.value) == message


def test_extra_payload_bytes_are_ignored(sketch):
    loaded = CountMinSketch.from_bytes(envelope(payload_of(sketch) + b"junk"))
    assert_same(loaded, sketch)


def test_count_is_not_checked_against_counters():
    s = CountMinSketch.from_bytes(envelope(encode([[1, 0]], 2, 1, count=1000, seed=3)))
    assert s.total_count == 1000 and s.seed == 3


# ---------------------------------------------------------------- JSON reading


@pytest.mark.parametrize(
    "text, message",
    [
        (doc(version=None), "Unsupported Count-Min Sketch data version"),
        (doc(version=1), "Unsupported Count-Min Sketch data version"),
        (doc(width=0, table=[]), "width and depth must be positive"),
        (doc(table=[[0, 1], [2]]), "table dimensions do not match width and depth"),
        (doc(depth=3), "table dimensions do not match width and depth"),
    ],
)
def test_json_validation(text, message):
    with pytest.raises(ValueError) as exc:
        CountMinSketch.from_json(text)
    assert str(exc.value) == message


@pytest.mark.parametrize(
    "text, start",
    [
        (doc(version=300), "Deserialization error: invalid value: integer `300`, expected u8"),
        (doc(table=None, seed=None), "Deserialization error: missing field `table`"),
        (doc(count=None, seed=None), "Deserialization error: missing field `count`"),
        (doc(seed=-1), "Deserialization error: invalid value: integer `-1`, expected u64"),
        (doc(width=2**64), "Deserialization error:"),
        (doc(table=[[0, "1"], [2, 0]]), "Deserialization error: invalid type: string \"1\", expected u64"),
        (doc()[:-1] + ', "width": 2}', "Deserialization error: duplicate field `width`"),
        ("", "Deserialization error: EOF while parsing a value at line 1 column 0"),
        (doc() + " x", "Deserialization error: trailing characters"),
        ("5", "Deserialization error: invalid type: integer `5`, expected struct CountMinSketchData"),
    ],
)
def test_json_reader_errors(text, start):
    with pytest.raises(ValueError) as exc:
        CountMinSketch.from_json(text)
    assert str(exc.value).startswith(start)
    assert " at line " in str(exc.value)


def test_json_reader_accepts_variants():
    expected = CountMinSketch.from_json(doc())
    assert expected.total_count == 3 and expected.width == 2
    compact_reordered = '{"seed":0,"count":3,"depth":2,"width":2,"table":[[0,1],[2,0]],"version":2}'
    with_extra = doc()[:-1] + ', "note": {"x": [1, 2, null]}}'
    as_array = json.dumps([2, [[0, 1], [2, 0]], 2, 2, 3, 0])
    for text in (compact_reordered, with_extra, as_array):
        assert CountMinSketch.from_json(text).to_bytes() == expected.to_bytes()
    with pytest.raises(TypeError, match="argument 'data'"):
        CountMinSketch.from_json(doc().encode())


# ---------------------------------------------------------------- files


def test_file_errors(tmp_path, sketch):
    missing = tmp_path / "nope" / "s.bin"
    with pytest.raises(ValueError) as exc:
        sketch.save(str(missing))
    assert str(exc.value) == "Cannot create file: No such file or directory (os error 2)"
    with pytest.raises(ValueError) as exc:
        CountMinSketch.load(str(tmp_path / "absent.bin"))
    assert str(exc.value) == "Cannot open file: No such file or directory (os error 2)"
    with pytest.raises(ValueError) as exc:
        CountMinSketch.load(str(tmp_path))
    assert str(exc.value) == "Read error: Is a directory (os error 21)"
    with pytest.raises(TypeError, match="argument 'path'"):
        sketch.save(b"x")
    bad = tmp_path / "bad.bin"
    bad.write_bytes(b"VPCM")
    with pytest.raises(ValueError, match="^invalid Vorp binary format$"):
        CountMinSketch.load(str(bad))
