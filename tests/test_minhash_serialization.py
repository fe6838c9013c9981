"""MinHash binary, JSON and file forms and the validation of loaded records."""
import json

import pytest

from _vorp import HyperLogLog, MinHash
from oracle import MASK, xxh3

CHECKSUM_SEED = 0x564F5250534B4554


def envelope(payload, tag=b"VPMH", version=1):
    return (tag + bytes([version]) + len(payload).to_bytes(8, "little")
            + xxh3(payload, CHECKSUM_SEED).to_bytes(8, "little") + payload)


def payload(sig, num_hashes=None, seed=0, version=2):
    num_hashes = len(sig) if num_hashes is None else num_hashes
    return (bytes([version]) + len(sig).to_bytes(8, "little")
            + b"".join(v.to_bytes(8, "little") for v in sig)
            + num_hashes.to_bytes(8, "little") + seed.to_bytes(8, "little"))


def state(m):
    return m.signature(), m.num_hashes, m.seed


@pytest.fixture
def sample():
    m = MinHash(num_hashes=4, seed=7)
    m.update(["a", "b", "c"])
    return m


def test_binary_layout(sample):
    fresh = MinHash().to_bytes()
    assert len(fresh) == 21 + 1049
    assert fresh == envelope(payload([MASK] * 128))
    assert fresh[21] == 2 and fresh[30:30 + 1024] == b"\xff" * 1024
    assert sample.to_bytes() == envelope(payload(sample.signature(), seed=7))


def test_round_trips(sample, tmp_path):
    path = str(tmp_path / "m.bin")
    assert sample.save(path) is None
    with open(path, "rb") as f:
        assert f.read() == sample.to_bytes()
    for loaded in (MinHash.from_bytes(sample.to_bytes()), MinHash.from_json(sample.to_json()),
                   MinHash.load(path)):
        assert state(loaded) == state(sample)
        assert loaded.jaccard(sample) == 1.0
        loaded.add("new")
    assert state(MinHash.load(path)) == state(sample)


def test_json_layout(sample):
    doc = {"version": 2, "signature": sample.signature(), "num_hashes": 4, "seed": 7}
    assert sample.to_json() == json.dumps(doc, indent=2)


@pytest.mark.parametrize("text, expected", [
    ("[2, [1, 2], 2, 0]", ([1, 2], 2, 0)),
    ('{"seed": 5, "comment": {"a": [1]}, "num_hashes": 1, "signature": [3], "version": 2}', ([3], 1, 5)),
    (json.dumps([2, [MASK] * 3, 3, MASK]), ([MASK] * 3, 3, MASK)),
    (json.dumps({"version": 2, "signature": [0, 0], "num_hashes": 2, "seed": 0}), ([0, 0], 2, 0)),
])
def test_json_reader_accepts(text, expected):
    m = MinHash.from_json(text)
    assert state(m) == expected
    assert m.is_empty() == all(v == MASK for v in expected[0])


def test_extra_payload_bytes_are_ignored(sample):
    raw = sample.to_bytes()
    assert state(MinHash.from_bytes(envelope(raw[21:] + b"junk"))) == state(sample)


@pytest.mark.parametrize("body, message", [
    (payload([1, 2], version=1), "Unsupported MinHash data version"),
    (payload([], num_hashes=0, version=0), "Unsupported MinHash data version"),
    (payload([], num_hashes=0), "num_hashes must be positive"),
    (payload([5], num_hashes=0), "num_hashes must be positive"),
    (payload([MASK] * 127, num_hashes=128), "signature length does not match num_hashes"),
    (payload([1, 2, 3], num_hashes=2), "signature length does not match num_hashes"),
])
def test_validation_rules(body, message):
    with pytest.raises(ValueError) as info:
        MinHash.from_bytes(envelope(body))
    assert str(info.value) == message
    # the same record as JSON fails the same way
    version = body[0]
    count = int.from_bytes(body[1:9], "little")
    sig = [int.from_bytes(body[9 + 8 * i:17 + 8 * i], "little") for i in range(count)]
    num_hashes = int.from_bytes(body[9 + 8 * count:17 + 8 * count], "little")
    with pytest.raises(ValueError) as info:
        MinHash.from_json(json.dumps([version, sig, num_hashes, 0]))
    assert str(info.value) == message


@pytest.mark.parametrize("mangle, message", [
    (lambda raw: b"", "invalid Vorp binary format"),
    (lambda raw: b"VPHL" + raw[4:], "invalid Vorp binary format"),
    (lambda raw: raw[:4] + b"\x02" + raw[5:], "unsupported binary format version: 2 (expected 1)"),
    (lambda raw: raw[:-1], "binary payload length does not match header"),
    (lambda raw: raw[:30] + bytes([raw[30] ^ 0x80]) + raw[31:], "binary payload checksum mismatch"),
    (lambda raw: envelope(raw[21:-1]), "Deserialization error: io error: unexpected end of file"),
    (lambda raw: envelope(raw[21:22] + (2**61).to_bytes(8, "little") + raw[29:]),
     "Deserialization error: io error: unexpected end of file"),
])
def test_malformed_bytes(sample, mangle, message):
    with pytest.raises(ValueError) as info:
        MinHash.from_bytes(mangle(sample.to_bytes()))
    assert str(info.value) == message


def test_other_class_bytes_are_refused():
    with pytest.raises(ValueError, match="^invalid Vorp binary format$"):
        MinHash.from_bytes(HyperLogLog(precision=4).to_bytes())


@pytest.mark.parametrize("text, message", [
    ('{"signature": [1], "num_hashes": 1, "seed": 0}', "Unsupported MinHash data version"),
    ('{"version": 2, "signature": [1], "num_hashes": 1}', "Deserialization error: missing field `seed`"),
    ('{"version": 2, "seed": 0}', "Deserialization error: missing field `signature`"),
    ('{"version": 2, "signature": [1], "seed": 0}', "Deserialization error: missing field `num_hashes`"),
    ("[]", "Deserialization error: invalid length 1, expected struct MinHashData with 4 elements"),
    ("[2, [1]]", "Deserialization error: invalid length 2, expected struct MinHashData with 4 elements"),
    ("[2, [1], 1]", "Deserialization error: invalid length 3, expected struct MinHashData with 4 elements"),
    ("[2, [1], 1, 0, 0]", "Deserialization error: trailing characters"),
    ('{"version": 256, "signature": [1], "num_hashes": 1, "seed": 0}',
     "Deserialization error: invalid value: integer `256`, expected u8"),
    ('{"version": 2, "signature": [-1], "num_hashes": 1, "seed": 0}',
     "Deserialization error: invalid value: integer `-1`, expected u64"),
    ('{"version": 2, "signature": "x", "num_hashes": 1, "seed": 0}', "Deserialization error: invalid type: string"),
    ('{"version": 2, "seed": 0, "seed": 1}', "Deserialization error: duplicate field `seed`"),
    ('"x"', "Deserialization error: invalid type: string"),
])
def test_malformed_json(text, message):
    with pytest.raises(ValueError) as info:
        MinHash.from_json(text)
    assert str(info.value).startswith(message)
    if message.startswith("Deserialization error"):
        assert " at line " in str(info.value)


def test_file_errors(tmp_path):
    m = MinHash(num_hashes=2)
    with pytest.raises(ValueError, match=r"^Cannot open file: No such file or directory \(os error 2\)$"):
        MinHash.load(str(tmp_path / "missing"))
    with pytest.raises(ValueError, match=r"^Cannot create file: No such file or directory \(os error 2\)$"):
        m.save(str(tmp_path / "no" / "such"))
    with pytest.raises(ValueError, match=r"^Read error: Is a directory \(os error 21\)$"):
        MinHash.load(str(tmp_path))
    corrupt = tmp_path / "corrupt.bin"
    corrupt.write_bytes(m.to_bytes()[:-1])
    with pytest.raises(ValueError, match="^binary payload length does not match header$"):
        MinHash.load(str(corrupt))
