"""vorp.minhash_signatures against one MinHash per document, on every kind
of item and any number of threads; its errors; and minhash_from_signature
back to an equal MinHash."""
import os
import subprocess
import sys

import numpy as np
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import vorp
from _vorp import MinHash

EMPTY = 2**64 - 1


def one_by_one(documents, num_hashes=128, seed=0):
    rows = []
    for document in documents:
        m = MinHash(num_hashes, seed)
        m.update(document)
        rows.append(m.signature())
    return rows


class Unprintable:
    def __str__(self):
        raise KeyError("no text")


# Every item rule: str (any text), bytes of every XXH3 length class, byte
# sequences, objects through str(), and items longer than 240 bytes.
items = st.one_of(
    st.text(max_size=40),
    st.binary(max_size=300),
    st.builds(bytearray, st.binary(max_size=20)),
    st.lists(st.integers(0, 255), max_size=4),
    st.integers(),
    st.none(),
    st.text(alphabet="ab é", min_size=241, max_size=400),
)
documents = st.lists(st.lists(items, max_size=8), max_size=12)


@settings(max_examples=150, deadline=None)
@given(documents, st.sampled_from([1, 7, 8, 9, 128]), st.sampled_from([0, 1, 2**64 - 1]),
       st.sampled_from([1, 2, 5]))
def test_rows_are_the_signatures_of_one_minhash_per_document(docs, num_hashes, seed, threads):
    rows = vorp.minhash_signatures(docs, num_hashes, seed, threads=threads)
    assert rows.dtype == np.uint64 and rows.shape == (len(docs), num_hashes)
    assert rows.tolist() == one_by_one(docs, num_hashes, seed)


@pytest.mark.parametrize("threads", [1, 2, 3, 64, None])
def test_any_number_of_threads_gives_the_same_rows(threads):
    docs = [[f"w{i % 97}", f"s{i}", b"\x00" * (i % 300)] for i in range(150)] + [[], ["x"]]
    rows = vorp.minhash_signatures(docs, 32, 9, threads=threads)
    assert rows.tolist() == one_by_one(docs, 32, 9)
    few = vorp.minhash_signatures(docs[:3], 32, 9, threads=threads)  # more threads than documents
    assert few.tolist() == rows[:3].tolist()


def test_documents_of_every_shape():
    def docs():  # a generator is read once: a new one for each side
        return ("ab", (x for x in ["g", "h"]), {"k"}, b"ab", [], np.array(["np", "é"]))

    rows = vorp.minhash_signatures(iter(docs()), 16)
    assert rows.tolist() == one_by_one(docs(), 16)
    assert rows[4].tolist() == [EMPTY] * 16  # no items: empty slots
    assert rows.flags.writeable and rows.flags.c_contiguous
    assert vorp.minhash_signatures([], 16).shape == (0, 16)


def test_a_document_may_be_a_column():
    pa = pytest.importorskip("pyarrow")
    docs = [pa.array(["a", "b"]), pa.array([b"\xff", b""]), pa.array([1, 20]).dictionary_encode(),
            np.array([b"x", b"yz"])]
    assert vorp.minhash_signatures(docs, 8).tolist() == one_by_one(docs, 8)


def list_columns():
    """The same documents as list columns of every producer and layout."""
    pa = pytest.importorskip("pyarrow")
    docs = [["a", "é", "a"], [], ["long" * 80], ["x"] * 3]
    columns = [pa.array(docs, pa.list_(pa.string())), pa.array(docs, pa.large_list(pa.large_string())),
               pa.array([[s.encode() for s in d] for d in docs], pa.list_(pa.binary())),
               pa.chunked_array([pa.array(docs[:1], pa.list_(pa.string())), pa.array(docs[1:], pa.list_(pa.string()))]),
               pa.array([["pad"]] + docs, pa.list_(pa.string())).slice(1)]
    pd = pytest.importorskip("pandas")
    columns.append(pd.Series(docs, dtype=pd.ArrowDtype(pa.list_(pa.string()))))
    pl = pytest.importorskip("polars")
    columns.append(pl.Series(docs))
    return docs, columns


def test_list_columns_as_the_documents():
    docs, columns = list_columns()
    expected = one_by_one(docs, 16)
    for column in columns:
        assert vorp.minhash_signatures(column, 16, threads=2).tolist() == expected, type(column)


def test_other_columns_and_nulls_are_refused():
    pa = pytest.importorskip("pyarrow")
    with pytest.raises(TypeError, match="must be a list column"):
        vorp.minhash_signatures(pa.array(["a", "b"]))
    with pytest.raises(ValueError, match="document 1 is null"):
        vorp.minhash_signatures(pa.array([["a"], None], pa.list_(pa.string())))
    with pytest.raises(ValueError) as info:
        vorp.minhash_signatures(pa.array([["a"], ["b", None]], pa.list_(pa.string())))
    assert info.value.__notes__ == ["in document 1"]


def failing_documents():
    yield ["a"]
    raise OSError("source gone")


@pytest.mark.parametrize("docs, kwargs, error, message, notes", [
    ([["a"], ["b"], 5], {}, TypeError, "'int' object is not iterable", ["in document 2"]),
    ([["a"], ["b", Unprintable()]], {}, KeyError, "no text", ["in document 1"]),
    (5, {}, TypeError, "'int' object is not iterable", None),
    (failing_documents(), {}, OSError, "source gone", None),
    ([["a"]], {"num_hashes": 0}, ValueError, "num_hashes must be positive", None),
    ([["a"]], {"num_hashes": -1}, OverflowError, None, None),
    ([["a"]], {"seed": 2**64}, OverflowError, None, None),
    ([["a"]], {"threads": 0}, ValueError, "threads must be positive", None),
    ([["a"]], {"num_hashes": 2**62}, MemoryError, None, None),
])
def test_errors(docs, kwargs, error, message, notes):
    with pytest.raises(error) as info:
        vorp.minhash_signatures(docs, **kwargs)
    if message is not None:
        assert message in str(info.value)
    assert getattr(info.value, "__notes__", None) == notes


@pytest.mark.parametrize("num_hashes, seed", [(1, 0), (13, 7), (128, 2**64 - 1)])
def test_from_signature_gives_an_equal_minhash(num_hashes, seed):
    docs = [["a", "b", b"\x00" * 300], []]
    rows = vorp.minhash_signatures(docs, num_hashes, seed)
    for document, row in zip(docs, rows):
        original = MinHash(num_hashes, seed)
        original.update(document)
        for given_row in (row, row.tolist()):
            m = vorp.minhash_from_signature(given_row, seed)
            assert type(m) is MinHash
            assert m.to_bytes() == original.to_bytes()


@pytest.mark.parametrize("row, error, message", [
    ([], ValueError, "num_hashes must be positive"),
    ([1, -1], OverflowError, None),
    ([1, 2**64], OverflowError, None),
    ("12", TypeError, None),
])
def test_from_signature_errors(row, error, message):
    with pytest.raises(error) as info:
        vorp.minhash_from_signature(row)
    if message:
        assert str(info.value) == message


def test_numpy_is_imported_only_when_needed():
    code = "import sys, vorp; assert 'numpy' not in sys.modules; vorp.minhash_signatures([['a']], 4); " \
           "assert 'numpy' in sys.modules"
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60,
                         env={**os.environ, "PYTHONPATH": ":".join(sys.path)})
    assert out.returncode == 0, out.stderr

