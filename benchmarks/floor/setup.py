from setuptools import Extension, setup

# -O3: XXH3's loop over long inputs (the MinHash floor) is unrolled and
# inlined only there, and a floor must not run slower than XXH3 itself.

setup(
    name="vorp-bench-floor",
    version="0",
    ext_modules=[Extension("_floor", ["floor.c"], extra_compile_args=["-O3"])],
)
