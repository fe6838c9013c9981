"""vorp._native: the package's second native module, on the same frame as
_vorp, with module-level functions and the classes of _vorp as arguments
and results."""
import os
import subprocess
import sys

import pytest

import _vorp
from vorp import _native


def test_functions_take_and_return_instances_of_vorp():
    mh = _vorp.MinHash(num_hashes=32, seed=7)
    mh.add("x")
    empty = _native._empty_like(mh)
    assert type(empty) is _vorp.MinHash
    assert (empty.num_hashes, empty.seed, empty.is_empty()) == (32, 7, True)
    assert _native._empty_like(mh, seed=3).seed == 3
    assert _native._empty_like(other=mh, seed=None).seed == 7
    assert not mh.is_empty()


def test_function_signature_and_documentation():
    assert _native._empty_like.__text_signature__ == "(other, *, seed=None)"
    assert _native._empty_like.__module__ == "vorp._native"
    assert _native._empty_like.__doc__.startswith("An empty MinHash")


@pytest.mark.parametrize("call, message", [
    (lambda mh: _native._empty_like(mh, 3),
     "_empty_like() takes 1 positional argument but 2 were given"),
    (lambda mh: _native._empty_like(mh, 3, seed=4),
     "_empty_like() takes 1 positional argument but 2 positional arguments (and 1 keyword-only argument) were given"),
    (lambda mh: _native._empty_like(),
     "_empty_like() missing 1 required positional argument: 'other'"),
    (lambda mh: _native._empty_like(mh, size=4),
     "_empty_like() got an unexpected keyword argument 'size'"),
    (lambda mh: _native._empty_like(_vorp.BloomFilter(num_bits=64)),
     "argument 'other': 'BloomFilter' object cannot be converted to 'MinHash'"),
    (lambda mh: _native._empty_like(mh, seed="3"),
     "argument 'seed': "),
])
def test_argument_errors_are_the_interpreters(call, message):
    with pytest.raises(TypeError) as info:
        call(_vorp.MinHash(num_hashes=8))
    assert str(info.value).startswith(message)


def test_the_argument_is_held_with_shared_access():
    mh = _vorp.MinHash(num_hashes=8)

    class Seed:
        def __index__(self):
            mh.add("inside")  # needs exclusive access while _empty_like holds shared
            return 1

    with pytest.raises(RuntimeError, match="Already borrowed"):
        _native._empty_like(mh, seed=Seed())
    assert mh.is_empty()


# A stand-in for _vorp whose classes are laid out differently, as a module of
# another build would be.
MISMATCHED_BUILD = """
import sys, types
fake = types.ModuleType("_vorp")
fake.__all__ = {names!r}
for name in fake.__all__:
    setattr(fake, name, type(name, (), {{}}))
sys.modules["_vorp"] = fake
try:
    import vorp._native
except ImportError as e:
    print(e)
"""


def test_import_refuses_vorp_of_another_build():
    code = MISMATCHED_BUILD.format(names=list(_vorp.__all__))
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))  # keeps a sanitizer's preload
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60, env=env)
    assert out.returncode == 0, out.stderr
    assert out.stdout.startswith("vorp._native cannot use this _vorp: its BloomFilter instances take ")
    assert "reinstall vorp so that both come from one build" in out.stdout
