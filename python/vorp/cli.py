"""The ``vorp`` command: what a saved sketch file holds, and whether it loads.

``vorp info FILE...`` describes each file: its class and format version,
sizes, parameters and the figures that fit its class. ``vorp verify
FILE...`` loads each file and names every one that does not load. A file is
identified by the tag at the start of its header and then loaded by that
class's ``load``, which checks the checksum and every rule of the format. A
file that cannot be read, is not a sketch or is damaged gets one line that
says so, on standard error.
"""
from __future__ import annotations

import argparse
import json
import math
import os
import sys
from collections.abc import Callable, Sequence
from dataclasses import dataclass
from typing import Any

import vorp

__all__ = ["main"]

EXIT_OK = 0
EXIT_BAD_FILE = 1
EXIT_USAGE = 2

HEADER_SIZE = 21  # tag (4), format version (1), payload length (8), checksum (8)

# A figure is read by name (a property, or a method called without
# arguments) or computed by a function of the loaded sketch.
Figure = str | tuple[str, Callable[[Any], object]]


@dataclass(frozen=True)
class Kind:
    cls: Any  # one of the vorp classes; each has a static load(path)
    parameters: tuple[str, ...]
    figures: tuple[Figure, ...]


def _interval(sketch: vorp.HyperLogLog) -> tuple[float, float]:
    return sketch.confidence_interval(0.95)


def _top(sketch: vorp.TopK) -> list[tuple[str, int]]:
    return sketch.top(5)


KINDS: dict[bytes, Kind] = {
    b"VPBF": Kind(vorp.BloomFilter, ("num_bits", "num_hashes", "seed"),
                  (("count", len), "fill_ratio", "estimate_count", "false_positive_rate", "health")),
    b"VPCB": Kind(vorp.CountingBloomFilter, ("num_counters", "num_hashes", "seed"),
                  (("count", len), "fill_ratio", "false_positive_rate", "health")),
    b"VPSB": Kind(vorp.ScalableBloomFilter, ("seed",),
                  (("count", len), "num_slices", "capacity", "false_positive_rate", "health")),
    b"VPCF": Kind(vorp.CuckooFilter, ("capacity", "seed"), (("count", len), "load_factor", "health")),
    b"VPHL": Kind(vorp.HyperLogLog, ("precision", "seed"),
                  ("cardinality", ("interval_95", _interval), "standard_error")),
    b"VPCM": Kind(vorp.CountMinSketch, ("width", "depth", "seed"),
                  ("total_count", "error_rate", "confidence", "error_bound")),
    b"VPMH": Kind(vorp.MinHash, ("num_hashes", "seed"), ("is_empty", "standard_error")),
    b"VPTK": Kind(vorp.TopK, ("k",), (("count", len), "min_count", ("top", _top))),
}

# Messages of load that tell how far the checks got.
_CHECKSUM_MISMATCH = "binary payload checksum mismatch"
_BEFORE_CHECKSUM = ("invalid Vorp binary format", "unsupported binary format version",
                    "binary payload length does not match header")
_UNREAD = ("Cannot open file", "Read error")


class BadFile(Exception):
    """A file that cannot be described; the message is its one line."""


def _read_header(path: str) -> tuple[Kind, int, int]:
    """The kind, format version and size of the file, from its header alone."""
    try:
        with open(path, "rb") as f:
            size = os.fstat(f.fileno()).st_size
            header = f.read(HEADER_SIZE)
    except IsADirectoryError:
        raise BadFile("is a directory, not a sketch file") from None
    except OSError as error:
        raise BadFile(f"cannot read: {error.strerror or error}") from None
    kind = KINDS.get(header[:4])
    if kind is None:
        raise _not_ours(header, size)
    name = kind.cls.__name__
    if len(header) < HEADER_SIZE:
        raise BadFile(f"truncated {name} file: {size} bytes, shorter than the {HEADER_SIZE}-byte header")
    version = header[4]
    announced = int.from_bytes(header[5:13], "little")
    held = size - HEADER_SIZE
    if announced != held:
        cut = "truncated" if held < announced else "damaged"
        raise BadFile(f"{cut} {name} file (format {version}): the header announces {announced:,} payload bytes, "
                      f"the file holds {held:,}")
    return kind, version, size


def _not_ours(header: bytes, size: int) -> BadFile:
    if size == 0:
        return BadFile("not a sketch file: empty")
    start = " ".join(f"{b:02x}" for b in header[:4])
    return BadFile(f"not a sketch file: no sketch tag at the start (it begins {start})")


def _load(kind: Kind, version: int, path: str) -> Any:
    name = kind.cls.__name__
    try:
        return kind.cls.load(path)
    except MemoryError:
        raise BadFile(f"{name} file (format {version}) too large to load into memory") from None
    except UnicodeEncodeError:  # load takes str paths that are valid UTF-8
        raise BadFile(f"{name} file: cannot load a file whose name is not valid UTF-8") from None
    except (ValueError, OSError) as error:
        message = str(error)
        if message == _CHECKSUM_MISMATCH:
            raise BadFile(f"corrupt {name} file (format {version}): checksum mismatch") from None
        if message.startswith(_UNREAD):  # gone since its header was read
            raise BadFile(f"cannot read: {message}") from None
        if message.startswith(_BEFORE_CHECKSUM):
            raise BadFile(f"{name} file: {message}") from None
        raise BadFile(f"{name} file (format {version}): the checksum holds but the data does not load: "
                      f"{message}") from None


def _value(sketch: object, figure: Figure) -> tuple[str, object]:
    if isinstance(figure, tuple):
        name, compute = figure
        return name, _plain(compute(sketch))
    value = getattr(sketch, figure)
    return figure, _plain(value() if callable(value) else value)


def _plain(value: object) -> object:
    """JSON-ready: tuples become lists, non-finite floats None, -0.0 zero."""
    if isinstance(value, float):
        return value + 0.0 if math.isfinite(value) else None
    if isinstance(value, (tuple, list)):
        return [_plain(v) for v in value]
    return value


def describe(path: str) -> dict[str, object]:
    """Everything info shows about one good file; BadFile for any other."""
    kind, version, size = _read_header(path)
    sketch = _load(kind, version, path)
    return {
        "path": path,
        "ok": True,
        "class": kind.cls.__name__,
        "format_version": version,
        "file_size": size,
        "payload_size": size - HEADER_SIZE,
        "memory_size": sketch.size_in_bytes,
        "checksum": "ok",
        "parameters": dict(_value(sketch, p) for p in kind.parameters),
        "figures": dict(_value(sketch, f) for f in kind.figures),
    }


def _show(value: object) -> str:
    if isinstance(value, bool) or value is None:
        return str(value)
    if isinstance(value, int):
        return f"{value:,}"
    if isinstance(value, float):
        return f"{value:.6g}"
    if isinstance(value, list):
        return ", ".join(_show(v) for v in value)
    if isinstance(value, str):
        return value
    return repr(value)


def _show_top(value: object) -> str:
    pairs = value if isinstance(value, list) else []
    return ", ".join(f"{item!r} {count:,}" for item, count in pairs) or "(empty)"


def _text(info: dict[str, object]) -> str:
    rows: list[tuple[str, str]] = [
        ("class", f"{info['class']} (format version {info['format_version']})"),
        ("file size", f"{_show(info['file_size'])} bytes (payload {_show(info['payload_size'])})"),
        ("memory", f"{_show(info['memory_size'])} bytes"),
        ("checksum", str(info["checksum"])),
    ]
    for group in ("parameters", "figures"):
        values = info[group]
        assert isinstance(values, dict)
        rows.extend((name, _show_top(v) if name == "top" else _show(v)) for name, v in values.items())
    width = max(len(name) for name, _ in rows)
    return "\n".join([str(info["path"])] + [f"  {name:<{width}}  {text}" for name, text in rows])


def _report(path: str) -> dict[str, object]:
    try:
        return describe(path)
    except BadFile as error:
        return {"path": path, "ok": False, "error": str(error)}


def _verified(info: dict[str, object]) -> dict[str, object]:
    return {key: info[key] for key in ("path", "ok", "class", "format_version")}


def _verify_line(info: dict[str, object]) -> str:
    return f"{info['path']}: ok ({info['class']}, format {info['format_version']})"


def _run(paths: Sequence[str], as_json: bool, verify: bool) -> int:
    """Reports on each file in turn: good ones on standard output, one line
    per bad one on standard error, or everything as one JSON list."""
    reports: list[dict[str, object]] = []
    for path in paths:
        report = _report(path)
        if report["ok"] and verify:
            report = _verified(report)
        if not as_json:
            if not report["ok"]:
                print(f"{path}: {report['error']}", file=sys.stderr, flush=True)
            elif verify:
                print(_verify_line(report), flush=True)
            else:
                print(("\n" if any(r["ok"] for r in reports) else "") + _text(report), flush=True)
        reports.append(report)
    if as_json:
        print(json.dumps(reports, indent=2, ensure_ascii=False, allow_nan=False))
    return EXIT_OK if all(r["ok"] for r in reports) else EXIT_BAD_FILE


EPILOG = f"""\
exit status:
  {EXIT_OK}  every file loads
  {EXIT_BAD_FILE}  at least one file is missing, unreadable, not a sketch file or damaged
     (each such file gets one line on standard error)
  {EXIT_USAGE}  the command line is wrong
"""


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="vorp", description="Inspect and check files written by the save() of vorp's sketches.",
        epilog=EPILOG, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")
    for name, text in (("info", "describe each file: class, format version, sizes, parameters, figures"),
                       ("verify", "load each file and name every one that does not load")):
        command = commands.add_parser(name, help=text, description=text, epilog=EPILOG,
                                      formatter_class=argparse.RawDescriptionHelpFormatter)
        command.add_argument("files", nargs="+", metavar="FILE")
        command.add_argument("--json", action="store_true", help="print a JSON list, one object per file")
    return parser


def main(argv: Sequence[str] | None = None) -> int:
    """Runs the command line argv (default: sys.argv[1:]); returns the exit status."""
    args = _parser().parse_args(argv)
    try:
        return _run(args.files, args.json, verify=args.command == "verify")
    except BrokenPipeError:  # the reader went away (vorp info ... | head)
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return EXIT_BAD_FILE
