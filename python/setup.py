"""Builds the featdist package: the pybind11 module over featdist's C library, whose sources it
compiles from the checkout beside it (../lib, ../include, and the batch layer of ../batch),
each with the options that lib/sources.txt gives it, as the CMake build does, from the lists
that it reads too (lib/sources.txt, batch/sources.txt).

    /usr/bin/python3 -m venv --system-site-packages venv
    venv/bin/pip install --no-build-isolation python/

Needs Debian's python3-dev, python3-pybind11, python3-numpy and python3-setuptools, which
serve Debian's own interpreter, /usr/bin/python3. For machines without the checkout, build a
wheel once (pip wheel --no-build-isolation --no-index --no-deps python/) and install that; no
sdist is offered. What the build leaves goes to the checkout's build/python.
"""
import os
import re
import sys

from setuptools import setup
from setuptools.command.build_ext import build_ext
from setuptools.command.sdist import sdist

try:
    from pybind11.setup_helpers import Pybind11Extension
except ImportError:  # pragma: no cover
    raise SystemExit(
        f"featdist's Python package needs pybind11, and the interpreter building it cannot "
        f"import it: {sys.executable} (Python {sys.version.split()[0]}). Debian's "
        f"python3-pybind11 serves Debian's /usr/bin/python3; build with that interpreter, in a "
        f"virtual environment that sees its packages:\n"
        f"    /usr/bin/python3 -m venv --system-site-packages venv\n"
        f"    venv/bin/pip install --no-build-isolation python/\n"
        f"(apt-get install python3-pybind11 if /usr/bin/python3 lacks it too).")

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
if not os.path.isfile(os.path.join(ROOT, "lib", "sources.txt")):
    raise SystemExit("featdist's Python package builds from the featdist checkout, whose lib/ "
                     "it compiles: pip install python/ there, or install a wheel built there "
                     "(pip wheel --no-build-isolation python/)")


def version():
    """The library's version, from the one place it is written: the public header."""
    with open(os.path.join(ROOT, "include", "featdist", "featdist.h")) as f:
        parts = dict(re.findall(r"^#define FEATDIST_VERSION_(MAJOR|MINOR|PATCH) (\d+)$",
                                f.read(), re.M))
    return "{MAJOR}.{MINOR}.{PATCH}".format(**parts)


def library_sources():
    """lib/sources.txt: the common options, and each source (absolute) with its own."""
    common, per_file = [], {}
    with open(os.path.join(ROOT, "lib", "sources.txt")) as f:
        for line in f:
            if not line.strip() or line.startswith("#"):
                continue
            name, _, options = line.strip().partition(":")
            if name == "all":
                common = options.split()
            else:
                per_file[os.path.join(ROOT, name)] = options.split()
    return common, per_file


COMMON, PER_FILE = library_sources()


class BuildExt(build_ext):
    def build_extensions(self):
        compile_one = self.compiler._compile

        def _compile(obj, src, ext, cc_args, extra_postargs, pp_opts):
            extra = list(extra_postargs) + PER_FILE.get(os.path.abspath(src), [])
            return compile_one(obj, src, ext, cc_args, extra, pp_opts)

        self.compiler._compile = _compile
        super().build_extensions()


class NoSdist(sdist):
    def run(self):
        raise SystemExit("featdist offers no sdist: it compiles the library's sources from the "
                         "checkout. Build a wheel there (pip wheel --no-build-isolation python/) "
                         "and install the wheel on machines without the checkout.")




def batch_sources():
    """batch/sources.txt: the batch layer's sources (absolute), which the programs use too."""
    with open(os.path.join(ROOT, "batch", "sources.txt")) as f:
        return [os.path.join(ROOT, line.strip()) for line in f if line.strip() and not line.startswith("#")]


BATCH = os.path.join(ROOT, "batch")


def audio_build():
    """The audio front end's sources and what they build with, where pkg-config finds kissfft
    and libsndfile (Debian's libkissfft-dev and libsndfile1-dev); else none, and the package
    says so when asked for audio."""
    import subprocess
    try:
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "kissfft-float", "sndfile"],
                               capture_output=True, text=True, check=True).stdout.split()
    except (OSError, subprocess.CalledProcessError):
        return [], [], [], []
    with open(os.path.join(ROOT, "lib", "audio", "sources.txt")) as f:
        sources = [os.path.join(ROOT, line.strip()) for line in f if line.strip() and not line.startswith("#")]
    compile_flags = [f for f in flags if f.startswith(("-I", "-D"))] + ["-DFEATDIST_HAS_AUDIO=1"]
    link_flags = [f for f in flags if f.startswith(("-l", "-L"))]
    return sources, compile_flags, link_flags, [os.path.join(ROOT, "lib", "audio")]


AUDIO_SOURCES, AUDIO_CFLAGS, AUDIO_LIBS, AUDIO_INCLUDES = audio_build()

ext = Pybind11Extension(
    "featdist._core",
    ["featdist/_core.cpp"] + sorted(PER_FILE) + batch_sources() + AUDIO_SOURCES,
    include_dirs=[os.path.join(ROOT, "include"), os.path.join(ROOT, "lib"), BATCH] + AUDIO_INCLUDES,
    extra_compile_args=["-O3", "-fvisibility=hidden"] + COMMON + AUDIO_CFLAGS,
    extra_link_args=AUDIO_LIBS,
    cxx_std=20,
)

# What a build leaves goes under the checkout's build/, which git ignores, not beside the sources.
BUILT = os.path.join(ROOT, "build", "python")
os.makedirs(BUILT, exist_ok=True)

setup(
    name="featdist",
    version=version(),
    description="featdist's exact DP distance between sequences of feature vectors, over numpy",
    packages=["featdist"],
    package_data={"featdist": ["py.typed", "*.pyi"]},
    ext_modules=[ext],
    cmdclass={"build_ext": BuildExt, "sdist": NoSdist},
    options={"build": {"build_base": BUILT}, "egg_info": {"egg_base": BUILT}},
    install_requires=["numpy"],
    python_requires=">=3.9",
)
