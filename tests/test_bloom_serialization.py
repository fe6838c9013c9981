"""BloomFilter binary, JSON and file forms, and the shared envelope checks."""
import os
import stat
import struct
import subprocess
import sys
import textwrap

import pytest

import _vorp
from oracle import xxh3

BF = _vorp.BloomFilter
CHECKSUM_SEED = 0x564F5250534B4554
U64_MAX = (1 << 64) - 1


def envelope(payload: bytes, tag=b"VPBF", version=2) -> bytes:
    return tag + bytes([version]) + struct.pack("<QQ", len(payload), xxh3(payload, CHECKSUM_SEED)) + payload


def bloom_payload(words, num_bits, num_hashes, count=0, seed=0) -> bytes:
    return (struct.pack("<Q", len(words)) + struct.pack(f"<{len(words)}Q", *words)
            + struct.pack("<QIQQ", num_bits, num_hashes, count, seed))


def state(bf):
    return bf.to_bytes()  # every field, exactly


@pytest.fixture
def filled():
    bf = BF(expected_items=500, seed=12345)
    bf.update(f"item-{i}" for i in range(300))
    return bf


# ---- binary form ----------------------------------------------------------

def test_smallest_filter_is_the_documented_65_bytes():
    data = BF(num_bits=64, num_hashes=1).to_bytes()
    payload = bloom_payload([0], 64, 1)
    assert len(data) == 65 and len(payload) == 44
    assert data[:5] == b"VPBF\x02"
    assert struct.unpack("<QQ", data[5:21]) == (44, xxh3(payload, CHECKSUM_SEED))
    assert data[21:] == payload


def test_payload_layout_carries_every_field(filled):
    filled.add_hash(7)
    data = filled.to_bytes()
    words = (filled.num_bits + 63) // 64
    assert len(data) == 57 + 8 * words
    (w,) = struct.unpack_from("<Q", data, 21)
    tail = struct.unpack_from("<QIQQ", data, 29 + 8 * w)
    assert w == words
    assert tail == (filled.num_bits, filled.num_hashes, 301, 12345)
    assert sum(bin(x).count("1") for x in struct.unpack_from(f"<{w}Q", data, 29)) == filled.bit_count()


@pytest.mark.parametrize("convert", [
    lambda bf: BF.from_bytes(bf.to_bytes()),
    lambda bf: BF.from_json(bf.to_json()),
], ids=["bytes", "json"])
def test_round_trip_restores_every_field(filled, convert):
    items = [f"item-{i}" for i in range(300)] + [f"other-{i}" for i in range(300)]
    back = convert(filled)
    assert state(back) == state(filled)
    assert back.query_many(items) == filled.query_many(items)
    assert (back.num_bits, back.num_hashes, back.seed, len(back)) == \
        (filled.num_bits, filled.num_hashes, 12345, 300)


def test_extreme_values_survive_both_forms():
    # count saturated at 2^64 - 1 (len() cannot show it) and the largest seed
    data = envelope(bloom_payload([1 << 63], 64, 0xFFFFFFFF, U64_MAX, U64_MAX))
    bf = BF.from_bytes(data)
    assert bf.to_bytes() == data
    assert BF.from_json(bf.to_json()).to_bytes() == data
    assert bf.seed == U64_MAX and bf.num_hashes == 0xFFFFFFFF


def test_from_bytes_accepts_bytearray_and_memoryview(filled):
    data = filled.to_bytes()
    assert state(BF.from_bytes(bytearray(data))) == data
    assert state(BF.from_bytes(memoryview(data))) == data


def _with_byte(data, index, value):
    b = bytearray(data)
    b[index] = value
    return bytes(b)


GOOD = envelope(bloom_payload([0, 5], 100, 2, 3, 7))


@pytest.mark.parametrize("data, message", [
    (b"", "invalid Vorp binary format"),
    (GOOD[:20], "invalid Vorp binary format"),
    (b"VPHL" + GOOD[4:], "invalid Vorp binary format"),
    (b"vpbf" + GOOD[4:], "invalid Vorp binary format"),
    (_with_byte(GOOD, 4, 1), "unsupported binary format version: 1 (expected 2)"),
    (_with_byte(GOOD, 4, 3), "unsupported binary format version: 3 (expected 2)"),
    (_with_byte(GOOD, 4, 255), "unsupported binary format version: 255 (expected 2)"),
    (GOOD + b"\x00", "binary payload length does not match header"),
    (GOOD[:-1], "binary payload length does not match header"),
    (GOOD[:21], "binary payload length does not match header"),
    (GOOD[:5] + struct.pack("<Q", U64_MAX) + GOOD[13:], "binary payload length does not match header"),
    (_with_byte(GOOD, 30, GOOD[30] ^ 1), "binary payload checksum mismatch"),
    (_with_byte(GOOD, 13, GOOD[13] ^ 0x80), "binary payload checksum mismatch"),
])
def test_envelope_faults(data, message):
    with pytest.raises(ValueError) as e:
        BF.from_bytes(data)
    assert str(e.value) == message


def test_envelope_checks_run_in_order():
    # every later fault is present too; only the first check's message shows
    bad_everything = b"VPBX" + bytes([9]) + struct.pack("<QQ", 999, 0) + b"\xff"
    steps = [
        (bad_everything, "invalid Vorp binary format"),
        (b"VPBF" + bad_everything[4:], "unsupported binary format version: 9 (expected 2)"),
        (b"VPBF\x02" + bad_everything[5:], "binary payload length does not match header"),
        (b"VPBF\x02" + struct.pack("<QQ", 1, 0) + b"\xff", "binary payload checksum mismatch"),
        (envelope(b"\xff"), "Deserialization error: io error: unexpected end of file"),
        (envelope(bloom_payload([0], 65, 1)), "bit array length does not match num_bits"),
    ]
    for data, message in steps:
        with pytest.raises(ValueError) as e:
            BF.from_bytes(data)
        assert str(e.value) == message


def test_extra_payload_bytes_are_ignored():
    payload = bloom_payload([0, 5], 100, 2, 3, 7)
    assert BF.from_bytes(envelope(payload + b"extra bytes")).to_bytes() == envelope(payload)


@pytest.mark.parametrize("cut", [0, 1, 8, 16, 24, 28, 36, 43])
def test_truncated_payload(cut):
    payload = bloom_payload([0, 5], 100, 2, 3, 7)[:cut]
    with pytest.raises(ValueError, match="^Deserialization error: io error: unexpected end of file$"):
        BF.from_bytes(envelope(payload))


@pytest.mark.parametrize("count", [3, 1 << 40, 1 << 61, (1 << 61) + 1, U64_MAX])
def test_forged_word_count_fails_without_allocating(count):
    payload = struct.pack("<Q", count) + bytes(16) + struct.pack("<QIQQ", 100, 2, 0, 0)
    with pytest.raises(ValueError, match="^Deserialization error: io error: unexpected end of file$"):
        BF.from_bytes(envelope(payload))


@pytest.mark.parametrize("words, num_bits, num_hashes, message", [
    ([0], 0, 1, "num_bits must be positive"),
    ([], 0, 0, "num_bits must be positive"),
    ([0], 64, 0, "num_hashes must be positive"),
    ([0, 0, 0], 100, 2, "bit array length does not match num_bits"),
    ([0], 100, 2, "bit array length does not match num_bits"),
    ([0], U64_MAX, 2, "bit array length does not match num_bits"),
    ([0, 1 << 36], 100, 2, "padding bits must be zero"),
    ([0, 1 << 63], 100, 2, "padding bits must be zero"),
    ([1 << 5], 5, 1, "padding bits must be zero"),
])
def test_validation_rules_in_order(words, num_bits, num_hashes, message):
    with pytest.raises(ValueError) as e:
        BF.from_bytes(envelope(bloom_payload(words, num_bits, num_hashes)))
    assert str(e.value) == message
    doc = f'{{"bits": {words}, "num_bits": {num_bits}, "num_hashes": {num_hashes}, "count": 0, "seed": 0}}'
    with pytest.raises(ValueError) as e:
        BF.from_json(doc)
    assert str(e.value) == message  # validation messages carry no prefix


def test_valid_edge_records_load():
    assert BF.from_bytes(envelope(bloom_payload([0b11111], 5, 1))).bit_count() == 5
    assert BF.from_bytes(envelope(bloom_payload([U64_MAX] * 2, 128, 3))).fill_ratio() == 1.0


# ---- JSON form ------------------------------------------------------------

def test_json_text_is_the_documented_ten_lines():
    text = BF(num_bits=100, num_hashes=2, seed=7).to_json()
    assert text == "\n".join([
        "{",
        '  "bits": [',
        "    0,",
        "    0",
        "  ],",
        '  "num_bits": 100,',
        '  "num_hashes": 2,',
        '  "count": 0,',
        '  "seed": 7',
        "}",
    ])


def test_json_writes_full_u64_words_one_per_line():
    bf = BF.from_bytes(envelope(bloom_payload([U64_MAX, 1], 128, 1, U64_MAX, U64_MAX)))
    lines = bf.to_json().split("\n")
    assert lines[2:4] == [f"    {U64_MAX},", "    1"]
    assert f'  "count": {U64_MAX},' in lines and f'  "seed": {U64_MAX}' in lines


@pytest.mark.parametrize("text", [
    "[[0, 0], 100, 2, 0, 7]",
    '{"bits":[0,0],"num_bits":100,"num_hashes":2,"count":0,"seed":7}',
    '{"seed": 7, "count": 0, "num_hashes": 2, "num_bits": 100, "bits": [0, 0]}',
    '{"version": 1, "bits": [0, 0], "num_bits": 100, "num_hashes": 2, "count": 0, "seed": 7}',
    '{"bits": [0, 0], "extra": {"a": [1, 2.5e400, null, true, "\\ud800"]}, "num_bits": 100,'
    ' "num_hashes": 2, "count": 0, "seed": 7}',
    '\r\n\t {"\\u0062its": [0, 0], "num_bits": 100, "num_hashes": 2, "count": 0, "seed": 7} \n',
    '[[0, 0], 100, 2, 0, 7]   ',
])
def test_json_forms_that_build_the_example_filter(text):
    assert BF.from_json(text).to_bytes() == BF(num_bits=100, num_hashes=2, seed=7).to_bytes()


def test_json_without_seed_names_it():
    text = '{"bits": [0, 0], "num_bits": 100, "num_hashes": 2, "count": 0}'
    with pytest.raises(ValueError) as e:
        BF.from_json(text)
    assert str(e.value) == f"Deserialization error: missing field `seed` at line 1 column {len(text)}"


def test_json_refuses_bytes():
    with pytest.raises(TypeError):
        BF.from_json(b"{}")


# ---- files ----------------------------------------------------------------

def test_save_writes_exactly_to_bytes_and_load_reads_it(tmp_path, filled):
    path = tmp_path / "bf.bin"
    filled.save(str(path))
    assert path.read_bytes() == filled.to_bytes()
    assert state(BF.load(str(path))) == state(filled)
    assert [p.name for p in tmp_path.iterdir()] == ["bf.bin"]  # no temporary left behind


def test_save_replaces_a_longer_file_completely(tmp_path, filled):
    path = tmp_path / "bf.bin"
    path.write_bytes(b"x" * 100000)
    small = BF(num_bits=64, num_hashes=1)
    small.save(str(path))
    assert path.read_bytes() == small.to_bytes()


def test_relative_paths_use_the_working_directory(tmp_path, monkeypatch, filled):
    monkeypatch.chdir(tmp_path)
    filled.save("rel.bin")
    assert state(BF.load("rel.bin")) == state(filled)


def test_load_of_another_class_file_fails_on_the_tag(tmp_path):
    path = tmp_path / "other.bin"
    path.write_bytes(envelope(b"\x02" + bytes(30), tag=b"VPHL", version=1))
    with pytest.raises(ValueError, match="^invalid Vorp binary format$"):
        BF.load(str(path))


def test_load_reports_decoding_faults_like_from_bytes(tmp_path):
    path = tmp_path / "cut.bin"
    path.write_bytes(envelope(bloom_payload([0], 64, 1)[:-1]))
    with pytest.raises(ValueError, match="^Deserialization error: io error: unexpected end of file$"):
        BF.load(str(path))


@pytest.mark.parametrize("where, message", [
    ("missing", "Cannot open file: No such file or directory (os error 2)"),
    ("dir", "Read error: Is a directory (os error 21)"),
    ("nul", "Cannot open file: file name contained an unexpected NUL byte"),
])
def test_load_failures(tmp_path, where, message):
    path = {"missing": str(tmp_path / "nope.bin"), "dir": str(tmp_path), "nul": "a\0b"}[where]
    with pytest.raises(ValueError) as e:
        BF.load(path)
    assert str(e.value) == message


@pytest.mark.parametrize("where, message", [
    ("missing_dir", "Cannot create file: No such file or directory (os error 2)"),
    ("dir", "Cannot create file: Is a directory (os error 21)"),
    ("under_file", "Cannot create file: Not a directory (os error 20)"),
])
def test_save_failures_before_anything_is_written(tmp_path, where, message):
    (tmp_path / "plain").write_bytes(b"keep")
    path = {"missing_dir": tmp_path / "no" / "bf.bin", "dir": tmp_path,
            "under_file": tmp_path / "plain" / "bf.bin"}[where]
    with pytest.raises(ValueError) as e:
        BF(num_bits=64).save(str(path))
    assert str(e.value) == message
    assert sorted(p.name for p in tmp_path.iterdir()) == ["plain"]


def test_save_to_a_full_device_reports_the_write_error():
    if not os.path.exists("/dev/full"):
        pytest.skip("no /dev/full")
    with pytest.raises(ValueError) as e:
        BF(num_bits=64).save("/dev/full")
    assert str(e.value) == "Write error: No space left on device (os error 28)"


# A save whose write fails (file size limit) must leave an existing file
# byte-identical and must not leave a new, empty file behind. Runs in a
# child so the limit does not touch the test process.
FAILING_SAVE = textwrap.dedent("""
    import resource, signal, sys
    import _vorp
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (1000, 1000))
    try:
        _vorp.BloomFilter(num_bits=64 * 1000).save(sys.argv[1])
    except ValueError as e:
        print(e)
""")


def _run_failing_save(path):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    out = subprocess.run([sys.executable, "-c", FAILING_SAVE, str(path)], env=env,
                         capture_output=True, text=True, check=True)
    return out.stdout.strip()


def test_failed_save_keeps_the_old_file_byte_identical(tmp_path, filled):
    path = tmp_path / "bf.bin"
    filled.save(str(path))
    before = path.read_bytes()
    assert _run_failing_save(path) == "Write error: File too large (os error 27)"
    assert path.read_bytes() == before
    assert [p.name for p in tmp_path.iterdir()] == ["bf.bin"]


def test_failed_save_of_a_new_file_leaves_nothing(tmp_path):
    assert _run_failing_save(tmp_path / "new.bin") == "Write error: File too large (os error 27)"
    assert list(tmp_path.iterdir()) == []


def test_save_keeps_permission_bits_of_the_replaced_file(tmp_path, filled):
    path = tmp_path / "bf.bin"
    path.write_bytes(b"old")
    os.chmod(path, 0o640)
    filled.save(str(path))
    assert stat.S_IMODE(os.stat(path).st_mode) == 0o640
    assert path.read_bytes() == filled.to_bytes()


def test_new_file_gets_default_permissions(tmp_path, filled):
    old = os.umask(0o022)
    try:
        filled.save(str(tmp_path / "bf.bin"))
    finally:
        os.umask(old)
    assert stat.S_IMODE(os.stat(tmp_path / "bf.bin").st_mode) == 0o644


def test_save_through_a_symlink_updates_its_target(tmp_path, filled):
    target = tmp_path / "target.bin"
    target.write_bytes(b"old")
    link = tmp_path / "link.bin"
    link.symlink_to(target)
    filled.save(str(link))
    assert link.is_symlink()
    assert target.read_bytes() == filled.to_bytes()


# Files that are writable while their directory does not let them be
# replaced are written in place. Needs root to act as another user.
AS_NOBODY = textwrap.dedent("""
    import os, sys
    import _vorp
    bf = _vorp.BloomFilter(num_bits=640, num_hashes=2, seed=3)
    os.setresgid(65534, 65534, 65534)
    os.setresuid(65534, 65534, 65534)
    try:
        bf.save(sys.argv[1])
        print("saved")
    except ValueError as e:
        print(e)
""")


@pytest.fixture
def shared_dir():
    if os.geteuid() != 0:
        pytest.skip("needs root to switch users")
    import shutil
    import tempfile
    d = tempfile.mkdtemp(dir="/tmp")
    os.chmod(d, 0o755)
    yield d
    shutil.rmtree(d)


@pytest.mark.parametrize("dir_mode, file_mode, expect", [
    (0o755, 0o666, "saved"),   # directory not writable for the user
    (0o1777, 0o666, "saved"),  # sticky directory, another owner's file
    (0o1777, 0o644, "Cannot create file: Permission denied (os error 13)"),
])
def test_save_as_another_user(shared_dir, dir_mode, file_mode, expect):
    path = os.path.join(shared_dir, "bf.bin")
    with open(path, "wb") as f:
        f.write(b"old contents")
    os.chmod(path, file_mode)
    os.chmod(shared_dir, dir_mode)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    out = subprocess.run([sys.executable, "-c", AS_NOBODY, path], env=env,
                         capture_output=True, text=True, check=True).stdout.strip()
    assert out == expect
    with open(path, "rb") as f:
        data = f.read()
    want = BF(num_bits=640, num_hashes=2, seed=3).to_bytes() if expect == "saved" else b"old contents"
    assert data == want
    assert os.listdir(shared_dir) == ["bf.bin"]
