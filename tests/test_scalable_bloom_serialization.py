import json
import math
import struct

import pytest
import xxhash

from _vorp import ScalableBloomFilter as SBF

TOP = 2**64 - 1
GROWTH = "Invalid Scalable Bloom filter: growth parameters are out of range"
SLICE = "Invalid Scalable Bloom filter: malformed slice metadata"


def envelope(payload, tag=b"VPSB", version=2):
    checksum = xxhash.xxh3_64_intdigest(payload, seed=0x564F5250534B4554)
    return tag + bytes([version]) + struct.pack("<QQ", len(payload), checksum) + payload


def slice_payload(num_bits=64, num_hashes=1, count=0, capacity=1, fpr=0.01, words=None):
    words = [0] * -(-num_bits // 64) if words is None else words
    return (
        struct.pack("<Q", len(words))
        + b"".join(struct.pack("<Q", w) for w in words)
        + struct.pack("<QIQQd", num_bits, num_hashes, count, capacity, fpr)
    )


def payload(slices, initial_capacity=1000, initial_fpr=0.01, growth_ratio=2.0, fpr_ratio=0.5, seed=0):
    return (
        struct.pack("<Q", len(slices))
        + b"".join(slices)
        + struct.pack("<QdddQ", initial_capacity, initial_fpr, growth_ratio, fpr_ratio, seed)
    )


def summary(f):
    return (f.num_slices, len(f), f.capacity(), f.size_in_bytes, repr(f), f.seed, f.false_positive_rate())


@pytest.fixture
def grown():
    f = SBF(initial_capacity=10, false_positive_rate=0.02, growth_ratio=3.0, fpr_ratio=0.25, seed=TOP)
    f.update(f"g{i}" for i in range(100))
    assert f.num_slices == 3
    return f


def test_default_payload_size():
    raw = SBF().to_bytes()
    assert raw[:5] == b"VPSB\x02" and len(raw) - 21 == 1476


def test_binary_layout(grown):
    doc = json.loads(grown.to_json())
    rebuilt = payload(
        [
            slice_payload(s["num_bits"], s["num_hashes"], s["count"], s["capacity"], s["fpr"], s["bits"])
            for s in doc["slices"]
        ],
        10, 0.02, 3.0, 0.25, TOP,
    )
    assert grown.to_bytes() == envelope(rebuilt)
    assert list(doc) == ["slices", "initial_capacity", "initial_fpr", "growth_ratio", "fpr_ratio", "seed"]
    assert list(doc["slices"][0]) == ["bits", "num_bits", "num_hashes", "count", "capacity", "fpr"]


def test_json_text_layout():
    text = SBF(initial_capacity=1).to_json()
    lines = text.split("\n")
    assert lines[0] == "{" and lines[-1] == "}" and not text.endswith("\n") and "\t" not in text
    assert lines[1] == '  "slices": [' and lines[2] == "    {" and lines[3] == '      "bits": ['
    assert all((len(x) - len(x.lstrip(" "))) % 2 == 0 for x in lines)


def test_round_trips(grown, tmp_path):
    path = str(tmp_path / "s.bin")
    grown.save(path)
    with open(path, "rb") as fh:
        assert fh.read() == grown.to_bytes()
    for twin in (SBF.from_bytes(grown.to_bytes()), SBF.from_json(grown.to_json()), SBF.load(path)):
        assert twin.to_bytes() == grown.to_bytes() and summary(twin) == summary(grown)
        # both grow identically afterwards
        more = [f"m{i}" for i in range(400)]
        a, b = grown.copy(), twin
        a.update(more)
        b.update(more)
        assert a.to_bytes() == b.to_bytes() and a.num_slices > 3


def test_empty_slice_list_loads_and_grows_from_parameters():
    f = SBF.from_bytes(envelope(payload([], initial_capacity=5, initial_fpr=0.1, fpr_ratio=0.2, seed=4)))
    assert (f.num_slices, len(f), f.capacity(), f.size_in_bytes, f.contains("a")) == (0, 0, 0, 0, False)
    assert SBF.from_json(f.to_json()).to_bytes() == f.to_bytes()
    f.add("a")
    ref = SBF(initial_capacity=5, false_positive_rate=0.1, fpr_ratio=0.2, seed=4)
    ref.add("a")
    assert f.to_bytes() == ref.to_bytes()


@pytest.mark.parametrize(
    "params, slices, message",
    [
        (dict(initial_capacity=0, initial_fpr=2.0), [], "Invalid Scalable Bloom filter: initial capacity must be positive"),
        (dict(initial_fpr=1.0, growth_ratio=1.0), [], "Invalid Scalable Bloom filter: false-positive rate is out of range"),
        (dict(initial_fpr=math.nan), [], "Invalid Scalable Bloom filter: false-positive rate is out of range"),
        (dict(growth_ratio=1.0), [], GROWTH),
        (dict(growth_ratio=math.inf), [], GROWTH),
        (dict(growth_ratio=math.nan), [], GROWTH),
        (dict(fpr_ratio=0.0), [], GROWTH),
        (dict(fpr_ratio=1.0), [slice_payload(capacity=0)], GROWTH),
        (dict(), [slice_payload(count=2, capacity=1)], SLICE),
        (dict(), [slice_payload(num_bits=100, words=[0])], SLICE),
        (dict(), [slice_payload(num_bits=100, words=[0, 0, 0])], SLICE),
        (dict(), [slice_payload(fpr=1.0)], SLICE),
        (dict(), [slice_payload(fpr=0.0)], SLICE),
        (dict(), [slice_payload(fpr=math.nan)], SLICE),
        (dict(), [slice_payload(capacity=0)], SLICE),
        (dict(), [slice_payload(num_bits=0, words=[])], SLICE),
        (dict(), [slice_payload(num_hashes=0)], SLICE),
        (dict(), [slice_payload(), slice_payload(count=5, capacity=4)], SLICE),
    ],
)
def test_validation(params, slices, message):
    with pytest.raises(ValueError) as e:
        SBF.from_bytes(envelope(payload(slices, **params)))
    assert str(e.value) == message


def test_validation_through_json():
    doc = json.loads(SBF().to_json())
    doc["slices"][0]["count"] = doc["slices"][0]["capacity"] + 1
    with pytest.raises(ValueError) as e:
        SBF.from_json(json.dumps(doc))
    assert str(e.value) == SLICE
    doc["growth_ratio"] = 1.0
    with pytest.raises(ValueError) as e:
        SBF.from_json(json.dumps(doc))
    assert str(e.value) == GROWTH


def test_loaded_values_taken_as_they_are():
    # stray padding bits and counts unrelated to the bits are accepted
    f = SBF.from_bytes(envelope(payload([slice_payload(num_bits=3, words=[TOP], count=1, capacity=1)])))
    assert f.contains("anything") and len(f) == 1
    assert f.to_bytes() == envelope(payload([slice_payload(num_bits=3, words=[TOP], count=1, capacity=1)]))


@pytest.mark.parametrize(
    "data, message",
    [
        (b"VPSB", "invalid Vorp binary format"),
        (envelope(payload([]), tag=b"VPBF"), "invalid Vorp binary format"),
        (envelope(payload([]), version=3), "unsupported binary format version: 3 (expected 2)"),
        (envelope(payload([]))[:-1], "binary payload length does not match header"),
        (envelope(payload([]))[:-1] + b"\x07", "binary payload checksum mismatch"),
        (envelope(payload([])[:-1]), "Deserialization error: io error: unexpected end of file"),
        (envelope(struct.pack("<Q", 3) + payload([])[8:]), "Deserialization error: io error: unexpected end of file"),
        (envelope(struct.pack("<Q", 1) + struct.pack("<Q", TOP)), "Deserialization error: io error: unexpected end of file"),
    ],
)
def test_malformed_binary(data, message):
    with pytest.raises(ValueError) as e:
        SBF.from_bytes(data)
    assert str(e.value) == message


def test_extra_payload_bytes_are_ignored():
    raw = SBF(initial_capacity=3).to_bytes()
    assert SBF.from_bytes(envelope(raw[21:] + b"tail")).to_bytes() == raw


def test_json_shapes():
    f = SBF(initial_capacity=2)
    f.update(["a", "b", "c"])
    doc = json.loads(f.to_json())
    doc["version"] = 2
    for s in doc["slices"]:
        s["version"] = 1
    reordered = dict(reversed(list(doc.items())))
    assert SBF.from_json(json.dumps(reordered)).to_bytes() == f.to_bytes()
    keys = ["bits", "num_bits", "num_hashes", "count", "capacity", "fpr"]
    as_arrays = [[[s[k] for k in keys] for s in doc["slices"]]] + [
        doc[k] for k in ["initial_capacity", "initial_fpr", "growth_ratio", "fpr_ratio", "seed"]
    ]
    assert SBF.from_json(json.dumps(as_arrays)).to_bytes() == f.to_bytes()


@pytest.mark.parametrize(
    "change, reason",
    [
        (lambda d: d.pop("seed"), "missing field `seed`"),
        (lambda d: d["slices"][0].pop("fpr"), "missing field `fpr`"),
        (lambda d: d["slices"][0].update(num_hashes=2**32), "invalid value"),
        (lambda d: d["slices"][0]["bits"].append(-1), "invalid value"),
        (lambda d: d.update(initial_fpr="0.1"), "invalid type"),
        (lambda d: d.update(slices={}), "invalid type"),
    ],
)
def test_malformed_json(change, reason):
    doc = json.loads(SBF(initial_capacity=1).to_json())
    change(doc)
    with pytest.raises(ValueError) as e:
        SBF.from_json(json.dumps(doc))
    assert str(e.value).startswith("Deserialization error: ") and reason in str(e.value)


def test_file_errors(tmp_path):
    with pytest.raises(ValueError) as e:
        SBF.load(str(tmp_path / "missing"))
    assert str(e.value) == "Cannot open file: No such file or directory (os error 2)"
    with pytest.raises(ValueError) as e:
        SBF().save(str(tmp_path / "none" / "x"))
    assert str(e.value) == "Cannot create file: No such file or directory (os error 2)"
