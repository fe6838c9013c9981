"""The module frame shared by every class: registration, types, argument
conversion, operators and the borrow discipline."""
import os
import pickle
import subprocess
import sys
import threading
import time

import pytest

import _vorp

ORDER = ["BloomFilter", "CountingBloomFilter", "ScalableBloomFilter", "CuckooFilter",
         "HyperLogLog", "CountMinSketch", "MinHash", "TopK"]


def test_module_registers_classes_in_order_once():
    import importlib
    assert importlib.import_module("_vorp") is _vorp
    assert _vorp.__all__ == [name for name in ORDER if hasattr(_vorp, name)]
    assert "BloomFilter" in _vorp.__all__


@pytest.mark.parametrize("name", [n for n in ORDER if hasattr(_vorp, n)])
def test_types_are_final_slotless_and_documented(name):
    cls = getattr(_vorp, name)
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    assert cls.__name__ == cls.__qualname__ == name
    assert cls.__module__ == "_vorp"
    assert pickle.loads(pickle.dumps(cls)) is cls
    assert cls.__text_signature__.startswith("(")
    assert not hasattr(cls, "__dict__") or "__dict__" not in dir(cls)
    with pytest.raises(TypeError):
        cls.extra = 1
    with pytest.raises(TypeError):
        cls.__module__ = "elsewhere"


def run_python(*args):
    """Runs a fresh interpreter that finds the module under test."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    return subprocess.run([sys.executable, *args], env=env, capture_output=True, text=True, timeout=60)


def test_import_is_silent_when_warnings_are_errors():
    out = run_python("-W", "error", "-c", "import _vorp; print(_vorp.BloomFilter.__module__)")
    assert (out.returncode, out.stdout, out.stderr) == (0, "_vorp\n", "")


SUBINTERPRETER_IMPORT = """
import os
try:
    import _vorp
except ImportError as e:
    os.write(1, f"refused: {e}\\n".encode())
else:
    os.write(1, b"imported\\n")
"""

IMPORT_THEN_SUBINTERPRETER = f"""
import _vorp
try:
    from _testcapi import run_in_subinterp
except ImportError:
    import _xxsubinterpreters as interpreters
    def run_in_subinterp(code):
        interpreters.run_string(interpreters.create(), code)
run_in_subinterp({SUBINTERPRETER_IMPORT!r})
bf = _vorp.BloomFilter(num_bits=64)
bf.add("x")
print("main still works:", "x" in bf)
"""


def test_import_from_a_subinterpreter_is_refused():
    out = run_python("-c", IMPORT_THEN_SUBINTERPRETER)
    assert out.returncode == 0, out.stderr
    refused, main = out.stdout.splitlines()
    assert refused.startswith("refused: ") and "sub-interpreters" in refused
    assert main == "main still works: True"


def test_interpreter_messages_use_the_bare_type_name():
    bf = _vorp.BloomFilter(num_bits=64)
    with pytest.raises(TypeError, match=r"^unsupported operand type\(s\) for \|: 'BloomFilter' and 'int'$"):
        bf | 3
    with pytest.raises(AttributeError, match=r"^'BloomFilter' object has no attribute 'nothing'$"):
        bf.nothing
    assert repr(_vorp.BloomFilter) == "<class '_vorp.BloomFilter'>"


def test_instances_have_no_dict_or_weakref():
    import weakref
    bf = _vorp.BloomFilter(num_bits=64)
    with pytest.raises(AttributeError):
        bf.anything = 1
    with pytest.raises(TypeError):
        weakref.ref(bf)
    with pytest.raises(AttributeError):
        bf.num_bits = 5


def test_method_text_signatures():
    assert _vorp.BloomFilter.add.__text_signature__ == "($self, item)"
    assert _vorp.BloomFilter.copy.__doc__.startswith("Create a deep copy")


@pytest.mark.parametrize("call, exc, message", [
    (lambda bf: bf.add_hash(-1), OverflowError, None),
    (lambda bf: bf.add_hash(2**64), OverflowError, None),
    (lambda bf: bf.add_hash(1.5), TypeError, "argument 'hash': "),
    (lambda bf: bf.update_hashes("abc"), TypeError, "argument 'hashes': Can't extract `str` to `Vec`"),
    (lambda bf: bf.update_hashes({1, 2}), TypeError,
     "argument 'hashes': 'set' object cannot be converted to 'Sequence'"),
    (lambda bf: bf.update_hashes([1, -2]), OverflowError, None),
    (lambda bf: bf.update_hashes([1, "x"]), TypeError, "argument 'hashes': "),
    (lambda bf: bf.merge(3), TypeError, "argument 'other': 'int' object cannot be converted to 'BloomFilter'"),
    (lambda bf: bf.update(5), TypeError, "'int' object is not iterable"),
    (lambda bf: bf.add(), TypeError, "BloomFilter.add() missing 1 required positional argument: 'item'"),
    (lambda bf: bf.add(1, 2), TypeError, "BloomFilter.add() takes 1 positional argument but 2 were given"),
    (lambda bf: bf.add(1, item=2), TypeError, "BloomFilter.add() got multiple values for argument 'item'"),
    (lambda bf: bf.add(thing=2), TypeError, "BloomFilter.add() got an unexpected keyword argument 'thing'"),
    (lambda bf: bf.copy(1), TypeError, "BloomFilter.copy() takes 0 positional arguments but 1 was given"),
])
def test_argument_conversion_errors_change_nothing(call, exc, message):
    bf = _vorp.BloomFilter(num_bits=1024, num_hashes=3)
    with pytest.raises(exc) as info:
        call(bf)
    if message is not None:
        assert str(info.value).startswith(message)
    if exc is TypeError and str(info.value).startswith("argument"):
        assert isinstance(info.value.__cause__, TypeError)
    assert len(bf) == 0 and bf.bit_count() == 0


def test_integer_like_arguments_are_accepted():
    class Index:
        def __index__(self):
            return 7

    bf = _vorp.BloomFilter(num_bits=Index(), num_hashes=True, seed=Index())
    assert (bf.num_bits, bf.num_hashes, bf.seed) == (7, 1, 7)
    bf.add_hash(Index())
    assert bf.contains_hash(7)


def test_float_arguments_refuse_none_and_text():
    with pytest.raises(TypeError, match="argument 'false_positive_rate': must be real number"):
        _vorp.BloomFilter(num_bits=8, false_positive_rate=None)
    assert _vorp.BloomFilter(num_bits=8, false_positive_rate=1 / 3).num_bits == 8


def test_operators_fall_back_to_python():
    bf = _vorp.BloomFilter(num_bits=64)
    for expr in (lambda: bf | 3, lambda: 3 | bf, lambda: bf & "x"):
        with pytest.raises(TypeError, match="unsupported operand"):
            expr()
    x = bf
    with pytest.raises(TypeError):
        x |= 3


def test_merge_with_itself_and_inplace_self_union():
    bf = _vorp.BloomFilter(num_bits=64)
    bf.add("a")
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        bf.merge(bf)
    union = bf | bf
    assert union is not bf and len(union) == 2
    alias = bf
    alias |= alias  # the exclusive borrow fails, Python falls back to |
    assert alias is not bf and len(alias) == 2 and len(bf) == 1


def test_truth_follows_length():
    bf = _vorp.BloomFilter(num_bits=64)
    assert not bf
    bf.add("a")
    assert bf


def test_reentrant_str_is_refused():
    bf = _vorp.BloomFilter(num_bits=64)

    class Sneaky:
        def __str__(self):
            bf.add("inner")
            return "outer"

    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        bf.add(Sneaky())
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        bf.update(["a", Sneaky()])
    assert len(bf) == 0

    class Peek:
        def __str__(self):
            return str(len(bf))

    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        bf.add(Peek())


def _during_batch(bf, batch, probe):
    """Runs probe() in this thread while batch() runs in another."""
    results = []
    worker = threading.Thread(target=batch)
    worker.start()
    try:
        deadline = time.monotonic() + 30
        while worker.is_alive() and time.monotonic() < deadline:
            try:
                probe()
            except RuntimeError as e:
                results.append(str(e))
                break
            time.sleep(0)
    finally:
        worker.join()
    return results


@pytest.fixture
def big_batch():
    return [f"item-{i}" for i in range(3_000_000)]


def test_other_threads_are_refused_during_update(big_batch):
    bf = _vorp.BloomFilter(num_bits=1 << 24, num_hashes=7)
    assert _during_batch(bf, lambda: bf.update(big_batch), lambda: bf.add("x")) == ["Already borrowed"]
    bf2 = _vorp.BloomFilter(num_bits=1 << 24, num_hashes=7)
    seen = _during_batch(bf2, lambda: bf2.update(big_batch), lambda: bf2.contains("x"))
    assert seen == ["Already mutably borrowed"]
    assert len(bf) == len(big_batch) and len(bf2) == len(big_batch)


def test_update_releases_the_gil(big_batch):
    bf = _vorp.BloomFilter(num_bits=1 << 24, num_hashes=7)
    window = []

    def batch():
        window.append(time.perf_counter())
        bf.update(big_batch)
        window.append(time.perf_counter())

    # The main thread keeps stamping the clock while the batch runs; had the
    # call held the GIL throughout, no stamp could fall inside its window.
    stamps = []
    worker = threading.Thread(target=batch)
    worker.start()
    while worker.is_alive():
        stamps.append(time.perf_counter())
    worker.join()
    inside = [t for t in stamps if window[0] < t < window[1]]
    assert len(inside) > 100
    assert len(bf) == len(big_batch)


def test_read_only_calls_share_access_during_query(big_batch):
    bf = _vorp.BloomFilter(num_bits=1 << 24, num_hashes=7)
    bf.update(big_batch[:1000])
    refused = _during_batch(bf, lambda: bf.query_many(big_batch), lambda: bf.add("x"))
    assert refused == ["Already borrowed"]
    assert _during_batch(bf, lambda: bf.query_many(big_batch), lambda: bf.contains("x")) == []


def test_length_of_two_to_the_63_overflows():
    bf = _vorp.BloomFilter(num_bits=64)
    other = _vorp.BloomFilter(num_bits=64)
    # Doubling by self-union reaches 2**63 inserts in 63 merges.
    bf.add("a")
    for _ in range(62):
        bf = bf | bf
    assert len(bf) == 2**62
    bf = bf | bf
    with pytest.raises(OverflowError) as info:
        len(bf)
    assert str(info.value) == ""
    assert bool(other) is False
