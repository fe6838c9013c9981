"""The speed pictures come from the benchmark's own JSON results."""
import json
import os
import subprocess
import sys

import pytest

pytest.importorskip("numpy")
pytest.importorskip("matplotlib")

BENCHMARKS = os.path.join(os.path.dirname(__file__), "..", "benchmarks")


def python(*args):
    done = subprocess.run([sys.executable, *args], capture_output=True, text=True, timeout=600,
                          env=dict(os.environ, OPENBLAS_NUM_THREADS="1"))
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_benchmark_results_draw_one_picture_per_structure(tmp_path):
    results = tmp_path / "results.json"
    python(os.path.join(BENCHMARKS, "bench.py"), "--n", "3000", "--only", "HyperLogLog,TopK", "--no-peers",
           "--workloads", "insert str,insert bytes,add loop str",
           "--json", str(results))
    data = json.loads(results.read_text())
    assert data["items"] == 3000 and data["machine"]["cores"] == os.cpu_count()
    rows = data["rows"]
    assert {(r["structure"], r["parameters"].get("precision")) for r in rows} == {
        ("HyperLogLog", 14), ("HyperLogLog", 18), ("TopK", None)}
    assert {r["parameters"]["k"] for r in rows if r["structure"] == "TopK"} == {100}
    assert all(r["vorp_ns"] > 0 and r["peers"] == [] for r in rows)
    assert any(r["floor_ns"] for r in rows) and any(r["vorp_loop"] for r in rows)
    assert {s["library"] for s in data["serialization"]} >= {"vorp"}

    # A slow peer in a Python loop beside every row, as the real run has.
    for row in rows:
        row["peers"] = [{"name": "peer", "ns": row["vorp_ns"] * 40, "loop": True, "items": 3000}]
    results.write_text(json.dumps(data))
    out = tmp_path / "img"
    printed = python(os.path.join(BENCHMARKS, "plot.py"), str(results), str(out))
    names = ["speed_HyperLogLog.png", "speed_TopK.png", "speed_overview.png"]
    assert sorted(os.listdir(out)) == names
    assert sorted(os.path.basename(line) for line in printed.split()) == names
    assert all((out / name).read_bytes()[:8] == b"\x89PNG\r\n\x1a\n" for name in names)
