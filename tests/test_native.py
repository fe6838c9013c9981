"""Native checks of shared helpers that Python cannot reach at full range
(the probe walk at moduli up to 2^64 - 1), compiled from tests/native."""
import os
import shutil
import subprocess
import sysconfig

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


@pytest.mark.parametrize("source", ["probe_walk_check.cpp"])
def test_native_check(source, tmp_path):
    compiler = os.environ.get("CXX") or shutil.which("c++") or shutil.which("g++")
    if compiler is None:
        pytest.skip("no C++ compiler")
    binary = tmp_path / "check"
    subprocess.run(
        [compiler, "-std=c++20", "-O2", "-DXXH_INLINE_ALL", "-I", os.path.join(ROOT, "src"),
         "-I", sysconfig.get_paths()["include"], os.path.join(ROOT, "tests", "native", source), "-o", str(binary)],
        check=True,
    )
    result = subprocess.run([str(binary)], capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
