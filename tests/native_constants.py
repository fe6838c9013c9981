"""Constants of the native code, read from its sources, so that a test built
around a boundary (a size where another path takes over) follows the
boundary when it moves."""
import pathlib
import re

SRC = pathlib.Path(__file__).resolve().parent.parent / "src"


def constant(header, name):
    """The value of `constexpr ... name = <integer expression>;` in
    src/<header>, e.g. constant("utils/envelope.h", "kSweptPayloadMin")."""
    text = (SRC / header).read_text()
    found = re.search(rf"\b{name}\s*=\s*([^;]+);", text)
    if found is None:
        raise LookupError(f"{name} not found in src/{header}")
    expression = re.sub(r"\b(?:size_t|uint64_t|uint32_t)\{(\w+)\}", r"\1", found.group(1))
    expression = re.sub(r"\b(0x[0-9A-Fa-f]+|\d+)(?:ULL|ull|UL|ul|U|u)\b", r"\1", expression)
    if not re.fullmatch(r"[0-9A-Fa-fx\s()*+/<>-]+", expression):
        raise ValueError(f"{name} = {found.group(1)} is not a plain integer expression")
    return int(eval(expression, {"__builtins__": {}}))  # digits and operators only, checked above
