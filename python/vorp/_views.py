"""vorp.open: a saved filter or Count-Min sketch read in place from its file.

The file is mapped read-only, so its pages are the page cache's and every
process that opens it shares them. The view classes themselves live in
vorp._native; this module picks the class from the file's tag and lets a
view travel to other processes (pickle opens the same file there).
"""

import builtins
import copyreg
import os
from typing import Any, TypeAlias

from vorp import _native
from vorp._native import (
    BloomFilterView,
    CountingBloomFilterView,
    CountMinSketchView,
    CuckooFilterView,
    ScalableBloomFilterView,
)

View: TypeAlias = (BloomFilterView | CountingBloomFilterView | ScalableBloomFilterView | CuckooFilterView
                   | CountMinSketchView)

# The view class of each structure, by the structure's name.
_VIEWS: dict[str, Any] = {cls.__name__.removesuffix("View"): cls
                          for cls in (getattr(_native, name) for name in _native.__all__)
                          if cls.__name__.endswith("View")}


def open(path: str | os.PathLike[str], *, verify: bool = True) -> View:  # noqa: A001 - vorp.open by design
    """Maps a file written by save read-only and returns a view of it.

    The view answers every read of its class as load(path) would, without
    copying the data: the pages are shared with the page cache and every
    other process that maps the file. verify=True checks the checksum in one
    pass over the file first; verify=False checks the header and the sizes
    only, in constant time. A malformed file raises the ValueError load
    raises. copy() gives an ordinary instance; close() (or leaving a `with`
    block) unmaps the file at once.

    Files of BloomFilter, CountingBloomFilter, ScalableBloomFilter,
    CuckooFilter and CountMinSketch open this way; any other class raises
    TypeError (load it instead)."""
    view_class = _VIEWS.get(_class_named_by(path), BloomFilterView)  # an unknown tag fails as load fails
    view: View = view_class(path, verify=verify)
    return view


def _class_named_by(path: str | os.PathLike[str]) -> str:
    """The class the file's tag names, or "" when it names none; TypeError
    for a class without views."""
    from vorp.cli import KINDS  # noqa: PLC0415 - the command imports the package

    try:
        with builtins.open(path, "rb") as f:
            tag = f.read(4)
    except OSError:
        return ""  # the view's own open raises what load raises
    kind = KINDS.get(tag)
    if kind is None:
        return ""
    name: str = kind.cls.__name__
    if name not in _VIEWS:
        raise TypeError(f"{name} files cannot be opened as views; read them with vorp.{name}.load(path)")
    return name



def _reopened(view_class: Any, path: str, header: bytes) -> View:
    """The view a pickled view stands for: the same path opened again, which
    must still hold the same file (its header names the payload's checksum)."""
    view: View = view_class(path, verify=False)
    if view._header() != header:
        view.close()
        raise ValueError(f"{path} no longer holds the file the view was opened on")
    return view


def _reduce(view: View) -> tuple[Any, tuple[Any, str, bytes]]:
    return _reopened, (type(view), view.path, view._header())


for _view_class in _VIEWS.values():
    copyreg.pickle(_view_class, _reduce)
