import json
import struct

import pytest
import xxhash

from _vorp import BloomFilter
from _vorp import CountingBloomFilter as CBF

TOP = 2**64 - 1


def envelope(payload, tag=b"VPCB", version=2):
    checksum = xxhash.xxh3_64_intdigest(payload, seed=0x564F5250534B4554)
    return tag + bytes([version]) + struct.pack("<QQ", len(payload), checksum) + payload


def payload(counters, num_counters=None, num_hashes=3, count=0, seed=0):
    n = len(counters) if num_counters is None else num_counters
    return struct.pack("<Q", len(counters)) + bytes(counters) + struct.pack("<QIQQ", n, num_hashes, count, seed)


def fields(f):
    return (f.num_counters, f.num_hashes, repr(f), f.seed, f.to_bytes())


@pytest.fixture
def busy():
    """A filter with a 255 counter, a saturated count and a large seed."""
    return CBF.from_bytes(envelope(payload([255, 0, 7, 1, 0], num_hashes=2, count=TOP, seed=TOP - 5)))


def test_binary_layout():
    f = CBF(num_counters=10, num_hashes=2, seed=9)
    f.add("a")
    raw = f.to_bytes()
    body = raw[21:]
    assert len(body) == 46 and raw[:5] == b"VPCB\x02"
    assert raw == envelope(payload(list(body[8:18]), num_hashes=2, count=1, seed=9))


def test_json_layout():
    f = CBF(num_counters=2, num_hashes=1, seed=7)
    assert f.to_json() == (
        '{\n  "counters": [\n    0,\n    0\n  ],\n  "num_counters": 2,\n'
        '  "num_hashes": 1,\n  "count": 0,\n  "seed": 7\n}'
    )


def test_round_trips(busy, tmp_path):
    path = str(tmp_path / "f.bin")
    busy.save(path)
    with open(path, "rb") as fh:
        assert fh.read() == busy.to_bytes()
    for twin in (CBF.from_bytes(busy.to_bytes()), CBF.from_json(busy.to_json()), CBF.load(path)):
        assert fields(twin) == fields(busy) and twin.to_json() == busy.to_json()
    assert json.loads(busy.to_json())["count"] == TOP


def test_round_trip_keeps_behaviour():
    f = CBF(expected_items=200, seed=3)
    f.update(f"k{i}" for i in range(150))
    g = CBF.from_bytes(f.to_bytes())
    probes = [f"k{i}" for i in range(300)]
    assert g.query_many(probes) == f.query_many(probes)
    assert [g.count(p) for p in probes] == [f.count(p) for p in probes]
    f.add("more")
    g.add("more")
    assert f.remove("k1") == g.remove("k1")
    assert f.to_bytes() == g.to_bytes()


def test_bytes_like_input_and_extra_bytes():
    raw = CBF(num_counters=4).to_bytes()
    assert fields(CBF.from_bytes(bytearray(raw))) == fields(CBF.from_bytes(list(raw)))
    extended = envelope(raw[21:] + b"\x01\x02\x03")
    assert CBF.from_bytes(extended).to_bytes() == raw
    with pytest.raises(TypeError):
        CBF.from_bytes(raw.decode("latin-1"))


@pytest.mark.parametrize(
    "counters, num_counters, num_hashes, message",
    [
        ([0] * 9, 10, 3, "counter array length does not match num_counters"),
        ([0] * 11, 10, 3, "counter array length does not match num_counters"),
        ([], 0, 3, "num_counters must be positive"),
        ([], 0, 0, "num_counters must be positive"),
        ([1, 2], 2, 0, "num_hashes must be positive"),
    ],
)
def test_validation(counters, num_counters, num_hashes, message):
    with pytest.raises(ValueError) as e:
        CBF.from_bytes(envelope(payload(counters, num_counters, num_hashes)))
    assert str(e.value) == message
    doc = dict(counters=counters, num_counters=num_counters, num_hashes=num_hashes, count=0, seed=0)
    with pytest.raises(ValueError) as e:
        CBF.from_json(json.dumps(doc))
    assert str(e.value) == message


@pytest.mark.parametrize(
    "data, message",
    [
        (b"", "invalid Vorp binary format"),
        (b"VPCB" + bytes(16), "invalid Vorp binary format"),
        (BloomFilter(num_bits=8).to_bytes(), "invalid Vorp binary format"),
        (envelope(payload([0]), version=1), "unsupported binary format version: 1 (expected 2)"),
        (envelope(payload([0]))[:-1], "binary payload length does not match header"),
        (envelope(payload([0])) + b"\x00", "binary payload length does not match header"),
        (envelope(payload([0]))[:-1] + b"\x01", "binary payload checksum mismatch"),
        (envelope(payload([0])[:-1]), "Deserialization error: io error: unexpected end of file"),
        (envelope(struct.pack("<Q", 2**40) + bytes(40)), "Deserialization error: io error: unexpected end of file"),
    ],
)
def test_malformed_binary(data, message):
    with pytest.raises(ValueError) as e:
        CBF.from_bytes(data)
    assert str(e.value) == message


def test_json_shapes():
    ref = CBF.from_bytes(envelope(payload([1, 0, 2], num_hashes=2, count=5, seed=11)))
    reordered = '{"seed": 11, "version": 1, "count": 5, "num_hashes": 2, "num_counters": 3, "counters": [1, 0, 2]}'
    as_array = "[[1, 0, 2], 3, 2, 5, 11]"
    for text in (reordered, as_array, " " + ref.to_json().replace("\n", "") + "\n"):
        assert CBF.from_json(text).to_bytes() == ref.to_bytes()


@pytest.mark.parametrize(
    "text, reason",
    [
        ('{"counters": [0], "num_counters": 1, "num_hashes": 1, "count": 0}', "missing field `seed`"),
        ('{"counters": [256], "num_counters": 1, "num_hashes": 1, "count": 0, "seed": 0}', "invalid value"),
        ('{"counters": [0], "num_counters": 1, "num_hashes": 4294967296, "count": 0, "seed": 0}', "invalid value"),
        ('{"counters": [0], "num_counters": -1, "num_hashes": 1, "count": 0, "seed": 0}', "invalid value"),
        ('{"seed": 0, "seed": 0, "counters": [0], "num_counters": 1, "num_hashes": 1, "count": 0}', "duplicate field `seed`"),
        ("[[0], 1, 1, 0]", "invalid length 4"),
        ("[[0], 1, 1, 0, 0] x", "trailing characters"),
        ("", "EOF while parsing a value at line 1 column 0"),
    ],
)
def test_malformed_json(text, reason):
    with pytest.raises(ValueError) as e:
        CBF.from_json(text)
    assert str(e.value).startswith("Deserialization error: ") and reason in str(e.value)


def test_file_errors(tmp_path):
    f = CBF(num_counters=3)
    with pytest.raises(ValueError) as e:
        CBF.load(str(tmp_path / "missing"))
    assert str(e.value) == "Cannot open file: No such file or directory (os error 2)"
    with pytest.raises(ValueError) as e:
        f.save(str(tmp_path / "no" / "such" / "dir"))
    assert str(e.value) == "Cannot create file: No such file or directory (os error 2)"
    with pytest.raises(ValueError) as e:
        CBF.load(str(tmp_path))
    assert str(e.value) == "Read error: Is a directory (os error 21)"
    other = tmp_path / "bloom.bin"
    BloomFilter(num_bits=64).save(str(other))
    with pytest.raises(ValueError, match="invalid Vorp binary format"):
        CBF.load(str(other))
