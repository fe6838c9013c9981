"""HyperLogLog binary, JSON and file forms and the validation of loaded records."""
import json
import os

import pytest

from _vorp import HyperLogLog, MinHash
from oracle import xxh3

CHECKSUM_SEED = 0x564F5250534B4554


def envelope(payload, tag=b"VPHL", version=1):
    return (tag + bytes([version]) + len(payload).to_bytes(8, "little")
            + xxh3(payload, CHECKSUM_SEED).to_bytes(8, "little") + payload)


def payload(regs, precision, count=0, seed=0, version=2):
    return (bytes([version]) + len(regs).to_bytes(8, "little") + bytes(regs) + bytes([precision])
            + count.to_bytes(8, "little") + seed.to_bytes(8, "little"))


def document(regs, precision, count=0, seed=0, **extra):
    doc = {"version": 2, "registers": regs, "precision": precision, "count": count, "seed": seed}
    doc.update(extra)
    return doc


def state(h):
    return h.to_bytes(), h.cardinality(), len(h), h.precision, h.seed


@pytest.fixture
def sample():
    h = HyperLogLog(precision=10, seed=2**64 - 3)
    h.update(range(5000))
    h.add_hash(7)
    return h


def test_binary_layout():
    h = HyperLogLog(precision=4)
    assert h.to_bytes() == envelope(payload([0] * 16, 4))
    assert len(h.to_bytes()) == 63 and len(HyperLogLog().to_bytes()) == 16431

    h = HyperLogLog(precision=4, seed=0x0102030405060708)
    h.add_hash(1)
    h.add_hash(1)
    raw = h.to_bytes()
    regs = list(raw[30:46])
    assert sum(1 for r in regs if r) == 1
    assert raw == envelope(payload(regs, 4, count=2, seed=0x0102030405060708))


def test_round_trips(sample, tmp_path):
    path = str(tmp_path / "h.bin")
    assert sample.save(path) is None
    with open(path, "rb") as f:
        assert f.read() == sample.to_bytes()
    for loaded in (HyperLogLog.from_bytes(sample.to_bytes()),
                   HyperLogLog.from_bytes(bytearray(sample.to_bytes())),
                   HyperLogLog.from_json(sample.to_json()),
                   HyperLogLog.load(path)):
        assert state(loaded) == state(sample)
        loaded.add("new")  # independent of the source
    assert sample.to_bytes() == HyperLogLog.load(path).to_bytes()


def test_json_layout(sample):
    text = sample.to_json()
    regs = list(sample.to_bytes()[30:30 + 1024])
    assert text == json.dumps(document(regs, 10, count=5001, seed=2**64 - 3), indent=2)
    assert not text.endswith("\n")


def test_json_reader_accepts_variants(sample):
    doc = json.loads(sample.to_json())
    compact = json.dumps({k: doc[k] for k in reversed(list(doc))} | {"comment": [1, {"x": None}]})
    assert state(HyperLogLog.from_json(compact)) == state(sample)
    as_array = json.dumps([doc["version"], doc["registers"], doc["precision"], doc["count"], doc["seed"]])
    assert state(HyperLogLog.from_json(as_array)) == state(sample)


def test_extra_payload_bytes_are_ignored(sample):
    raw = sample.to_bytes()
    assert state(HyperLogLog.from_bytes(envelope(raw[21:] + b"\x00\xff"))) == state(sample)


@pytest.mark.parametrize("regs, precision, message", [
    ([0] * 16, 3, "Invalid HyperLogLog: precision must be between 4 and 18"),
    ([0] * 16, 19, "Invalid HyperLogLog: precision must be between 4 and 18"),
    ([0] * 17, 4, "Invalid HyperLogLog: register count does not match precision"),
    ([0] * 15, 4, "Invalid HyperLogLog: register count does not match precision"),
    ([0] * 15 + [62], 4, "Invalid HyperLogLog: register contains an impossible rank"),
    ([0] * 31 + [61], 5, "Invalid HyperLogLog: register contains an impossible rank"),
    ([255] * 16, 19, "Invalid HyperLogLog: precision must be between 4 and 18"),  # first rule wins
])
def test_validation_rules(regs, precision, message):
    with pytest.raises(ValueError) as info:
        HyperLogLog.from_bytes(envelope(payload(regs, precision)))
    assert str(info.value) == message
    with pytest.raises(ValueError) as info:
        HyperLogLog.from_json(json.dumps(document(regs, precision)))
    assert str(info.value) == message


def test_highest_ranks_are_accepted():
    h = HyperLogLog.from_json(json.dumps(document([61] * 16, 4, count=2**64 - 1, seed=2**64 - 1)))
    assert (h.precision, h.seed) == (4, 2**64 - 1)
    assert h.to_bytes() == envelope(payload([61] * 16, 4, 2**64 - 1, 2**64 - 1))


def test_data_version_is_checked_first():
    for version in (0, 1, 3):
        with pytest.raises(ValueError, match="^Unsupported HyperLogLog data version$"):
            HyperLogLog.from_bytes(envelope(payload([99] * 3, 30, version=version)))


@pytest.mark.parametrize("mangle, message", [
    (lambda raw: raw[:20], "invalid Vorp binary format"),
    (lambda raw: b"VPMH" + raw[4:], "invalid Vorp binary format"),
    (lambda raw: raw[:4] + b"\x02" + raw[5:], "unsupported binary format version: 2 (expected 1)"),
    (lambda raw: raw + b"\x00", "binary payload length does not match header"),
    (lambda raw: raw[:-1] + bytes([raw[-1] ^ 1]), "binary payload checksum mismatch"),
    (lambda raw: envelope(raw[21:-1]), "Deserialization error: io error: unexpected end of file"),
    (lambda raw: envelope(raw[21:22] + (2**63).to_bytes(8, "little")),
     "Deserialization error: io error: unexpected end of file"),
])
def test_malformed_bytes(mangle, message):
    raw = HyperLogLog(precision=4).to_bytes()
    with pytest.raises(ValueError) as info:
        HyperLogLog.from_bytes(mangle(raw))
    assert str(info.value) == message


def test_other_class_bytes_are_refused():
    with pytest.raises(ValueError, match="^invalid Vorp binary format$"):
        HyperLogLog.from_bytes(MinHash(num_hashes=2).to_bytes())


@pytest.mark.parametrize("text, message", [
    (json.dumps({"registers": [0] * 16, "precision": 4, "count": 0, "seed": 0}),
     "Unsupported HyperLogLog data version"),
    (json.dumps([]), "Deserialization error: invalid length 1, expected struct HyperLogLogData with 5 elements"),
    (json.dumps([2, [0] * 16, 4]),
     "Deserialization error: invalid length 3, expected struct HyperLogLogData with 5 elements"),
    (json.dumps({"version": 2, "registers": [0] * 16, "precision": 4, "count": 0}),
     "Deserialization error: missing field `seed`"),
    (json.dumps(document([0] * 16, 300)), "Deserialization error: invalid value: integer `300`, expected u8"),
    (json.dumps(document([0] * 15 + [256], 4)), "Deserialization error: invalid value: integer `256`, expected u8"),
    (json.dumps(document([0] * 16, 4, count=-1)), "Deserialization error: invalid value: integer `-1`, expected usize"),
    (json.dumps(document([0] * 16, 4, seed=2**64)), "Deserialization error: "),
    (json.dumps(document([0] * 16, 4, seed=1.5)), "Deserialization error: invalid type: floating point `1.5`"),
    ('{"version": 2, "version": 2}', "Deserialization error: duplicate field `version`"),
    (json.dumps([2, [0] * 16, 4, 0, 0, 0]), "Deserialization error: trailing characters"),
    ("5", "Deserialization error: invalid type: integer `5`, expected struct HyperLogLogData"),
    ("", "Deserialization error: EOF while parsing a value at line 1 column 0"),
])
def test_malformed_json(text, message):
    with pytest.raises(ValueError) as info:
        HyperLogLog.from_json(text)
    assert str(info.value).startswith(message)
    if message.startswith("Deserialization error"):
        assert " at line " in str(info.value)


def test_json_must_be_text():
    with pytest.raises(TypeError, match="^argument 'data': 'bytes' object cannot be converted to 'PyString'"):
        HyperLogLog.from_json(HyperLogLog(precision=4).to_json().encode())


def test_file_errors(tmp_path):
    h = HyperLogLog(precision=4)
    with pytest.raises(ValueError, match=r"^Read error: No such file or directory \(os error 2\)$"):
        HyperLogLog.load(str(tmp_path / "missing"))
    with pytest.raises(ValueError, match=r"^Write error: No such file or directory \(os error 2\)$"):
        h.save(str(tmp_path / "no" / "such" / "dir"))
    with pytest.raises(ValueError, match=r"^Read error: Is a directory \(os error 21\)$"):
        HyperLogLog.load(str(tmp_path))
    bad = tmp_path / "bad.bin"
    bad.write_bytes(envelope(payload([0] * 16, 4, version=1)))
    with pytest.raises(ValueError, match="^Unsupported HyperLogLog data version$"):
        HyperLogLog.load(str(bad))
    assert os.listdir(tmp_path) == ["bad.bin"]
