"""Prints the requirements of one of vorp's extras (default: test), one per
line, with the extras it names of vorp itself expanded, so that they can be
installed with `pip install -r` without building vorp a second time."""
import pathlib
import re
import sys
import tomllib

project = tomllib.loads((pathlib.Path(__file__).resolve().parent.parent / "pyproject.toml").read_text())["project"]
extras = project["optional-dependencies"]
own = re.compile(rf"^{re.escape(project['name'])}\[(.*)\]$")


def expanded(extra, seen=()):
    for requirement in extras[extra]:
        named = own.match(requirement.replace(" ", ""))
        if named is None:
            yield requirement
        else:
            for inner in named.group(1).split(","):
                if inner not in seen:
                    yield from expanded(inner, (*seen, extra))


print("\n".join(dict.fromkeys(expanded(sys.argv[1] if len(sys.argv) > 1 else "test"))))
