"""Binary forms of states of a few MiB: the encoder and the decoder copy and
checksum them in steps and map fresh buffers from a size on with huge pages, so
sizes just below, at and just above those boundaries must round-trip bit-exactly
and a fault anywhere in them must still be refused."""
import struct

import pytest
from native_constants import constant
from oracle import xxh3

from _vorp import BloomFilter, CountingBloomFilter, CountMinSketch, CuckooFilter

MIB = 1 << 20
# Fresh buffers from this size on are mapped with huge pages; payloads are
# copied and checksummed a step at a time.
HUGE = constant("utils/huge_pages.h", "kHugePageMinBytes")
STEP = constant("utils/payload_codec.h", "kSweepStep")
KEYS = [f"key-{i}" for i in range(2000)]


def filled(make):
    state = make()
    state.update(KEYS)
    return state


# Each large array is sized in bytes to the huge-page threshold, or a few
# MiB, plus or minus one element or one step.
CASES = [
    pytest.param(lambda: BloomFilter(num_bits=HUGE * 8 - 64, num_hashes=3), id="bloom-huge-word"),
    pytest.param(lambda: BloomFilter(num_bits=HUGE * 8 + 1, num_hashes=3), id="bloom-huge+bit"),
    pytest.param(lambda: BloomFilter(num_bits=(6 * MIB + STEP) * 8, num_hashes=3), id="bloom-6MiB+step"),
    pytest.param(lambda: CountingBloomFilter(num_counters=HUGE - 1, num_hashes=3), id="counting-huge-1"),
    pytest.param(lambda: CountingBloomFilter(num_counters=HUGE + 1, num_hashes=3), id="counting-huge+1"),
    pytest.param(lambda: CountMinSketch(width=HUGE // (8 * 4), depth=4), id="cms-huge"),
    pytest.param(lambda: CountMinSketch(width=HUGE // (8 * 4) + 1, depth=5), id="cms-huge+row"),
    pytest.param(lambda: CuckooFilter(HUGE // 2), id="cuckoo-huge"),  # 2 bytes per slot
]


@pytest.mark.parametrize("make", CASES)
def test_round_trip_is_bit_exact(make, tmp_path):
    state = filled(make)
    raw = state.to_bytes()
    assert struct.unpack("<QQ", raw[5:21]) == (len(raw) - 21, xxh3(raw[21:], 0x564F5250534B4554))
    loaded = type(state).from_bytes(raw)
    assert loaded.to_bytes() == raw
    path = tmp_path / "state.bin"
    state.save(str(path))
    assert path.read_bytes() == raw
    assert type(state).load(str(path)).to_bytes() == raw


@pytest.mark.parametrize("make", CASES)
@pytest.mark.parametrize("where", [0.0, 0.5, 1.0])
def test_a_flipped_byte_anywhere_is_refused(make, where):
    state = filled(make)
    raw = bytearray(state.to_bytes())
    raw[21 + int((len(raw) - 22) * where)] ^= 0x10
    with pytest.raises(ValueError, match="^binary payload checksum mismatch$"):
        type(state).from_bytes(bytes(raw))


@pytest.mark.parametrize("make", CASES[:1] + CASES[5:6])
def test_truncated_large_payload_is_refused(make):
    state = filled(make)
    raw = state.to_bytes()
    with pytest.raises(ValueError, match="^binary payload length does not match header$"):
        type(state).from_bytes(raw[: len(raw) - 4096])


def seal(tag, version, payload, checksum=None):
    if checksum is None:
        checksum = xxh3(payload, 0x564F5250534B4554)
    return tag + bytes([version]) + struct.pack("<QQ", len(payload), checksum) + payload


# Payloads below 64 KiB are checksummed before decoding, larger ones while
# they are decoded: either way a payload that cannot be decoded is reported
# as such only when its checksum holds.
@pytest.mark.parametrize("words", [16, 8191, 8192, 200_000])
@pytest.mark.parametrize("checksum_ok", [True, False])
def test_payload_cut_short_reports_the_checksum_first(words, checksum_ok):
    # The word count claims one word more than the payload holds.
    payload = struct.pack("<Q", words + 1) + bytes(8 * words) + struct.pack("<QIQQ", 64 * words, 2, 0, 0)
    data = seal(b"VPBF", 2, payload, None if checksum_ok else 12345)
    message = "Deserialization error: io error: unexpected end of file" if checksum_ok else (
        "binary payload checksum mismatch")
    with pytest.raises(ValueError, match=f"^{message}$"):
        BloomFilter.from_bytes(data)
