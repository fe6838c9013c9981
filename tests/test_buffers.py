"""Buffers (numpy arrays, array.array, memoryview, bytearray) are read in one
pass; the result must be exactly that of converting element by element, and
everything the element path refuses must fail the same way."""
import array

import pytest

import _vorp

np = pytest.importorskip("numpy")

CHARS = memoryview(b"ab").cast("c")  # elements are bytes objects, not ints
U64_EDGES = [0, 1, 255, 256, 2**32 - 1, 2**32, 2**63 - 1, 2**63, 2**64 - 1]


def bloom():
    return _vorp.BloomFilter(num_bits=4099, num_hashes=3, seed=7)


def same_state(a, b):
    """Two filters with identical bits and counts."""
    common = (a & b).bit_count()
    return len(a) == len(b) and a.bit_count() == b.bit_count() == common


def as_list(values):
    return [int(v) for v in values]


@pytest.mark.parametrize(
    "values",
    [
        np.array(U64_EDGES, dtype=np.uint64),
        np.arange(1000, dtype=np.int64),
        np.arange(1000, dtype=np.uint32),
        np.arange(200, dtype=np.int16),
        np.arange(200, dtype=np.uint8),
        np.arange(100, dtype=np.int8),
        np.arange(1000, dtype=np.uint64)[::3],  # strided
        np.arange(1000, dtype=">u8"),  # big-endian: element path
        np.array([], dtype=np.uint64),
        np.array([1, 2**64 - 1], dtype=object),  # no integer buffer: element path
        array.array("Q", U64_EDGES),
        array.array("l", [0, 5, 2**63 - 1]),
        memoryview(array.array("H", [1, 2, 65535])),
        b"\x00\x01\xff",
        bytearray(b"xyz"),
    ],
    ids=lambda v: f"{type(v).__name__}:{getattr(v, 'dtype', getattr(v, 'typecode', ''))}",
)
def test_hash_buffers_equal_element_conversion(values):
    expected = as_list(values)
    from_buffer, from_list = bloom(), bloom()
    from_buffer.update_hashes(values)
    from_list.update_hashes(expected)
    assert same_state(from_buffer, from_list)
    assert from_buffer.query_hashes(values) == from_list.query_hashes(expected)
    probe = np.array(expected[::2] + [12345, 2**64 - 2], dtype=np.uint64)
    assert from_buffer.query_hashes(probe) == from_list.query_hashes(as_list(probe))


@pytest.mark.parametrize(
    "values",
    [
        np.array([3, -1, 4], dtype=np.int64),
        np.array([3, -1], dtype=np.int8),
        array.array("q", [1, -(2**63)]),
        np.array([1.0, 2.0]),
        np.array([True, False]),
        np.arange(6, dtype=np.uint64).reshape(2, 3),
        memoryview(b"ab").cast("c"),
    ],
    ids=lambda v: f"{type(v).__name__}:{getattr(v, 'dtype', getattr(v, 'format', ''))}",
)
def test_refused_buffers_fail_like_elements(values):
    bf = bloom()
    with pytest.raises(Exception) as from_buffer:
        bf.update_hashes(values)
    with pytest.raises(Exception) as from_elements:
        bf.update_hashes(list(values))
    assert type(from_buffer.value) is type(from_elements.value)
    assert str(from_buffer.value) == str(from_elements.value)
    assert len(bf) == 0 and bf.bit_count() == 0
    with pytest.raises(type(from_elements.value)):
        bf.query_hashes(values)


def test_negative_in_signed_buffer_is_overflow_and_changes_nothing():
    bf = bloom()
    bf.update_hashes(np.array([10, 20], dtype=np.int64))
    before = bf.copy()
    with pytest.raises(OverflowError):
        bf.update_hashes(np.array([1, 2, -3], dtype=np.int64))
    assert same_state(bf, before)


@pytest.mark.parametrize("bad", ["abc", {1, 2}, 5])
def test_non_sequences_keep_their_errors(bad):
    with pytest.raises(TypeError, match="argument 'hashes'"):
        bloom().update_hashes(bad)


@pytest.mark.parametrize(
    "item, equivalent",
    [
        (memoryview(b"abc"), b"abc"),
        (memoryview(b"abcdef")[::2], b"ace"),
        (bytearray(b"\x00\xff"), b"\x00\xff"),
        (np.frombuffer(b"hello", dtype=np.uint8), b"hello"),
        (np.array([1, 2, 255], dtype=np.int64), b"\x01\x02\xff"),
        (array.array("B", b"xyz"), b"xyz"),
        (memoryview(array.array("I", [97, 98])), b"ab"),
        # Not a byte sequence element by element: falls back to str(item).
        (np.array([1, 300], dtype=np.int64), "[  1 300]"),
        (np.array([-1, 2], dtype=np.int8), "[-1  2]"),
        (np.array([1.0, 2.0]), "[1. 2.]"),
        (np.array([[1, 2]], dtype=np.uint8), "[[1 2]]"),
        (CHARS, str(CHARS)),
    ],
    ids=repr,
)
def test_buffer_items_encode_like_elements(item, equivalent):
    single, batch, reference = bloom(), bloom(), bloom()
    single.add(item)
    batch.update([item, item])
    reference.update([equivalent, equivalent])
    assert single.contains(equivalent)
    assert same_state(batch, reference)
    assert batch.query_many([item]) == [True]


def test_from_bytes_reads_buffers():
    bf = bloom()
    if not hasattr(bf, "to_bytes"):
        pytest.skip("serialization not built")
    bf.update(["a", "b", "c"])
    raw = bf.to_bytes()
    for data in (bytearray(raw), memoryview(raw), np.frombuffer(raw, dtype=np.uint8),
                 array.array("B", raw), list(raw)):
        assert _vorp.BloomFilter.from_bytes(data).to_bytes() == raw
    with pytest.raises(OverflowError, match="out of range integral type conversion attempted"):
        _vorp.BloomFilter.from_bytes(np.array([1, 256], dtype=np.int64))
    with pytest.raises(OverflowError, match="out of range integral type conversion attempted"):
        _vorp.BloomFilter.from_bytes(np.array([1, -1], dtype=np.int8))
