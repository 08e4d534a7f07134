"""The featdist package against the featdist and featdist-matrix programs: every D digit for
digit and bit for bit, on the bundled examples, on random arrays, and with NaN, infinities and
the bound; failures as exceptions; results that cannot be misread; bad arguments refused,
never a crash, never a wrapped number."""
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
MATCH_SPOT = os.environ.get("FEATDIST_SPOT_BIN", "featdist-spot")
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


def test_load_and_loads_give_the_file_in_place():
    templates, _ = examples()
    f = featdist.load(templates[0])
    assert f.values.shape == (len(f.times), 12) and f.values.dtype == np.float64
    assert f.type == "A" and f.path == templates[0] and f.deviation == ""
    # The library's own memory, read-only, kept alive by the array.
    assert not f.values.flags.writeable and f.values.base is not None
    with pytest.raises(ValueError):
        f.values[0, 0] = 1.0
    values = f.values
    del f
    assert values.shape[1] == 12 and np.isfinite(values).all()
    with open(templates[0], "rb") as fp:
        data = fp.read()
    g = featdist.loads(data, path="x")
    assert np.array_equal(values, g.values) and g.path == "x"
    assert featdist.loads(data.decode()).values.shape == values.shape
    # A longer file than featdist takes, with a frame limit of its own.
    long_text = "".join(f"{k} pnt {10 * k} ms A: {k % 7}\n" for k in range(1500))
    with pytest.raises(featdist.FormatError) as e:
        featdist.loads(long_text)
    assert e.value.code == "FEATDIST_TOO_MANY_LINES"
    assert len(featdist.loads(long_text, maxframes=1500)) == 1500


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
    assert str(e.value) == f"{bad}: error: readdata(): illegal file format"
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
        assert statuses[i, j] == featdist.Status.OK and status == "ok"
        assert values[i, j] == float(value) and math.copysign(1, values[i, j]) == math.copysign(1, float(value))
    near = subprocess.run([MATRIX, "--nearest", "--precision", "full"] +
                          [a for p in templates for a in ("-r", p)] +
                          [a for p in files for a in ("-t", p)],
                          capture_output=True, text=True).stdout.splitlines()[1:]
    for exhaustive in (False, True):
        n = featdist.nearest(refs, tests, exhaustive=exhaustive)
        for k, line in enumerate(near):
            t, r, value, status = line.split("\t")
            assert templates[n.index[k]] == r and n.D[k] == float(value) and status == "ok"
            assert n.status[k] == featdist.Status.OK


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
            # featdist's message, and where a NaN made it so.
            assert f"w[{e.value.i}][{e.value.j}]({e.value.value:f}) exceeds MAX_G\n" == run.stderr
            assert str(e.value).startswith(run.stderr.strip())
            assert ("NaN" in str(e.value)) == bool(np.isnan(ref).any() or np.isnan(test).any())
            values, statuses = featdist.matrix([ref], [test])
            assert statuses[0, 0] == featdist.Status.BOUND and np.isnan(values[0, 0])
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
    assert a.path[0].tolist() == [0, 0] and lines[0] == "1 1"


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


@pytest.mark.parametrize("what,call,error,words", [
    ("no frames", lambda: featdist.align(np.zeros((0, 3)), np.zeros((2, 3))), ValueError, "no frames"),
    ("3-D array", lambda: featdist.align(np.zeros((2, 2, 2)), np.zeros((2, 2))), ValueError, "2-D"),
    ("strings", lambda: featdist.align(np.array(["a", "b"]), np.zeros(2)), TypeError, "numbers"),
    ("complex", lambda: featdist.align(np.array([1 + 2j]), np.zeros(1)), TypeError, "complex"),
    ("ragged", lambda: featdist.align([[1, 2], [3]], np.zeros(2)), (TypeError, ValueError), ""),
    ("dimensions differ", lambda: featdist.align(np.zeros((2, 3)), np.zeros((2, 2))),
     featdist.MismatchError, "FEATDIST_TEST_DIMENSION"),
    ("dimensions differ, -nodp", lambda: featdist.linear(np.zeros((2, 3)), np.zeros((2, 2))),
     featdist.MismatchError, "FEATDIST_TEST_DIMENSION"),
    # Every narrowing to the C interface's int is checked before any copy is made.
    ("2**32 + 3 values a frame", lambda: featdist.align(np.broadcast_to(0.0, (1, 2**32 + 3)), [[0.0]]),
     ValueError, "dimension"),
    ("2**31 + 5 values a frame", lambda: featdist.matrix([np.broadcast_to(0.0, (1, 2**31 + 5))]),
     ValueError, "dimension"),
    ("2**28 + 1 frames", lambda: featdist.align(np.broadcast_to(0.0, (2**28 + 1, 1)), [0.0]),
     ValueError, "frames"),
    ("threads 0", lambda: featdist.matrix([[0.0]], threads=0), ValueError, "threads"),
    ("threads 2**32", lambda: featdist.matrix([[0.0]], threads=2**32), ValueError, "threads"),
    ("threads 1025", lambda: featdist.matrix([[0.0]], threads=1025), ValueError, "1 to 1024"),
    ("threads True", lambda: featdist.matrix([[0.0]], threads=True), TypeError, "threads"),
    ("no references", lambda: featdist.nearest([], [[0.0]]), ValueError, "no references"),
    ("one array for a list", lambda: featdist.matrix(np.zeros((3, 3))), TypeError, "sequence of"),
    ("a NUL in a path", lambda: featdist.load("x.txt\0junk"), ValueError, "null"),
    ("frame limit 0", lambda: featdist.loads("1 pnt 0 ms A:\n", maxframes=0), ValueError, "maxframes"),
    ("frame limit 2**31", lambda: featdist.loads("1 pnt 0 ms A:\n", maxframes=2**31), ValueError,
     "maxframes"),
    ("a bad progress", lambda: featdist.matrix([[0.0]], progress="yes"), TypeError, "progress"),
    # As numpy has it: a number out of range is a ValueError, however large; anything else where
    # a number is asked, a TypeError.
    ("k 2**70", lambda: featdist.spot([0.0], [0.0, 1.0], k=2**70), ValueError, "k"),
    ("k 1.5", lambda: featdist.spot([0.0], [0.0, 1.0], k=1.5), TypeError, "k"),
    ("k '5'", lambda: featdist.spot([0.0], [0.0, 1.0], k="5"), TypeError, "not str"),
    ("max_d '1'", lambda: featdist.spot([0.0], [0.0, 1.0], max_d="1"), TypeError, "max_d"),
    ("pause_cost 'x'", lambda: featdist.transcribe_words([[0.0]], [0.0], pause_cost="x"), TypeError,
     "pause_cost"),
    ("min_length 2**70", lambda: featdist.spot([0.0], [0.0, 1.0], min_length=2**70), ValueError,
     "min_length"),
    ("max_ratio -1", lambda: featdist.spot([0.0], [0.0, 1.0], max_ratio=-1), ValueError, "max_ratio"),
    ("pause_cost inf", lambda: featdist.transcribe_words([[0.0]], [0.0], pause_cost=float("inf")),
     ValueError, "pause_cost"),
    ("dim -1", lambda: featdist.Transcriber([[0.0]], dim=-1), ValueError, "dim"),
    ("dim of no template", lambda: featdist.Transcriber([[0.0]], dim=2), ValueError, "dim"),
    # A transcription with no template of the recording's kind is a mismatch, as a search is.
    ("no template to transcribe with", lambda: featdist.transcribe([[[0.0, 1.0]]], [0.0, 1.0]),
     featdist.MismatchError, "FEATDIST_TEST_DIMENSION"),
    ("no template to transcribe into words with",
     lambda: featdist.transcribe_words([[[0.0, 1.0]]], [0.0, 1.0]), featdist.MismatchError,
     "FEATDIST_TEST_DIMENSION"),
])
def test_bad_arguments_are_refused_by_name(what, call, error, words):
    with pytest.raises(error) as e:
        call()
    assert words in str(e.value), what


def test_numbers_at_the_ends_of_their_ranges_are_taken():
    rng = np.random.default_rng(4)
    template, recording = rng.normal(size=(6, 2)), rng.normal(size=(60, 2))
    fields = ["template", "start", "end", "D"]  # bare arrays have no times
    every = featdist.spot(template, recording, k=0)[fields]
    assert len(every) > 1
    # A limit too large for a double is no limit; a ratio may be infinite, as the library takes
    # it: no segment is that long.
    assert np.array_equal(featdist.spot(template, recording, max_d=10**400)[fields], every)
    assert len(featdist.spot(template, recording, max_d=-10**400)) == 0
    assert len(featdist.spot(template, recording, min_ratio=float("inf"))) == 0
    assert np.array_equal(featdist.spot(template, recording, k=np.int64(0), max_d=np.float32(1e30))[fields],
                          every)
    # A ratio of 0 is the default, as the library takes it.
    assert np.array_equal(featdist.spot(template, recording, k=0, min_ratio=0, max_ratio=0.0)[fields], every)


def test_the_public_names_are_those_of_all():
    public = [n for n in dir(featdist) if not n.startswith("_")]
    assert public == sorted(featdist.__all__)
    for name in featdist.__all__:
        assert hasattr(featdist, name), name
    assert not {"os", "sys", "np", "enum", "typing", "threading", "time"} & set(public)


# The interpreter ends while a daemon thread is inside a call: the call is stopped and its
# threads joined before the interpreter goes, and nothing is said.
EXIT_WHILE_AT_WORK = """
import sys, threading, numpy as np, featdist
rng = np.random.default_rng(1)
at_work = threading.Event()
def call():
    if sys.argv[1] == "matrix":
        refs = [rng.normal(size=(300, 12)) for _ in range(40)]
        featdist.matrix(refs, refs, threads=2, progress=lambda done, total: at_work.set())
    else:
        featdist.spot(rng.normal(size=(60, 12)), rng.normal(size=(300000, 12)), k=0,
                      progress=lambda done, total: at_work.set())
threading.Thread(target=call, daemon=True).start()
at_work.wait()
"""


@pytest.mark.parametrize("call", ["matrix", "spot"])
def test_the_interpreter_exits_cleanly_with_a_call_at_work(call):
    for _ in range(4):
        run = subprocess.run([sys.executable, "-c", EXIT_WHILE_AT_WORK, call], capture_output=True,
                             text=True, timeout=120)
        assert (run.returncode, run.stderr) == (0, "")


def test_a_nul_in_a_path_is_refused_even_where_the_prefix_exists():
    templates, _ = examples()
    with pytest.raises(ValueError, match="null"):
        featdist.load(templates[0] + "\0junk")


def test_threads_by_default_are_the_cpus_this_process_may_run_on():
    assert featdist._core.default_threads() == len(os.sched_getaffinity(0))
    script = ("import os, featdist\n"
              "os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})\n"
              "print(featdist._core.default_threads())\n")
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
    assert out.stdout.split() == ["1"]


def test_results_cannot_be_misread():
    a = featdist.loads("1 pnt 0 ms A: 1 2\n")
    b = featdist.loads("1 pnt 0 ms B: 1 2\n")
    with pytest.raises(featdist.MismatchError) as e:
        featdist.align(a, b)
    assert e.value.code == featdist.Status.TEST_TYPE
    values, statuses = featdist.matrix([a], [b, a, [[np.nan], [0.0]], [3.0, 4.0]])
    assert statuses.dtype == np.uint8 and values.dtype == np.float64
    assert list(featdist.STATUS_NAMES[statuses[0]]) == ["TEST_TYPE", "OK", "TEST_DIMENSION", "TEST_DIMENSION"]
    assert np.isnan(values[0, [0, 2, 3]]).all() and values[0, 1] == 0.0
    # A failed pair never wins a minimum.
    v, s = featdist.matrix([[0.0, 0.0], [5.0, 2e4]], [[0.0], [1.0]])
    assert s[1, 1] == featdist.Status.BOUND and np.nanargmin(v[:, 1]) == 0
    # The codes and names are the C interface's.
    assert featdist.Status.OK == 0 and featdist.Status.BOUND == 32 and featdist.Status.TEST_TYPE == 22
    assert featdist.STATUS_NAMES[32] == "BOUND" and featdist.STATUS_NAMES[255] == ""
    mixed = featdist.loads("1 pnt 0 ms A: 1 2\n2 pnt 10 ms A: 1\n")
    assert mixed.values is None and mixed.deviation == "dimension"
    assert featdist.matrix([mixed], [a])[1][0, 0] == featdist.Status.REF_DIMENSION
    assert featdist.matrix([a], [mixed])[1][0, 0] == featdist.Status.TEST_DIMENSION
    n = featdist.nearest([mixed, a], [a, b])
    assert list(n.index) == [1, -1] and n.D[0] == 0.0 and np.isnan(n.D[1])
    assert list(n.status) == [featdist.Status.OK, featdist.Status.REF_DIMENSION]
    # Bare values have no type: only their dimension is checked, and the file's own frames.
    assert featdist.align(a, [[1.0, 2.0]]) == 0.0
    with pytest.raises(featdist.MismatchError):
        featdist.align(mixed, [[1.0, 2.0]])


def test_spot_and_transcribe_are_featdist_spots(tmp_path):
    templates, files = examples()
    # A recording of three takes one after another, with times of its own.
    frames = [row for p in (files[0], files[5], files[2]) for row in featdist.load(p).values]
    rec = tmp_path / "rec.txt"
    write_features(str(rec), np.array(frames))
    recording = featdist.load(str(rec))
    refs = [featdist.load(p) for p in templates]
    args = [MATCH_SPOT, "--precision", "full"] + [a for p in templates for a in ("-r", p)] + ["-t", str(rec)]
    # The same recording fed to a transcriber in two pieces.
    streamed = featdist.Transcriber(refs)
    text = open(rec).readlines()
    chunks = [featdist.loads("".join(text[:31])), featdist.loads("".join(text[31:]))]
    for extra, got in (
            (["-k", "2"], [featdist.spot(r, recording, k=2) for r in refs]),
            (["--transcribe=threshold"], [featdist.transcribe(refs, recording)]),
            (["--transcribe"], [featdist.transcribe_words(refs, recording)]),
            (["--transcribe", "--pause-cost", "6", "--word-cost", "-1"],
             [featdist.transcribe_words(refs, recording, pause_cost=6, word_cost=-1)]),
            (["--transcribe"], [np.array(list(streamed.words(chunks)))])):
        out = subprocess.run(args + extra, capture_output=True, text=True, check=True).stdout
        lines = out.splitlines()[1:]
        matches = np.concatenate(got)
        assert len(lines) == len(matches) > 0
        for line, m in zip(lines, matches):
            _, template, start, end, start_ms, end_ms, D = line.split("\t")
            if extra[0].startswith("--transcribe"):
                assert template == templates[m["template"]]
            assert (int(start), int(end)) == (m["start"] + 1, m["end"] + 1)
            assert (float(start_ms), float(end_ms)) == (m["start_ms"], m["end_ms"])
            assert float(D) == m["D"]
    # Each D is featdist's for the template against the segment alone.
    for r, m in zip(refs, featdist.spot(refs[2], recording, k=0, max_d=7.0)[:1]):
        assert m["D"] == featdist.align(refs[2], recording.values[m["start"]:m["end"] + 1])
    # Bare arrays have no times; the arguments are checked.
    bare = featdist.spot(refs[0].values, recording.values, k=1)
    assert np.isnan(bare["start_ms"]).all() and bare["D"][0] == featdist.spot(refs[0], recording)["D"][0]
    for call, error in ((lambda: featdist.spot(refs[0], recording, k=-1), ValueError),
                        (lambda: featdist.spot(refs[0], recording, max_d=float("nan")), ValueError),
                        (lambda: featdist.spot(refs[0], recording, min_length=0), ValueError),
                        (lambda: featdist.spot(refs[0], recording, max_ratio=-1.0), ValueError),
                        (lambda: featdist.spot(refs[0], [[1.0, 2.0]]), featdist.MismatchError),
                        (lambda: featdist.transcribe([], recording), ValueError),
                        (lambda: featdist.transcribe_words([], recording), ValueError),
                        (lambda: featdist.transcribe_words(refs, recording, pause_cost=-1), ValueError),
                        (lambda: featdist.transcribe_words(refs, recording, word_cost=float("nan")), ValueError),
                        (lambda: featdist.Transcriber(refs).feed([[1.0, 2.0]]), ValueError)):
        with pytest.raises(error):
            call()


def test_nan_only_input_is_fine():
    assert math.isnan(featdist.align([np.nan], [np.nan]))
    with pytest.raises(featdist.BoundError) as e:
        featdist.align([np.nan, np.nan], [np.nan])
    assert "NaN" in str(e.value) and "frame 0" in str(e.value)
