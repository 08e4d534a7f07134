"""Builds the featdist package: the pybind11 module over featdist's C library, whose sources
it compiles from the checkout beside it (../lib, ../include) with the library's own flags.

    python3 -m venv --system-site-packages venv && venv/bin/pip install --no-build-isolation python/

Needs Debian's python3-dev, pybind11-dev (or python3-pybind11), python3-numpy and
python3-setuptools.
"""
import os
import re
from glob import glob

from setuptools import setup
from setuptools.command.build_ext import build_ext

try:
    from pybind11.setup_helpers import Pybind11Extension
except ImportError:  # pragma: no cover
    raise SystemExit("featdist's Python package needs pybind11: apt-get install python3-pybind11")

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
LIB = os.path.join(ROOT, "lib")
if not os.path.isdir(LIB):
    raise SystemExit("build the featdist package from the featdist checkout: pip install python/")

# Distances must round the same on every build: no contraction into FMA, no fast-math. As in
# the CMake build, the local-distance kernel and the bounds of giving pairs up may vectorise
# their square roots and selects; neither option changes a value.
COMMON = ["-std=c++20", "-O3", "-ffp-contract=off", "-fvisibility=hidden"]
PER_FILE = {
    "localband.cpp": ["-fno-math-errno"],
    "giveup.cpp": ["-fno-math-errno", "-fno-trapping-math"],
}


class BuildExt(build_ext):
    def build_extensions(self):
        compile_one = self.compiler._compile

        def _compile(obj, src, ext, cc_args, extra_postargs, pp_opts):
            extra = list(extra_postargs) + PER_FILE.get(os.path.basename(src), [])
            return compile_one(obj, src, ext, cc_args, extra, pp_opts)

        self.compiler._compile = _compile
        super().build_extensions()


def version():
    """The library's version, from the one place it is written: the public header."""
    with open(os.path.join(ROOT, "include", "featdist", "featdist.h")) as f:
        parts = dict(re.findall(r"^#define FEATDIST_VERSION_(MAJOR|MINOR|PATCH) (\d+)$", f.read(), re.M))
    return "{MAJOR}.{MINOR}.{PATCH}".format(**parts)


sources = sorted(glob(os.path.join(LIB, "**", "*.cpp"), recursive=True))
ext = Pybind11Extension(
    "featdist._core",
    ["featdist/_core.cpp"] + sources,
    include_dirs=[os.path.join(ROOT, "include"), LIB],
    extra_compile_args=COMMON,
    cxx_std=20,
)

setup(
    name="featdist",
    version=version(),
    description="featdist's exact DP distance between sequences of feature vectors, over numpy",
    packages=["featdist"],
    package_data={"featdist": ["py.typed", "*.pyi"]},
    ext_modules=[ext],
    cmdclass={"build_ext": BuildExt},
    install_requires=["numpy"],
    python_requires=">=3.9",
)
