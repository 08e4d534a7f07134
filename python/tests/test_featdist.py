"""The featdist package against the featdist and featdist-matrix programs: every D digit for
digit and bit for bit, on the bundled examples, on random arrays, and with NaN, infinities and
the bound; failures as exceptions; bad arguments refused, never a crash."""
import math
import os
import re
import subprocess
import sys

import numpy as np
import pytest

import featdist

FEATDIST = os.environ.get("FEATDIST_BIN", "featdist")
MATRIX = os.environ.get("FEATDIST_MATRIX_BIN", "featdist-matrix")
EXAMPLES = os.environ.get("FEATDIST_EXAMPLES",
                          os.path.join(os.path.dirname(__file__), "..", "..", "examples"))


def examples():
    files = sorted(os.path.join(EXAMPLES, f) for f in os.listdir(EXAMPLES) if f.endswith(".txt"))
    templates = sorted(os.path.join(EXAMPLES, "templates", f)
                       for f in os.listdir(os.path.join(EXAMPLES, "templates")))
    return templates, files


def run_featdist(ref, test, nodp=False):
    args = [FEATDIST, ref, test] + (["-nodp"] if nodp else [])
    return subprocess.run(args, capture_output=True, text=True)


def featdist_d(ref, test):
    """featdist's D line, as printed."""
    out = run_featdist(ref, test).stdout
    m = re.search(r"^# D\(.*\) = (.*) \(all frames\)$", out, re.M)
    return m.group(1) if m else None


def write_features(path, values, type_="A"):
    values = np.atleast_2d(values)
    with open(path, "w") as f:
        for i, row in enumerate(values):
            f.write(f"{i + 1} pnt {10 * i} ms {type_}: " + " ".join(repr(float(v)) for v in row) + "\n")


def test_load_and_loads_give_the_file():
    templates, _ = examples()
    f = featdist.load(templates[0])
    assert f.values.shape == (len(f.times), 12) and f.values.dtype == np.float64
    assert f.type == "A" and f.path == templates[0] and f.deviation == ""
    with open(templates[0], "rb") as fp:
        data = fp.read()
    g = featdist.loads(data, path="x")
    assert np.array_equal(f.values, g.values) and np.array_equal(f.times, g.times)
    assert featdist.loads(data.decode()).values.shape == f.values.shape


def test_load_failures_raise(tmp_path):
    missing = str(tmp_path / "none.txt")
    with pytest.raises(FileNotFoundError) as e:
        featdist.load(missing)
    assert e.value.filename == missing
    bad = tmp_path / "bad.txt"
    bad.write_text("1 pnt 0 ms A: 1 2\nhello\n")
    with pytest.raises(featdist.FormatError) as e:
        featdist.load(str(bad))
    assert e.value.message == "error: readdata(): illegal file format"
    assert e.value.line == 1 and e.value.code == "FEATDIST_FORMAT"
    with pytest.raises(featdist.FormatError) as e:
        featdist.loads("1 pnt 0 ms A: 1e999\n")
    assert e.value.message == "readdata(): strtod overflow at line 0."
    with pytest.raises(featdist.FormatError):
        featdist.loads(b"")
    with pytest.raises(TypeError):
        featdist.loads(12)


def test_every_example_pair_as_featdist_prints_it():
    templates, files = examples()
    for r in templates:
        for t in files:
            assert f"{featdist.align(featdist.load(r), featdist.load(t)):f}" == featdist_d(r, t)


def test_matrix_and_nearest_are_featdist_matrix_bit_for_bit(tmp_path):
    templates, files = examples()
    refs = [featdist.load(p) for p in templates]
    tests = [featdist.load(p) for p in files]
    out = subprocess.run([MATRIX, "-j", "2", "--precision", "full"] +
                         [a for p in templates for a in ("-r", p)] +
                         [a for p in files for a in ("-t", p)],
                         capture_output=True, text=True).stdout.splitlines()[1:]
    values, statuses = featdist.matrix(refs, tests, threads=2)
    for k, line in enumerate(out):
        r, t, value, status = line.split("\t")
        i, j = divmod(k, len(files))
        assert statuses[i, j] == status
        assert values[i, j] == float(value) and math.copysign(1, values[i, j]) == math.copysign(1, float(value))
    near = subprocess.run([MATRIX, "--nearest", "--precision", "full"] +
                          [a for p in templates for a in ("-r", p)] +
                          [a for p in files for a in ("-t", p)],
                          capture_output=True, text=True).stdout.splitlines()[1:]
    for exhaustive in (False, True):
        n = featdist.nearest(refs, tests, exhaustive=exhaustive)
        for k, line in enumerate(near):
            t, r, value, status = line.split("\t")
            assert templates[n.index[k]] == r and n.D[k] == float(value) and n.status[k] == status


def test_random_arrays_nan_infinity_and_the_bound(tmp_path):
    rng = np.random.default_rng(7)
    cases = []
    for k in range(40):
        p, q, dim = rng.integers(1, 30), rng.integers(1, 30), int(rng.integers(1, 6))
        ref = np.round(rng.normal(size=(p, dim)), 3)
        test = np.round(rng.normal(size=(q, dim)), 3)
        if k % 10 == 1:
            test[rng.integers(q), 0] = np.nan
        if k % 10 == 2:
            ref[0, 0] = np.inf
        if k % 10 == 3:
            ref = ref * 3000
        cases.append((ref, test))
    cases.append((np.array([[np.nan]]), np.array([[0.0]])))  # one cell: D is NaN
    cases.append((np.array([[-np.inf]]), np.array([[0.0]])))  # one cell: D is infinite
    for k, (ref, test) in enumerate(cases):
        rp, tp = str(tmp_path / f"r{k}.txt"), str(tmp_path / f"t{k}.txt")
        write_features(rp, ref)
        write_features(tp, test)
        run = run_featdist(rp, tp)
        m = re.search(r"^# D\(.*\) = (.*) \(all frames\)$", run.stdout, re.M)
        if run.returncode == 255:
            with pytest.raises(featdist.BoundError) as e:
                featdist.align(ref, test)
            assert str(e.value) + "\n" == run.stderr
            assert featdist.matrix([ref], [test])[1][0, 0] == "bound"
        else:
            assert run.returncode == 0, run.stderr
            D = featdist.align(ref, test)
            assert f"{D:f}" == m.group(1)
            full = subprocess.run([MATRIX, "--precision", "full", "-r", rp, "-t", tp],
                                  capture_output=True, text=True).stdout.splitlines()[1]
            value = float(full.split("\t")[2])
            assert (math.isnan(D) and math.isnan(value)) or D == value


def test_path_tables_and_linear_as_featdist_prints_them():
    templates, files = examples()
    a = featdist.align(featdist.load(templates[0]), featdist.load(files[0]), path=True, tables=True)
    out = run_featdist(templates[0], files[0]).stdout
    lines = out[out.index("# Optimum path"):].splitlines()[1:]
    assert [f"{i + 1} {j + 1}" for i, j in a.path] == lines
    p, q = a.g.shape
    assert a.D == a.g[p - 1, q - 1] / (p + q) and a.pg.shape == (p, q) and set(np.unique(a.pg)) <= {1, 2, 3}
    lin = featdist.linear(featdist.load(templates[0]), featdist.load(files[0]))
    out = run_featdist(templates[0], files[0], nodp=True).stdout
    assert f"# Total distance: {lin.total:f}" in out
    assert f"# Average (Total distance / {lin.n}): {lin.average:f}" in out
    assert featdist.matrix([featdist.load(templates[0])], [featdist.load(files[0])], nodp=True)[0][0, 0] == lin.average


def test_any_array_like_converts_to_the_same_d():
    rng = np.random.default_rng(3)
    ref = rng.integers(-5, 5, size=(20, 4))
    test = rng.integers(-5, 5, size=(15, 4))
    want = featdist.align(ref.astype(np.float64), test.astype(np.float64))
    assert featdist.align(ref, test) == want
    assert featdist.align(ref.astype(np.float32), test.astype(np.float32)) == want
    assert featdist.align(np.asfortranarray(ref), test.tolist()) == want
    wide = np.zeros((20, 8))
    wide[:, ::2] = ref
    assert featdist.align(wide[:, ::2], test) == want
    assert featdist.align([1, 2, 3], [1.0, 2.5]) == featdist.align([[1], [2], [3]], [[1.0], [2.5]])


@pytest.mark.parametrize("ref,test,error", [
    (np.zeros((0, 3)), np.zeros((2, 3)), ValueError),
    (np.zeros((2, 3)), np.zeros((2, 2)), ValueError),
    (np.zeros((2, 2, 2)), np.zeros((2, 2)), ValueError),
    (np.array(["a", "b"]), np.zeros(2), TypeError),
    (np.array([1 + 2j]), np.zeros(1), TypeError),
    ([[1, 2], [3]], np.zeros(2), (TypeError, ValueError)),
])
def test_bad_arguments_are_refused(ref, test, error):
    with pytest.raises(error):
        featdist.align(ref, test)
    with pytest.raises(error):
        featdist.linear(ref, test)


def test_type_mismatch_and_bad_options():
    a = featdist.loads("1 pnt 0 ms A: 1 2\n")
    b = featdist.loads("1 pnt 0 ms B: 1 2\n")
    with pytest.raises(ValueError, match="different data type"):
        featdist.align(a, b)
    values, statuses = featdist.matrix([a], [b, a])
    assert list(statuses[0]) == ["type", "ok"]
    mixed = featdist.loads("1 pnt 0 ms A: 1 2\n2 pnt 10 ms A: 1\n")
    assert mixed.values is None and mixed.deviation == "dimension"
    assert featdist.matrix([mixed], [a])[1][0, 0] == "dimension"
    assert featdist.nearest([mixed, a], [a]).index[0] == 1
    with pytest.raises(ValueError):
        featdist.matrix([a], [a], threads=0)
    with pytest.raises(TypeError):
        featdist.matrix(np.zeros((3, 3)))


def test_nan_only_input_is_fine():
    assert math.isnan(featdist.align([np.nan], [np.nan]))
    with pytest.raises(featdist.BoundError):
        featdist.align([np.nan, np.nan], [np.nan])


def test_dask_blocks_on_two_worker_processes_equal_one_machine():
    distributed = pytest.importorskip("dask.distributed")
    import featdist.dask
    rng = np.random.default_rng(11)
    refs = [rng.normal(size=(rng.integers(5, 40), 6)) for _ in range(9)]
    tests = [rng.normal(size=(rng.integers(5, 40), 6)) for _ in range(13)]
    tests[4] = tests[4] * 4000  # some pairs reach the bound
    want = featdist.matrix(refs, tests)
    with distributed.LocalCluster(n_workers=2, processes=True, threads_per_worker=1,
                                  host="127.0.0.1", dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        assert len(client.scheduler_info()["workers"]) == 2
        got = featdist.dask.matrix(client, refs, tests, block=(4, 5))
    assert np.array_equal(got[1], want[1])
    assert got[0].tobytes() == want[0].tobytes()
