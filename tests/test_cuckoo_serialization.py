"""CuckooFilter binary, JSON and file forms and the validation of loaded records."""
import json
import struct

import pytest

from _vorp import CuckooFilter
from oracle import xxh3

CHECKSUM_SEED = 0x564F5250534B4554


def envelope(payload: bytes, tag=b"VPCF", version=1) -> bytes:
    return tag + bytes([version]) + struct.pack("<QQ", len(payload), xxh3(payload, CHECKSUM_SEED)) + payload


def payload(buckets, num_buckets, capacity, count, seed=0, version=2, marker=None) -> bytes:
    out = bytes([version]) + struct.pack("<Q", len(buckets))
    for b in buckets:
        out += struct.pack("<4H", *b)
    out += struct.pack("<Q", num_buckets)
    if marker is None:
        marker = 0 if capacity is None else 1
    out += bytes([marker])
    if capacity is not None:
        out += struct.pack("<Q", capacity)
    return out + struct.pack("<QQ", count, seed)


def doc(**fields):
    base = {"version": 2, "buckets": [{"fingerprints": [0, 0, 0, 0]}] * 4,
            "num_buckets": 4, "capacity": 10, "count": 0, "seed": 0}
    base.update(fields)
    return json.dumps({k: v for k, v in base.items() if v is not ...})


@pytest.fixture
def filled():
    cf = CuckooFilter(500, seed=77)
    cf.update(f"item-{i}" for i in range(300))
    cf.update_hashes([1, 2, 3])
    cf.remove("item-0")
    return cf


PROBES = [f"item-{i}" for i in range(300)] + [f"other-{i}" for i in range(300)]


# ---- binary form ----------------------------------------------------------


def test_new_filter_layout():
    data = CuckooFilter(1000).to_bytes()
    body = data[21:]
    assert len(data) == 21 + 4138
    assert data[:5] == b"VPCF\x01"
    assert struct.unpack("<QQ", data[5:21]) == (4138, xxh3(body, CHECKSUM_SEED))
    assert body[:9] == b"\x02\x00\x02\x00\x00\x00\x00\x00\x00"
    assert body[9:9 + 4096] == bytes(4096)
    assert struct.unpack("<QBQQQ", body[4105:]) == (512, 1, 1000, 0, 0)


def test_payload_carries_table_and_fields(filled):
    body = filled.to_bytes()[21:]
    nb = filled.size_in_bytes // 8
    slots = struct.unpack_from(f"<{4 * nb}H", body, 9)
    assert sum(s != 0 for s in slots) == len(filled) == 302
    assert struct.unpack_from("<QBQQQ", body, 9 + 8 * nb) == (nb, 1, 500, 302, 77)
    assert json.loads(filled.to_json())["buckets"][5]["fingerprints"] == list(slots[20:24])


@pytest.mark.parametrize("convert", [
    lambda cf, tmp: CuckooFilter.from_bytes(cf.to_bytes()),
    lambda cf, tmp: CuckooFilter.from_bytes(bytearray(cf.to_bytes())),
    lambda cf, tmp: CuckooFilter.from_json(cf.to_json()),
    lambda cf, tmp: (cf.save(str(tmp / "f.bin")), CuckooFilter.load(str(tmp / "f.bin")))[1],
], ids=["bytes", "bytearray", "json", "file"])
def test_round_trip(filled, convert, tmp_path):
    back = convert(filled, tmp_path)
    assert back.to_bytes() == filled.to_bytes()
    assert (back.capacity(), len(back), back.seed, back.size_in_bytes) == (500, 302, 77, filled.size_in_bytes)
    assert back.query_many(PROBES) == filled.query_many(PROBES)
    assert back.query_hashes([1, 2, 3, 4]) == [True, True, True, False]
    # The copy is a working filter, not a snapshot.
    assert back.remove("item-5") and back.add("new")


def test_saved_file_is_exactly_to_bytes(filled, tmp_path):
    path = tmp_path / "cf.bin"
    filled.save(str(path))
    assert path.read_bytes() == filled.to_bytes()


def test_absent_capacity_means_every_slot():
    buckets = [(5, 0, 0, 0), (0, 0, 0, 0)]
    data = payload(buckets, 2, None, 1, seed=9)
    assert len(data) == 42 + 16 - 8
    cf = CuckooFilter.from_bytes(envelope(data))
    assert (cf.capacity(), len(cf), cf.seed) == (8, 1, 9)
    # Writers always store the capacity.
    assert cf.to_bytes()[21:] == payload(buckets, 2, 8, 1, seed=9)


def test_loaded_capacity_is_enforced():
    cf = CuckooFilter.from_bytes(envelope(payload([(5, 6, 0, 0)] * 2, 2, 4, 4)))
    assert cf.health() == "saturated"
    assert cf.add("x") is False and len(cf) == 4
    assert cf.remove("absent") is False


@pytest.mark.parametrize("data,message", [
    (b"", "invalid Vorp binary format"),
    (b"VPCF" + bytes(16), "invalid Vorp binary format"),
    (envelope(payload([(0,) * 4] * 2, 2, 4, 0), tag=b"VPBF"), "invalid Vorp binary format"),
    (envelope(payload([(0,) * 4] * 2, 2, 4, 0), version=2), "unsupported binary format version: 2 (expected 1)"),
    (envelope(payload([(0,) * 4] * 2, 2, 4, 0)) + b"\x00", "binary payload length does not match header"),
    (envelope(payload([(0,) * 4] * 2, 2, 4, 0))[:-1], "binary payload length does not match header"),
    (envelope(payload([(0,) * 4] * 2, 2, 4, 0, marker=2)),
     "Deserialization error: tag for enum is not valid, found 2"),
    (envelope(payload([(0,) * 4] * 2, 2, 4, 0)[:-1]), "Deserialization error: io error: unexpected end of file"),
    (envelope(b"\x02" + struct.pack("<Q", 1 << 60)), "Deserialization error: io error: unexpected end of file"),
    (envelope(payload([(0,) * 4] * 2, 2, 4, 0, version=1)), "Unsupported Cuckoo filter data version"),
    (envelope(payload([(0,) * 4] * 2, 2, 4, 1)), "Invalid Cuckoo filter: stored count does not match occupied slots"),
])
def test_from_bytes_errors(data, message):
    with pytest.raises(ValueError) as e:
        CuckooFilter.from_bytes(data)
    assert str(e.value) == message


def test_checksum_mismatch():
    data = bytearray(CuckooFilter(10).to_bytes())
    data[30] ^= 0x01
    with pytest.raises(ValueError, match="^binary payload checksum mismatch$"):
        CuckooFilter.from_bytes(bytes(data))


def test_extra_payload_bytes_are_ignored():
    body = payload([(3, 0, 0, 0), (0, 0, 0, 0)], 2, 5, 1, seed=4)
    cf = CuckooFilter.from_bytes(envelope(body + b"junk"))
    assert cf.to_bytes() == envelope(body)


# ---- JSON form -------------------------------------------------------------


def test_json_text_layout():
    cf = CuckooFilter(1, seed=3)
    cf.add_hash(0)
    text = cf.to_json()
    rows = [b["fingerprints"] for b in json.loads(text)["buckets"]]
    bucket_text = ",\n".join(
        "    {\n      \"fingerprints\": [\n" + ",\n".join(f"        {v}" for v in r) + "\n      ]\n    }"
        for r in rows)
    assert text == (
        "{\n  \"version\": 2,\n  \"buckets\": [\n" + bucket_text + "\n  ],\n"
        "  \"num_buckets\": 2,\n  \"capacity\": 1,\n  \"count\": 1,\n  \"seed\": 3\n}")
    assert sum(x != 0 for r in rows for x in r) == 1


def test_json_accepts_other_spellings(filled):
    d = json.loads(filled.to_json())
    reordered = dict(reversed(list(d.items())), extra={"ignored": [1, 2]})
    assert CuckooFilter.from_json(json.dumps(reordered)).to_bytes() == filled.to_bytes()
    # Buckets as one-element arrays, the record in its array form.
    as_array = [d["version"], [[b["fingerprints"]] for b in d["buckets"]], d["num_buckets"],
                d["capacity"], d["count"], d["seed"]]
    assert CuckooFilter.from_json(json.dumps(as_array)).to_bytes() == filled.to_bytes()
    # An unknown key inside a bucket is skipped.
    bucket_extra = doc(buckets=[{"fingerprints": [7, 0, 0, 0], "note": "x"}] + [{"fingerprints": [0] * 4}] * 3,
                       count=1)
    assert len(CuckooFilter.from_json(bucket_extra)) == 1


@pytest.mark.parametrize("capacity", [..., None])
def test_json_absent_capacity(capacity):
    cf = CuckooFilter.from_json(doc(capacity=capacity))
    assert cf.capacity() == 16
    assert json.loads(cf.to_json())["capacity"] == 16
    arr = json.dumps([2, [[[0, 0, 0, 0]]] * 2, 2, None, 0, 0])
    assert CuckooFilter.from_json(arr).capacity() == 8


@pytest.mark.parametrize("fields,message", [
    ({"version": ...}, "Unsupported Cuckoo filter data version"),
    ({"version": 1}, "Unsupported Cuckoo filter data version"),
    ({"version": 3, "num_buckets": 3}, "Unsupported Cuckoo filter data version"),
    ({"num_buckets": 0}, "Invalid Cuckoo filter: bucket count must be a non-zero power of two"),
    ({"num_buckets": 3}, "Invalid Cuckoo filter: bucket count must be a non-zero power of two"),
    ({"num_buckets": 2**63 + 1}, "Invalid Cuckoo filter: bucket count must be a non-zero power of two"),
    ({"num_buckets": 8}, "Invalid Cuckoo filter: bucket array length does not match metadata"),
    ({"buckets": [{"fingerprints": [0] * 4}] * 3},
     "Invalid Cuckoo filter: bucket array length does not match metadata"),
    ({"num_buckets": 2**62}, "Invalid Cuckoo filter: bucket array length does not match metadata"),
    ({"capacity": 0}, "Invalid Cuckoo filter: capacity metadata is out of range"),
    ({"capacity": 17}, "Invalid Cuckoo filter: capacity metadata is out of range"),
    ({"capacity": 1, "count": 2, "buckets": [{"fingerprints": [1, 1, 0, 0]}] + [{"fingerprints": [0] * 4}] * 3},
     "Invalid Cuckoo filter: capacity metadata is out of range"),
    ({"capacity": ..., "count": 17}, "Invalid Cuckoo filter: capacity metadata is out of range"),
    ({"count": 1}, "Invalid Cuckoo filter: stored count does not match occupied slots"),
    ({"buckets": [{"fingerprints": [9, 0, 0, 0]}] * 4, "count": 3},
     "Invalid Cuckoo filter: stored count does not match occupied slots"),
])
def test_validation_rules_in_order(fields, message):
    with pytest.raises(ValueError) as e:
        CuckooFilter.from_json(doc(**fields))
    assert str(e.value) == message


def test_full_table_and_foreign_contents_load():
    # Capacity equal to the slot count and fingerprints no item maps to are fine.
    cf = CuckooFilter.from_json(doc(buckets=[{"fingerprints": [1, 2, 3, 4]}] * 4, capacity=16, count=16, seed=5))
    assert len(cf) == 16 and cf.load_factor == 1.0
    assert cf.add("x") is False


@pytest.mark.parametrize("text,message", [
    ("", "EOF while parsing a value at line 1 column 0"),
    (doc() + " x", "trailing characters"),
    ("5", "invalid type: integer `5`, expected struct CuckooFilterData"),
    ('{"num_buckets": 1, "count": 0, "seed": 0}', "missing field `buckets`"),
    ('{"buckets": [], "count": 0}', "missing field `num_buckets`"),
    ('{"buckets": [], "num_buckets": 1, "seed": 0}', "missing field `count`"),
    ('{"buckets": [], "num_buckets": 1, "count": 0}', "missing field `seed`"),
    ('{"buckets": [], "num_buckets": 1, "count": 0, "seed": 0, "seed": 0}', "duplicate field `seed`"),
    ('{"buckets": [{}], "num_buckets": 1, "count": 0, "seed": 0}', "missing field `fingerprints`"),
    ('{"buckets": [{"fingerprints": [1, 0, 0]}], "num_buckets": 1, "count": 0, "seed": 0}',
     "invalid length 3, expected an array of length 4"),
    ('{"buckets": [{"fingerprints": [1, 0, 0, 0, 0]}], "num_buckets": 1, "count": 0, "seed": 0}',
     "trailing characters"),
    ('{"buckets": [{"fingerprints": [65536, 0, 0, 0]}], "num_buckets": 1, "count": 0, "seed": 0}',
     "invalid value: integer `65536`, expected u16"),
    ('{"version": 256, "buckets": [], "num_buckets": 1, "count": 0, "seed": 0}',
     "invalid value: integer `256`, expected u8"),
    ('{"buckets": [], "num_buckets": 1, "count": -1, "seed": 0}', "invalid value: integer `-1`, expected u64"),
    ('{"buckets": [], "num_buckets": 1, "capacity": 1.5, "count": 0, "seed": 0}',
     "invalid type: floating point `1.5`, expected u64"),
    ('[2, [], 1, null]', "invalid length 4, expected struct CuckooFilterData with 6 elements"),
])
def test_json_reader_errors(text, message):
    with pytest.raises(ValueError) as e:
        CuckooFilter.from_json(text)
    assert str(e.value).startswith("Deserialization error: " + message)
    assert " at line " in str(e.value)


def test_loader_argument_types():
    with pytest.raises(TypeError, match="^argument 'data'"):
        CuckooFilter.from_json(b"{}")
    with pytest.raises(TypeError, match="^argument 'data'"):
        CuckooFilter.from_bytes("abc")
    with pytest.raises(TypeError, match="^argument 'path'"):
        CuckooFilter.load(3)


# ---- files ----------------------------------------------------------------


def test_file_errors(tmp_path):
    with pytest.raises(ValueError) as e:
        CuckooFilter.load(str(tmp_path / "missing.bin"))
    assert str(e.value) == "Read error: No such file or directory (os error 2)"
    with pytest.raises(ValueError) as e:
        CuckooFilter(10).save(str(tmp_path / "no" / "dir.bin"))
    assert str(e.value) == "Write error: No such file or directory (os error 2)"
    with pytest.raises(ValueError) as e:
        CuckooFilter.load(str(tmp_path))
    assert str(e.value) == "Read error: Is a directory (os error 21)"


def test_load_applies_the_same_checks(tmp_path):
    path = tmp_path / "bad.bin"
    path.write_bytes(envelope(payload([(1, 0, 0, 0)] * 2, 2, 4, 0)))
    with pytest.raises(ValueError, match="^Invalid Cuckoo filter: stored count does not match occupied slots$"):
        CuckooFilter.load(str(path))
    path.write_bytes(b"garbage")
    with pytest.raises(ValueError, match="^invalid Vorp binary format$"):
        CuckooFilter.load(str(path))
