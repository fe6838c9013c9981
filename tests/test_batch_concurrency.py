"""Every batch method of every class releases the GIL after converting its
input, and keeps its access to the instance while it runs: another thread
gets to run meanwhile, and is refused."""
import threading

import pytest

import _vorp

N = 1_000_000

FACTORIES = {
    "BloomFilter": lambda: _vorp.BloomFilter(num_bits=1 << 24, num_hashes=7),
    "CountingBloomFilter": lambda: _vorp.CountingBloomFilter(num_counters=1 << 24, num_hashes=7),
    "ScalableBloomFilter": lambda: _vorp.ScalableBloomFilter(initial_capacity=4 * N),
    "CuckooFilter": lambda: _vorp.CuckooFilter(4 * N),
    "HyperLogLog": lambda: _vorp.HyperLogLog(14),
    "CountMinSketch": lambda: _vorp.CountMinSketch(width=1 << 16, depth=5),
    "MinHash": lambda: _vorp.MinHash(64),
    "TopK": lambda: _vorp.TopK(100),
}
BATCH = ["update", "update_many", "update_hashes", "query_many", "query_hashes"]
CASES = [(cls, name) for cls, make in FACTORIES.items() for name in BATCH if hasattr(make(), name)]


@pytest.fixture(scope="module")
def inputs():
    return {"items": [f"key-{i}" for i in range(N)], "hashes": list(range(N))}


@pytest.fixture(scope="module")
def columns(inputs):
    """The same inputs as Arrow columns, read from their buffers."""
    pa = pytest.importorskip("pyarrow")
    return {"items": pa.array(inputs["items"]), "hashes": pa.array(inputs["hashes"], pa.uint64())}


def refusals_during(batch, probe):
    """Calls probe() repeatedly from this thread while batch() runs in another."""
    refusals = []
    worker = threading.Thread(target=batch)
    worker.start()
    while worker.is_alive():
        try:
            probe()
        except RuntimeError as e:
            refusals.append(str(e))
            break
    worker.join()
    return refusals


@pytest.mark.parametrize("form", ["inputs", "columns"])
@pytest.mark.parametrize("cls, method", CASES)
def test_batch_runs_without_the_gil_and_keeps_access(cls, method, form, request):
    obj = FACTORIES[cls]()
    data = request.getfixturevalue(form)["hashes" if method.endswith("hashes") else "items"]
    run = getattr(obj, method)
    if method.startswith("update"):
        # Any other call is refused while an update runs.
        assert refusals_during(lambda: run(data), lambda: obj.size_in_bytes) == ["Already mutably borrowed"]
    else:
        # Reads share access with a query; changes are refused.
        assert refusals_during(lambda: run(data), obj.clear) == ["Already borrowed"]
