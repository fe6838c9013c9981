from setuptools import Extension, setup

setup(
    name="vorp-bench-floor",
    version="0",
    ext_modules=[Extension("_floor", ["floor.c"], extra_compile_args=["-O2"])],
)
