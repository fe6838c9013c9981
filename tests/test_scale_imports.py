"""The engine integrations stay optional: vorp imports without them, and each
says what to install when its engine is missing."""
import importlib
import subprocess
import sys

import pytest


@pytest.mark.parametrize("module, engine", [("vorp.dask", "dask"), ("vorp.spark", "pyspark")])
def test_missing_engine_says_what_to_install(monkeypatch, module, engine):
    for name in [name for name in sys.modules if name == engine or name.startswith(engine + ".")]:
        monkeypatch.setitem(sys.modules, name, None)  # makes "import engine..." fail
    monkeypatch.setitem(sys.modules, engine, None)
    monkeypatch.delitem(sys.modules, module, raising=False)
    with pytest.raises(ImportError, match=rf"{module} needs .*pip install 'vorp-sketch\[{module.split('.')[1]}\]'"):
        importlib.import_module(module)


def test_vorp_imports_without_any_engine():
    script = ("import sys\n"
              "for engine in ('dask', 'distributed', 'pyspark', 'pyarrow', 'pandas'): sys.modules[engine] = None\n"
              "import vorp\n"
              "vorp.HyperLogLog().update(['a'])\n")
    subprocess.run([sys.executable, "-c", script], check=True)
