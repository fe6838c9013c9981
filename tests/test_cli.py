"""The vorp command, run for real in a subprocess over good and bad files."""
import importlib.metadata
import json
import os
import struct
import subprocess
import sys
import sysconfig

import pytest

import vorp
from oracle import xxh3

CHECKSUM_SEED = 0x564F5250534B4554
WORDS = ["alpha", "beta", "gamma", "alpha", "delta"]


def run(*args, command=(sys.executable, "-m", "vorp")):
    done = subprocess.run([*command, *args], capture_output=True, text=True, timeout=120)
    assert "Traceback" not in done.stderr
    return done


# class -> (a filled instance, parameters and figures info must show)
GOOD = {
    "BloomFilter": (lambda: vorp.BloomFilter(num_bits=1024, num_hashes=3, seed=7),
                    {"num_bits": 1024, "num_hashes": 3, "seed": 7, "count": 5, "health": "healthy"}),
    "CountingBloomFilter": (lambda: vorp.CountingBloomFilter(num_counters=512, num_hashes=4),
                            {"num_counters": 512, "num_hashes": 4, "count": 5}),
    "ScalableBloomFilter": (lambda: vorp.ScalableBloomFilter(initial_capacity=2, seed=1),
                            {"seed": 1, "num_slices": 2, "capacity": 6}),
    "CuckooFilter": (lambda: vorp.CuckooFilter(100), {"capacity": 100, "count": 5, "load_factor": 0.05}),
    "HyperLogLog": (lambda: vorp.HyperLogLog(precision=10), {"precision": 10}),
    "CountMinSketch": (lambda: vorp.CountMinSketch(width=64, depth=3), {"width": 64, "depth": 3, "total_count": 5}),
    "MinHash": (lambda: vorp.MinHash(num_hashes=16), {"num_hashes": 16, "is_empty": False}),
    "TopK": (lambda: vorp.TopK(3), {"k": 3, "count": 3, "top": [["alpha", 2], ["delta", 2], ["beta", 1]]}),
}


@pytest.fixture(scope="module")
def good(tmp_path_factory):
    """One saved file per class, by class name."""
    folder = tmp_path_factory.mktemp("good")
    paths = {}
    for name, (make, _) in GOOD.items():
        sketch = make()
        sketch.update(WORDS)
        paths[name] = str(folder / f"{name}.vorp")
        sketch.save(paths[name])
    return paths


def test_info_json_describes_every_class(good):
    done = run("info", "--json", *good.values())
    assert done.returncode == 0 and done.stderr == ""
    reports = {r["class"]: r for r in json.loads(done.stdout)}
    assert list(reports) == list(GOOD)
    for name, report in reports.items():
        data = open(good[name], "rb").read()
        assert report["path"] == good[name] and report["ok"] is True and report["checksum"] == "ok"
        assert report["format_version"] == data[4]
        assert (report["file_size"], report["payload_size"]) == (len(data), len(data) - 21)
        shown = {**report["parameters"], **report["figures"]}
        assert shown.items() >= GOOD[name][1].items(), name
    hll = reports["HyperLogLog"]["figures"]
    assert hll["interval_95"][0] < hll["cardinality"] < hll["interval_95"][1]
    assert round(hll["cardinality"]) == 4


def test_info_text_and_verify_on_good_files(good):
    done = run("info", *good.values())
    assert done.returncode == 0 and done.stderr == ""
    for name, path in good.items():
        assert f"\n{path}\n  class" in "\n" + done.stdout
        assert f"{name} (format version" in done.stdout
    assert "'alpha' 2, 'delta' 2, 'beta' 1" in done.stdout
    assert done.stdout.count("checksum") == len(good)

    done = run("verify", *good.values())
    assert done.returncode == 0 and done.stderr == ""
    assert done.stdout.splitlines() == [f"{path}: ok ({name}, format {open(path, 'rb').read()[4]})"
                                        for name, path in good.items()]


def _envelope(payload, tag=b"VPBF", version=2):
    return tag + bytes([version]) + struct.pack("<QQ", len(payload), xxh3(payload, CHECKSUM_SEED)) + payload


def _flip(data, index, mask=1):
    return data[:index] + bytes([data[index] ^ mask]) + data[index + 1:]


# name -> (contents made from a good BloomFilter file, or a marker; the one line expected)
BAD = {
    "missing": (None, "cannot read: No such file or directory"),
    "folder": ("dir", "is a directory, not a sketch file"),
    "empty": (lambda d: b"", "not a sketch file: empty"),
    "foreign": (lambda d: b"\x89PNG\r\n\x1a\n" + bytes(40), "not a sketch file: no sketch tag at the start "
                "(it begins 89 50 4e 47)"),
    "short": (lambda d: d[:10], "truncated BloomFilter file: 10 bytes, shorter than the 21-byte header"),
    "cut": (lambda d: d[:-1], "truncated BloomFilter file (format 2): the header announces"),
    "longer": (lambda d: d + b"\0", "damaged BloomFilter file (format 2): the header announces"),
    "bitflip": (lambda d: _flip(d, 30), "corrupt BloomFilter file (format 2): checksum mismatch"),
    "version": (lambda d: _flip(d, 4, 3), "BloomFilter file: unsupported binary format version: 1 (expected 2)"),
    "payload": (lambda d: _envelope(d[21:30]), "BloomFilter file (format 2): the checksum holds but the data "
                "does not load: Deserialization error: io error: unexpected end of file"),
    "record": (lambda d: _envelope(struct.pack("<QQ", 1, 0) + struct.pack("<QIQQ", 1024, 3, 0, 0)),
               "BloomFilter file (format 2): the checksum holds but the data does not load: "
               "bit array length does not match num_bits"),
}


@pytest.fixture(scope="module")
def bad(good, tmp_path_factory):
    """One file per kind of fault, by name."""
    folder = tmp_path_factory.mktemp("bad")
    data = open(good["BloomFilter"], "rb").read()
    paths = {}
    for name, (make, _) in BAD.items():
        path = folder / name
        if make == "dir":
            path.mkdir()
        elif make is not None:
            path.write_bytes(make(data))
        paths[name] = str(path)
    return paths


@pytest.mark.parametrize("command", ["info", "verify"])
def test_each_bad_file_gets_one_line_and_status_1(good, bad, command):
    done = run(command, good["TopK"], *bad.values())
    assert done.returncode == 1
    assert good["TopK"] in done.stdout
    lines = done.stderr.splitlines()
    assert len(lines) == len(BAD)
    for line, (name, (_, message)) in zip(lines, BAD.items()):
        assert line.startswith(f"{bad[name]}: {message}"), line


def test_json_lists_bad_files_with_their_error(good, bad):
    for command in ("info", "verify"):
        done = run(command, "--json", bad["bitflip"], good["MinHash"])
        assert done.returncode == 1 and done.stderr == ""
        first, second = json.loads(done.stdout)
        assert first == {"path": bad["bitflip"], "ok": False, "error": BAD["bitflip"][1]}
        assert second["ok"] is True and second["class"] == "MinHash"


@pytest.mark.parametrize("args", [[], ["info"], ["check", "x"], ["info", "--bogus", "x"]])
def test_usage_errors_exit_2(args):
    done = run(*args)
    assert done.returncode == 2 and "usage: vorp" in done.stderr


def test_help_documents_the_exit_status():
    done = run("--help")
    assert done.returncode == 0
    assert "exit status:" in done.stdout and "  1  at least one file" in done.stdout


def test_console_script_runs_the_same_command(good):
    try:
        dist = importlib.metadata.distribution("vorp-sketch")
    except importlib.metadata.PackageNotFoundError:
        pytest.skip("the package is not installed (run from a build tree)")
    (entry,) = [e for e in dist.entry_points if e.group == "console_scripts"]
    assert (entry.name, entry.value) == ("vorp", "vorp.cli:main")
    script = os.path.join(sysconfig.get_path("scripts"), "vorp")
    done = run("verify", good["HyperLogLog"], command=[script])
    assert done.returncode == 0 and done.stdout.startswith(good["HyperLogLog"] + ": ok (HyperLogLog")
