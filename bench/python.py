#!/usr/bin/env python3
"""The Python package against featdist-matrix, side by side in one run.

Usage: venv/bin/python bench/python.py FEATDIST_MATRIX CORPUS_DIR [ROUNDS]

CORPUS_DIR holds refs.lst and tests.lst (as featdist_gen_corpus writes them). Prints, as medians
of alternating rounds:
  - featdist.matrix over the loaded files against featdist-matrix over the same files, both
    on 2 threads, each with and without reading the files, and their ratio;
  - the cost of one featdist.align call beyond its compute: a call on a 1 x 1 pair, and on a
    small pair against the same pair computed inside featdist.matrix.
Checks first that featdist.matrix gives featdist-matrix's values bit for bit.
"""
import os
import statistics
import subprocess
import sys
import time

import numpy as np

import featdist


def main():
    matrix_bin, corpus = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    os.chdir(corpus)
    refs_paths = open("refs.lst").read().split()
    tests_paths = open("tests.lst").read().split()
    cmd = [matrix_bin, "-j", "2", "--precision", "full", "--no-progress", "-R", "refs.lst",
           "-T", "tests.lst"]
    out = subprocess.run(cmd, capture_output=True, text=True, check=False).stdout.splitlines()[1:]
    refs = [featdist.load(p) for p in refs_paths]
    tests = [featdist.load(p) for p in tests_paths]
    values, statuses = featdist.matrix(refs, tests, threads=2)
    want = np.array([float(line.split("\t")[2] or "nan") for line in out]).reshape(values.shape)
    ok = statuses == featdist.Status.OK
    assert np.array_equal(values[ok], want[ok]), "values differ"

    times = {"featdist-matrix, whole run": [], "load + featdist.matrix": [], "featdist.matrix": []}
    for _ in range(rounds):
        t0 = time.perf_counter()
        subprocess.run(cmd, stdout=subprocess.DEVNULL, check=False)
        t1 = time.perf_counter()
        loaded_refs = [featdist.load(p) for p in refs_paths]
        loaded_tests = [featdist.load(p) for p in tests_paths]
        t2 = time.perf_counter()
        featdist.matrix(loaded_refs, loaded_tests, threads=2)
        t3 = time.perf_counter()
        times["featdist-matrix, whole run"].append(t1 - t0)
        times["load + featdist.matrix"].append(t3 - t1)
        times["featdist.matrix"].append(t3 - t2)
    base = statistics.median(times["featdist-matrix, whole run"])
    pairs = len(refs) * len(tests)
    print(f"{len(refs)} x {len(tests)} = {pairs} pairs, 2 threads, medians of {rounds} rounds")
    for name, t in times.items():
        m = statistics.median(t)
        print(f"  {name:28s} {m * 1000:8.1f} ms  {m / base:5.2f} x featdist-matrix")

    one = np.array([[0.5]])
    small_r, small_t = refs[0].values[:5], tests[0].values[:5]
    n = 20000
    for name, (a, b) in (("1 x 1 pair", (one, one)), ("5 x 5 pair of 13 values", (small_r, small_t))):
        best = []
        for _ in range(5):
            t0 = time.perf_counter()
            for _ in range(n):
                featdist.align(a, b)
            best.append((time.perf_counter() - t0) / n)
        print(f"  featdist.align, {name:24s} {min(best) * 1e6:6.2f} us a call")
    # The same small pairs computed inside one call: the compute alone.
    many_r, many_t = [small_r] * 100, [small_t] * 100
    t0 = time.perf_counter()
    featdist.matrix(many_r, many_t, threads=1)
    inside = (time.perf_counter() - t0) / 10000
    print(f"  the 5 x 5 pair's compute inside featdist.matrix          {inside * 1e6:6.2f} us a pair")


if __name__ == "__main__":
    main()
