#!/bin/sh
# The Python package's tests: a virtual environment of Debian's python3 with the system's
# packages, a wheel of the package built from a copy of the checkout as the README says and
# installed once the copy is gone (as on a cluster's workers), then pytest, holding it to the
# built featdist and featdist-matrix. Exits 77 (skipped) with one line naming what to install
# when Python's build dependencies are missing.
# Usage: run.sh SOURCE_DIR BUILD_DIR FEATDIST FEATDIST_MATRIX FEATDIST_SPOT
set -u
src=$1
build=$2
echo "needs python3-dev, python3-venv, python3-setuptools, python3-pybind11, python3-numpy and" \
    "python3-pytest (python3-distributed for Dask): builds the featdist wheel and tests it"
python=/usr/bin/python3
[ -x "$python" ] || { echo "skipped: no python3 (apt-get install python3)"; exit 77; }
missing=
"$python" -c 'import sysconfig, os, sys; sys.exit(not os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h")))' ||
    missing="$missing python3-dev"
"$python" -c 'import pybind11' 2>/dev/null || missing="$missing python3-pybind11"
"$python" -c 'import numpy' 2>/dev/null || missing="$missing python3-numpy"
"$python" -c 'import setuptools' 2>/dev/null || missing="$missing python3-setuptools"
"$python" -c 'import pytest' 2>/dev/null || missing="$missing python3-pytest"
"$python" -c 'import ensurepip' 2>/dev/null || missing="$missing python3-venv"
[ -z "$missing" ] || { echo "skipped: the Python package's tests need apt-get install$missing"; exit 77; }
# Asked only whether it can run (when the build is configured): it can.
[ -n "${FEATDIST_CHECK_ONLY:-}" ] && exit 0

venv=$build/python-venv
rm -rf "$venv"
"$python" -m venv --system-site-packages "$venv" || exit 1
# The package builds in its own folder; a copy keeps the checkout clean.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/featdist" "$work/wheels"
cp -R "$src/python" "$src/lib" "$src/include" "$src/batch" "$work/featdist/"
# What an earlier build left in the checkout would be newer than the copied sources.
rm -rf "$work/featdist/python/build" "$work/featdist/python/"*.egg-info
echo "building the featdist wheel (about 15 s)"
"$venv/bin/pip" wheel -q --no-build-isolation --no-index --no-deps -w "$work/wheels" \
    "$work/featdist/python" || exit 1
# No sdist: it could not build without the library's sources beside it.
if (cd "$work/featdist/python" && "$venv/bin/python" setup.py -q sdist >"$work/sdist.txt" 2>&1); then
    echo "setup.py sdist made an sdist"; exit 1
fi
grep -q "pip wheel --no-build-isolation python/" "$work/sdist.txt" || { cat "$work/sdist.txt"; exit 1; }
rm -rf "$work/featdist"
"$venv/bin/pip" install -q --no-index --no-deps "$work"/wheels/featdist-*.whl || exit 1
cd "$work" || exit 1
# No bytecode beside the tests: the checkout stays as it was.
PYTHONDONTWRITEBYTECODE=1 FEATDIST_BIN=$3 FEATDIST_MATRIX_BIN=$4 FEATDIST_SPOT_BIN=$5 FEATDIST_EXAMPLES=$src/examples \
    FEATDIST_README=$src/README.md \
    "$venv/bin/python" -m pytest -q -rs -p no:cacheprovider -W ignore::DeprecationWarning "$src/python/tests"
