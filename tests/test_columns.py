"""Columns (Arrow arrays, chunked arrays, streams, Polars and pandas series,
NumPy U/S arrays) are read from their buffers. Whatever the column, a batch
call must give exactly what the same call on its elements as a list gives."""
import uuid

import numpy as np
import pytest
from native_constants import constant

import _vorp

pa = pytest.importorskip("pyarrow")

ITEM_CLASSES = {
    "BloomFilter": lambda: _vorp.BloomFilter(num_bits=1 << 16, num_hashes=3),
    # Over the prefetch threshold: the batch loop reads each element twice.
    "BloomFilter-large": lambda: _vorp.BloomFilter(num_bits=2**23 + 13, num_hashes=4),
    "CountingBloomFilter": lambda: _vorp.CountingBloomFilter(num_counters=1 << 16, num_hashes=3),
    "ScalableBloomFilter": lambda: _vorp.ScalableBloomFilter(initial_capacity=50),
    "CuckooFilter": lambda: _vorp.CuckooFilter(10_000),
    "HyperLogLog": lambda: _vorp.HyperLogLog(12),
    "CountMinSketch": lambda: _vorp.CountMinSketch(width=1 << 12, depth=4),
    "CountMinSketch-large": lambda: _vorp.CountMinSketch(width=1 << 16, depth=4),
    "MinHash": lambda: _vorp.MinHash(16),
    "TopK": lambda: _vorp.TopK(8),
}

DIGEST_MAX = constant("module/item_digests.h", "kDigestWithGilMax")
# Lengths around the 12-byte inline limit of view layouts and the
# digest-while-converting limit, non-ASCII text, the empty string, repeats.
TEXTS = ["", "a", "bb", "héllo", "x" * 12, "y" * 13, "日本語テキスト", "w" * DIGEST_MAX, "w" * (DIGEST_MAX + 1),
         "z" * 200, "a", "bb", "a"] + [f"key-{i}" for i in range(40)]
INTS = [0, 1, -1, 127, -128, 42, 42, 7]
SEEN = ["a", "key-3", "héllo", "42", "True", "-128"]  # str, so TopK takes them too


def outcome(obj, method, arg):
    """What a call returns and leaves behind, or the error it raises."""
    try:
        result = getattr(obj, method)(arg)
    except Exception as e:  # compared as type and message
        return ("raised", type(e), str(e), obj.to_bytes())
    return ("ok", result, obj.to_bytes())


def assert_same_as_list(make, column, values):
    for method in ("update", "update_many"):
        assert outcome(make(), method, column) == outcome(make(), method, values)
    filled_a, filled_b = make(), make()
    filled_a.update(SEEN)
    filled_b.update(SEEN)
    if hasattr(filled_a, "query_many"):
        assert outcome(filled_a, "query_many", column) == outcome(filled_b, "query_many", values)


def arrow_columns():
    binary = [t.encode() for t in TEXTS]
    shared_dictionary = pa.array(TEXTS * 3, pa.string_view()).dictionary_encode()
    few_values = pa.DictionaryArray.from_arrays(
        pa.array([(i * i) % 5 for i in range(640)], pa.int8()), pa.array(["p", "qq", "", "é" * 30, "p2"])
    )
    return {
        "string": pa.array(TEXTS),
        "large_string": pa.array(TEXTS, pa.large_string()),
        "string_view": pa.array(TEXTS, pa.string_view()),
        "binary": pa.array(binary),
        "large_binary": pa.array(binary, pa.large_binary()),
        "binary_view": pa.array(binary, pa.binary_view()),
        "fixed_size_binary": pa.array([b"abc", b"\x00\x01\x02", b"abc"], pa.binary(3)),
        "int8": pa.array(INTS, pa.int8()),
        "uint8": pa.array([0, 255, 3], pa.uint8()),
        "int16": pa.array(INTS, pa.int16()),
        "uint32": pa.array([0, 2**32 - 1], pa.uint32()),
        "int64": pa.array([-(2**63), 2**63 - 1, 0, -5], pa.int64()),
        "uint64": pa.array([2**64 - 1, 10, 0], pa.uint64()),
        "bool": pa.array([True, False, True]),
        "dictionary": pa.array(TEXTS * 3).dictionary_encode(),
        "dictionary int8 indices": pa.DictionaryArray.from_arrays(
            pa.array([2, 0, 1, 2, 2], pa.int8()), pa.array(["p", "q", "rr" * 20])
        ),
        "dictionary of ints": pa.array([5, -3, 5, 5]).dictionary_encode(),
        "dictionary sliced": pa.array(TEXTS * 2).dictionary_encode()[5:30],
        "sliced": pa.array(TEXTS)[3:17],
        "sliced string_view": pa.array(TEXTS, pa.string_view())[4:9],
        "sliced bool": pa.array([True, False, False, True, True, False, True, False, True, True])[3:9],
        "chunked with a sliced chunk": pa.chunked_array([pa.array(TEXTS), pa.array(TEXTS)[5:20], pa.array([], pa.string())]),
        "chunks sharing a dictionary": pa.chunked_array(
            [shared_dictionary[:7], shared_dictionary[7:40], shared_dictionary[40:]]
        ),
        # Few values, many elements: counted per dictionary value first.
        "dictionary of few values": pa.chunked_array(
            [few_values[:100], few_values[100:450], few_values[450:]]
        ),
        "chunked dictionary": pa.chunked_array([pa.array(TEXTS).dictionary_encode(), pa.array(["a", "new"]).dictionary_encode()]),
        "empty": pa.array([], pa.string()),
        "float (element path)": pa.array([1.5, -0.0, 2.0]),
        "extension type (element path)": pa.array([uuid.UUID(int=7).bytes, uuid.UUID(int=2**127).bytes], pa.uuid()),
        "struct (element path)": pa.array([{"k": "a", "n": 1}, {"k": "b", "n": 2}]),
        "one-field struct (element path)": pa.array([{"k": "a"}, {"k": "b"}]),
        "nested list (element path)": pa.array([[1, 2], [], [3]]),
        "chunked struct (element path)": pa.chunked_array([pa.array([{"k": "a"}]), pa.array([{"k": "b"}])]),
    }


def stream_columns():
    table = pa.table({"key": pa.chunked_array([pa.array(TEXTS)[2:], pa.array(TEXTS)])})
    return {
        "one-column table": (lambda: table, table.column(0).to_pylist()),
        "sliced table": (lambda: table.slice(10, 40), table.slice(10, 40).column(0).to_pylist()),
        "record batch reader": (lambda: pa.RecordBatchReader.from_batches(table.schema, table.to_batches()),
                                table.column(0).to_pylist()),
    }


ARROW = arrow_columns()


@pytest.mark.parametrize("cls", ITEM_CLASSES)
@pytest.mark.parametrize("kind", ARROW)
def test_arrow_column_equals_its_pylist(cls, kind):
    column = ARROW[kind]
    assert_same_as_list(ITEM_CLASSES[cls], column, column.to_pylist())


@pytest.mark.parametrize("cls", ITEM_CLASSES)
@pytest.mark.parametrize("kind", stream_columns())
def test_stream_equals_its_pylist(cls, kind):
    make_stream, values = stream_columns()[kind]
    for method in ("update", "update_many"):
        assert outcome(ITEM_CLASSES[cls](), method, make_stream()) == outcome(ITEM_CLASSES[cls](), method, values)


NUMPY = {
    "U": np.array(TEXTS + ["a\x00b", "trail\x00\x00", "\ud800x", "\U0001f600"], dtype="U210"),
    "U strided": np.array(TEXTS, dtype="U210")[::3],
    "S": np.array([b"ab", b"c\x00d", b"", b"trail\x00", b"\xff\xfe"], dtype="S7"),
    "S empty": np.array([], dtype="S3"),
    "S strided": np.array([b"ab", b"c", b"de", b"f", b"g"], dtype="S2")[::2],
    "object (element path)": np.array(["a", 3, b"b"], dtype=object),
}


@pytest.mark.parametrize("cls", ITEM_CLASSES)
@pytest.mark.parametrize("kind", NUMPY)
def test_numpy_text_array_equals_its_tolist(cls, kind):
    array = NUMPY[kind]
    assert_same_as_list(ITEM_CLASSES[cls], array, array.tolist())


def test_topk_text_column_refuses_other_types_like_their_elements():
    topk = _vorp.TopK(4)
    with pytest.raises(TypeError, match="^argument 'items': 'bytes' object cannot be converted to 'PyString'$"):
        topk.update(pa.array([b"a"]))
    with pytest.raises(UnicodeEncodeError):
        topk.update(np.array(["ok", "\udc80"]))
    assert len(topk) == 0


def polars_series():
    pl = pytest.importorskip("polars")
    return {
        "str": pl.Series(TEXTS),
        "sliced str": pl.Series(TEXTS)[3:30],
        "categorical": pl.Series(TEXTS * 2, dtype=pl.Categorical),
        "int": pl.Series(INTS),
        "bool": pl.Series([True, False]),
    }


@pytest.mark.parametrize("cls", ITEM_CLASSES)
def test_polars_series_equal_their_list(cls):
    for series in polars_series().values():
        assert_same_as_list(ITEM_CLASSES[cls], series, series.to_list())


def pandas_series():
    pd = pytest.importorskip("pandas")
    if not hasattr(pd.Series, "__arrow_c_stream__"):
        pytest.skip("this pandas exports no Arrow stream")
    return {
        "objects it cannot export (element path)": pd.Series(["a", 1, b"b", (1, 2)], dtype=object),
        "string[pyarrow]": pd.Series(TEXTS, dtype="string[pyarrow]"),
        "dictionary": pd.Series(pd.array(TEXTS, dtype=pd.ArrowDtype(pa.dictionary(pa.int32(), pa.string())))),
        "int64[pyarrow]": pd.Series(INTS, dtype="int64[pyarrow]"),
    }


@pytest.mark.parametrize("cls", ITEM_CLASSES)
def test_pandas_arrow_series_equal_their_list(cls):
    for series in pandas_series().values():
        assert_same_as_list(ITEM_CLASSES[cls], series, series.tolist())


NULL_COLUMNS = {
    "array": (pa.array(["a", None, "b", None]), 2),
    "chunked": (pa.chunked_array([["a"], [None, "b"], [None, None]]), 3),
    "sliced past the null": (pa.array([None, "a", "b"])[1:], 0),
    "null index": (pa.array(["a", None, "a"]).dictionary_encode(), 1),
    "null dictionary value": (pa.DictionaryArray.from_arrays(pa.array([0, 1, 1]), pa.array(["a", None])), 2),
    "table": (pa.table({"k": pa.array([1, None, 3])}), 1),
    "null type": (pa.array([None, None]), 2),
    "float (element path)": (pa.chunked_array([[1.5], [None, 2.5]]), 1),
    "struct (element path)": (pa.array([{"k": 1}, None]), 1),
}


@pytest.mark.parametrize("cls", ITEM_CLASSES)
@pytest.mark.parametrize("kind", NULL_COLUMNS)
def test_null_values_are_refused_and_change_nothing(cls, kind):
    column, nulls = NULL_COLUMNS[kind]
    obj = ITEM_CLASSES[cls]()
    obj.update(["seen"])
    before = obj.to_bytes()
    if nulls == 0:
        obj.update(column)
        return
    for method in ("update", "query_many"):
        if hasattr(obj, method):
            with pytest.raises(ValueError, match=f"^column has {nulls} null values; drop or fill them first$"):
                getattr(obj, method)(column)
    assert obj.to_bytes() == before


def _buffer(*values, dtype=np.int32):
    return pa.py_buffer(np.array(values, dtype).tobytes())


def _views(*views):
    """View-layout cells: (length, prefix, data buffer, offset) each."""
    return _buffer(*[field for view in views for field in view])


EIGHT_BYTES = pa.py_buffer(b"abcdefgh")
LONG_TEXT = pa.py_buffer(b"a text longer than twelve bytes")  # 31 bytes


def _descending(arrow_type, dtype):
    return lambda: pa.Array.from_buffers(arrow_type, 2, [None, _buffer(0, 6, 2, dtype=dtype), EIGHT_BYTES])


def _frame(module):
    return lambda: pytest.importorskip(module).DataFrame({"a": ["x", "y"], "b": ["z", "w"]})


TWO_COLUMNS = pa.table({"a": ["x", "y"], "b": ["z", "w"]})
TWO_COLUMN_ERROR = 'expected one column, got a table of 2 columns: pass one of them (for example table["name"])'

# Columns a producer with a bug could hand over (pa.Array.from_buffers checks
# little), and objects that are no column: each is refused with ValueError,
# saying what is wrong and where.
HOSTILE = {
    "string offsets going down": (_descending(pa.string(), np.int32), "offsets go down (6 then 2) (chunk 0, index 1)"),
    "binary offsets going down": (_descending(pa.binary(), np.int32), "offsets go down (6 then 2) (chunk 0, index 1)"),
    "large_string offsets going down": (_descending(pa.large_string(), np.int64),
                                        "offsets go down (6 then 2) (chunk 0, index 1)"),
    "large_binary offsets going down": (_descending(pa.large_binary(), np.int64),
                                        "offsets go down (6 then 2) (chunk 0, index 1)"),
    # Up past the largest offset and round through the negatives, in steps
    # that each look like a rise when they wrap around.
    "string offsets wrapping around": (
        lambda: pa.Array.from_buffers(pa.string(), 3, [None, _buffer(0, 2**31 - 1, -2, 2), EIGHT_BYTES]),
        "offsets go down (2147483647 then -2) (chunk 0, index 1)"),
    "large_binary offsets wrapping around": (
        lambda: pa.Array.from_buffers(pa.large_binary(), 3,
                                      [None, _buffer(0, 2**63 - 1, -2, 2, dtype=np.int64), EIGHT_BYTES]),
        "offsets go down (9223372036854775807 then -2) (chunk 0, index 1)"),
    "view naming a missing data buffer": (
        lambda: pa.Array.from_buffers(pa.string_view(), 2, [None, _views((2, 0, 0, 0), (20, 0, 3, 0)), LONG_TEXT]),
        "view names data buffer 3 of 1 (chunk 0, index 1)"),
    "view past the end of its buffer": (
        lambda: pa.Array.from_buffers(pa.string_view(), 1, [None, _views((20, 0, 0, 12)), LONG_TEXT]),
        "view of bytes 12 to 32 of a data buffer of 31 (chunk 0, index 0)"),
    "invalid UTF-8 in a string column, second chunk": (
        lambda: pa.chunked_array([pa.array(["fine"]), pa.Array.from_buffers(
            pa.string(), 2, [None, _buffer(0, 2, 4), pa.py_buffer(b"ok\xc3\x28")])]),
        "invalid UTF-8 in a text cell (chunk 1, index 1)"),
    "a character split between two string cells": (
        lambda: pa.Array.from_buffers(pa.string(), 2, [None, _buffer(0, 1, 2), pa.py_buffer("é".encode())]),
        "invalid UTF-8 in a text cell (chunk 0, index 0)"),
    "invalid UTF-8 in a string_view column": (
        lambda: pa.Array.from_buffers(pa.string_view(), 1, [None, _views((13, 0, 0, 0)),
                                                            pa.py_buffer(b"\xffnot text at all")]),
        "invalid UTF-8 in a text cell (chunk 0, index 0)"),
    "invalid UTF-8 in a dictionary's values": (
        lambda: pa.DictionaryArray.from_arrays(pa.array([0, 0], pa.int8()), pa.Array.from_buffers(
            pa.string(), 1, [None, _buffer(0, 1), pa.py_buffer(b"\xff")])),
        "invalid UTF-8 in a text cell (dictionary of chunk 0, index 0)"),
    "dictionary index out of range": (
        lambda: pa.DictionaryArray.from_arrays(pa.array([0, 5], pa.int32()), pa.array(["a", "b"]), safe=False),
        "dictionary index 5 out of range for 2 values (chunk 0, index 1)"),
    "table of two columns": (lambda: TWO_COLUMNS, TWO_COLUMN_ERROR),
    "record batch of two columns": (lambda: TWO_COLUMNS.to_batches()[0], TWO_COLUMN_ERROR),
    "record batch reader of two columns": (
        lambda: pa.RecordBatchReader.from_batches(TWO_COLUMNS.schema, TWO_COLUMNS.to_batches()), TWO_COLUMN_ERROR),
    "polars DataFrame": (_frame("polars"), TWO_COLUMN_ERROR),
    "pandas DataFrame": (_frame("pandas"), TWO_COLUMN_ERROR),
    "table of one column of floats": (
        lambda: pa.table({"x": [1.5]}),
        "expected one column, got a table of one column of a type that is not read in place: "
        'pass the column itself (for example table["name"])'),
    "2-D NumPy array": (lambda: np.array([["a", "b"], ["c", "d"]]),
                        "expected one column, got an array of 2 dimensions: pass a 1-dimensional one"),
}


@pytest.mark.parametrize("cls", ITEM_CLASSES)
@pytest.mark.parametrize("kind", HOSTILE)
def test_hostile_input_is_refused_and_changes_nothing(cls, kind):
    make_column, message = HOSTILE[kind]
    column = make_column()
    if cls == "TopK" and "binary" in kind:
        pytest.skip("TopK refuses a bytes column by its type first")
    if isinstance(column, pa.Table | pa.RecordBatch | pa.RecordBatchReader) or hasattr(column, "columns"):
        methods = ("update",)  # a stream is read once
    else:
        methods = ("update", "update_many", "query_many")
    obj = ITEM_CLASSES[cls]()
    obj.update(SEEN)
    before = obj.to_bytes()
    for method in methods:
        if hasattr(obj, method):
            with pytest.raises(ValueError) as refused:
                getattr(obj, method)(make_column())
            assert str(refused.value).removeprefix("malformed Arrow column: ") == message
    assert obj.to_bytes() == before


# A column this large is checked a part at a time as HyperLogLog reads it,
# each part just before it is read; the other classes check it whole first.
PARTS_MIN = constant("module/checked_parts.h", "kMinBytes")
PART_BYTES = constant("input/column.h", "kPartBytes")
LARGE_ROWS = 150_000
LARGE_KEYS = [f"key-{i:07d}" for i in range(LARGE_ROWS)]  # 11 bytes each, row i at offset 11 * i
assert LARGE_ROWS * 11 > PARTS_MIN and 100_000 * 11 > 4 * PART_BYTES  # row 100000 lies in a late part
LARGE_CLASSES = {name: ITEM_CLASSES[name] for name in ("HyperLogLog", "BloomFilter")}


def _large(rows=LARGE_ROWS, edit=lambda offsets, data: None, arrow_type=pa.string()):
    """The large column of LARGE_KEYS[:rows], its buffers changed by edit first."""
    offsets = np.arange(rows + 1, dtype=np.int64 if arrow_type == pa.large_string() else np.int32) * 11
    data = bytearray("".join(LARGE_KEYS[:rows]).encode())
    edit(offsets, data)
    return pa.Array.from_buffers(arrow_type, rows, [None, pa.py_buffer(offsets), pa.py_buffer(bytes(data))])


LARGE = {
    "string": lambda: _large(),
    "large_string": lambda: _large(arrow_type=pa.large_string()),
    "chunked and sliced": lambda: pa.chunked_array([_large()[7:90_001], _large(20_000), _large()[1:]]),
    "long cells": lambda: pa.array([f"{i:06d}" + "é" * 3000 for i in range(400)]),
    "non-ASCII cells": lambda: pa.array([f"{i}-é" for i in range(LARGE_ROWS)]),
    "binary": lambda: _large(arrow_type=pa.binary()),
}


@pytest.mark.parametrize("cls", LARGE_CLASSES)
@pytest.mark.parametrize("kind", LARGE)
def test_large_column_equals_its_list(cls, kind):
    column = LARGE[kind]()
    assert column.nbytes > PARTS_MIN
    assert_same_as_list(LARGE_CLASSES[cls], column, column.to_pylist())


def _set(array, at, value):
    array[at] = value


# Faults past the first parts of a large column: refused with the message a
# check of the whole column gives, the instance left as it was.
LATE_FAULTS = {
    "invalid UTF-8": (lambda: _large(edit=lambda offsets, data: _set(data, 11 * 100_000, 0xFF)),
                      "invalid UTF-8 in a text cell (chunk 0, index 100000)"),
    "offsets going down": (lambda: _large(edit=lambda offsets, data: _set(offsets, 100_001, offsets[99_999])),
                           "offsets go down (1100000 then 1099989) (chunk 0, index 100000)"),
    "an offset past the data": (lambda: _large(edit=lambda offsets, data: _set(offsets, 100_000, 10**9)),
                                "offsets go down (1000000000 then 1100011) (chunk 0, index 100000)"),
    "in a second chunk": (
        lambda: pa.chunked_array([_large(), _large(edit=lambda offsets, data: _set(data, 11 * 100_000, 0xFF))]),
        "invalid UTF-8 in a text cell (chunk 1, index 100000)"),
    # A whole check looks at all offsets before any text.
    "invalid UTF-8 early, offsets going down late": (
        lambda: _large(edit=lambda offsets, data: (_set(data, 11 * 5000, 0xFF),
                                                   _set(offsets, 120_001, offsets[119_999]))),
        "offsets go down (1320000 then 1319989) (chunk 0, index 120000)"),
}


@pytest.mark.parametrize("cls", LARGE_CLASSES)
@pytest.mark.parametrize("kind", LATE_FAULTS)
def test_fault_in_a_late_part_is_refused_and_changes_nothing(cls, kind):
    make_column, message = LATE_FAULTS[kind]
    obj = LARGE_CLASSES[cls]()
    obj.update(SEEN)
    before = obj.to_bytes()
    for method in ("update", "update_many", "query_many"):
        if hasattr(obj, method):
            with pytest.raises(ValueError) as refused:
                getattr(obj, method)(make_column())
            assert str(refused.value).removeprefix("malformed Arrow column: ") == message
    assert obj.to_bytes() == before


HASH_CLASSES = {name: make for name, make in ITEM_CLASSES.items() if name != "TopK" and "-large" not in name}
HASH_COLUMNS = {
    "uint64": pa.array([0, 2**64 - 1, 12345, 2**63], pa.uint64()),
    "int32": pa.array([0, 2**31 - 1, 7], pa.int32()),
    "uint8 sliced": pa.array([1, 2, 3, 255], pa.uint8())[1:],
    "int64 chunked": pa.chunked_array([pa.array([1, 2], pa.int64()), pa.array([3, 4, 5], pa.int64())[1:]]),
    "table": pa.table({"h": pa.array([9, 8, 7], pa.uint64())}),
}


@pytest.mark.parametrize("cls", HASH_CLASSES)
@pytest.mark.parametrize("kind", HASH_COLUMNS)
def test_hash_column_equals_its_pylist(cls, kind):
    column = HASH_COLUMNS[kind]
    values = column.column(0).to_pylist() if isinstance(column, pa.Table) else column.to_pylist()
    make = HASH_CLASSES[cls]
    assert outcome(make(), "update_hashes", column) == outcome(make(), "update_hashes", values)
    a, b = make(), make()
    a.update_hashes(values[::2])
    b.update_hashes(values[::2])
    if hasattr(a, "query_hashes"):
        assert outcome(a, "query_hashes", column) == outcome(b, "query_hashes", values)


@pytest.mark.parametrize(
    "column, error",
    [
        (pa.chunked_array([pa.array([1, 2], pa.int64()), pa.array([3, -4], pa.int64())]), OverflowError),
        (pa.array([-1], pa.int8()), OverflowError),
        (pa.array([1, None], pa.uint64()), ValueError),
    ],
)
def test_hash_column_with_a_bad_value_changes_nothing(column, error):
    bf = HASH_CLASSES["BloomFilter"]()
    bf.update_hashes([1])
    before = bf.to_bytes()
    with pytest.raises(error):
        bf.update_hashes(column)
    assert bf.to_bytes() == before


def test_imported_columns_are_released_on_every_path():
    """The producer's buffers go back to its pool once a call ends,
    whether it succeeded or raised."""
    baseline = pa.total_allocated_bytes()
    columns = [
        pa.array([f"k{i}" for i in range(50_000)]),
        pa.chunked_array([pa.array(["a", None] * 20_000)]),
        pa.array([b"x"] * 20_000),
        pa.array([-1] * 20_000, pa.int64()),
    ]
    for column in columns:
        for call in (
            lambda: _vorp.HyperLogLog().update(column),
            lambda: _vorp.MinHash(4).update(column),
            lambda: _vorp.TopK(3).update(column),
            lambda: _vorp.BloomFilter(1000).update_hashes(column),
        ):
            try:
                call()
            except (ValueError, TypeError, OverflowError):
                pass
    del columns, column
    assert pa.total_allocated_bytes() == baseline


hypothesis = pytest.importorskip("hypothesis")
st = hypothesis.strategies


@hypothesis.given(
    texts=st.lists(st.text(max_size=20), max_size=40),
    layout=st.sampled_from(["string", "large_string", "string_view", "binary_view", "dictionary"]),
    cuts=st.lists(st.integers(0, 40), max_size=4),
    window=st.tuples(st.integers(0, 40), st.integers(0, 40)),
)
@hypothesis.settings(max_examples=150, deadline=None)
def test_any_chunking_and_slicing_reads_the_elements_in_order(texts, layout, cuts, window):
    texts = [t.encode("utf-8", "surrogatepass").decode("utf-8", "replace") for t in texts]
    typ = {"string": pa.string(), "large_string": pa.large_string(), "string_view": pa.string_view(),
           "binary_view": pa.binary_view(), "dictionary": pa.string()}[layout]
    values = [t.encode() for t in texts] if layout == "binary_view" else texts
    array = pa.array(values, typ)
    if layout == "dictionary":
        array = array.dictionary_encode()
    bounds = sorted({min(c, len(values)) for c in cuts} | {0, len(values)})
    column = pa.chunked_array([array[a:b] for a, b in zip(bounds, bounds[1:])], array.type)
    start, stop = sorted(window)
    column = column[start:stop]
    expected = column.to_pylist()
    for make in (ITEM_CLASSES["MinHash"], ITEM_CLASSES["CountMinSketch"]):
        assert outcome(make(), "update", column) == outcome(make(), "update", expected)
    topk_column, topk_list = _vorp.TopK(50), _vorp.TopK(50)
    if layout != "binary_view":
        topk_column.update(column)
        topk_list.update(expected)
        assert topk_column.top_with_error() == topk_list.top_with_error()
