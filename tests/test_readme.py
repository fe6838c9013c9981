"""Every ```python block of README.md and docs/*.md runs, each on its own in a
fresh temporary directory, so the documentation shows code that works.

A block defines everything it uses. An HTML comment on the line just before
its fence marks it, directives separated by ";":
    <!-- requires: pyarrow polars -->   skipped only when one of these modules
                                        (or, for "java", the program) is missing
    <!-- script -->                     run as __main__ in a new interpreter
                                        (engines whose worker processes import
                                        the main module, as Dask's do)
The other blocks run in this interpreter: Spark's blocks then share one Java
process with each other and with the Spark tests, instead of starting one
each.
"""
import importlib.util
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
FENCE = re.compile(r"^```python\n(.*?)^```\n", re.M | re.S)
MARK = re.compile(r"<!--(.*?)-->\s*\Z", re.S)
DIRECTIVES = {"requires", "script"}


class Block:
    def __init__(self, path, line, code, marks):
        self.path, self.line, self.code = path, line, code
        self.requires, self.script = [], False
        for directive in filter(None, (d.strip() for d in marks.split(";"))):
            name, _, args = directive.partition(":")
            assert name.strip() in DIRECTIVES, f"{self}: unknown directive {directive!r}"
            if name.strip() == "requires":
                self.requires += args.split()
            else:
                self.script = True

    def __str__(self):
        return f"{self.path.relative_to(ROOT)}:{self.line}"


def documents():
    return [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]


def blocks():
    for path in documents():
        text = path.read_text(encoding="utf-8")
        for match in FENCE.finditer(text):
            before = text[:match.start()].rstrip("\n").rsplit("\n", 1)[-1]
            mark = MARK.search(before)
            line = text.count("\n", 0, match.start()) + 2  # the block's first line
            yield Block(path, line, match.group(1), mark.group(1) if mark else "")


BLOCKS = list(blocks())


def missing(requirement):
    if requirement == "java":
        return shutil.which("java") is None
    return importlib.util.find_spec(requirement) is None


def test_every_python_fence_is_found():
    """A fence the pattern misses (a typo, a stray space) would go unchecked."""
    for path in documents():
        found = [b for b in BLOCKS if b.path == path]
        assert len(found) == path.read_text(encoding="utf-8").count("```python"), path


@pytest.mark.parametrize("block", BLOCKS, ids=str)
def test_block_runs(block, tmp_path, monkeypatch):
    absent = [r for r in block.requires if missing(r)]
    if absent:
        pytest.skip(f"needs {', '.join(absent)}")
    monkeypatch.chdir(tmp_path)
    # Padded so that line numbers in a traceback are the Markdown file's own.
    source = "\n" * (block.line - 1) + block.code
    if not block.script:
        exec(compile(source, str(block.path), "exec"), {"__name__": "snippet"})
        return
    script = tmp_path / "snippet.py"
    script.write_text(source)
    # conftest.py made PYTHONPATH absolute and points Spark's workers at this interpreter.
    done = subprocess.run([sys.executable, str(script)], cwd=tmp_path, capture_output=True, text=True,
                          timeout=600)
    assert done.returncode == 0, f"{block} failed:\n{done.stdout}\n{done.stderr}"
