"""featdist in the ways Python parallelises: exceptions that travel through process pools, Dask
blocks that survive a worker killed mid-run, and Ctrl-C that stops a long call within half a
second, its threads gone."""
import concurrent.futures
import multiprocessing
import os
import pickle
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import featdist

EXAMPLES = os.environ.get("FEATDIST_EXAMPLES",
                          os.path.join(os.path.dirname(__file__), "..", "..", "examples"))


def test_every_exception_pickles_with_its_type_attributes_and_text():
    errors = [
        featdist.FormatError("error: readdata(): illegal file format", 3, "x.txt", "FEATDIST_FORMAT"),
        featdist.BoundError(1, 0, 10000.0, "the test holds NaN (frame 2, value 0)"),
        featdist.BoundError(4, 7, 16000.0),
        featdist.MismatchError(22, "FEATDIST_TEST_TYPE", "a test frame has another vector type"),
    ]
    for e in errors:
        back = pickle.loads(pickle.dumps(e))
        assert type(back) is type(e) and str(back) == str(e) and back.args == e.args
        assert all(getattr(back, f) == getattr(e, f) for f in e._fields)
        assert isinstance(back, featdist.Error)


def corpus(tmp_path):
    paths = sorted(os.path.join(EXAMPLES, f) for f in os.listdir(EXAMPLES) if f.endswith(".txt"))
    bad = tmp_path / "bad.txt"
    bad.write_text("1 pnt 0 ms A: 1 2\nnot a frame\n")
    return paths[:2] + [str(bad)] + paths[2:]


def test_a_process_pool_brings_the_format_error_home(tmp_path):
    paths = corpus(tmp_path)
    with multiprocessing.Pool(2) as pool:
        with pytest.raises(featdist.FormatError) as e:
            pool.map_async(featdist.load, paths).get(timeout=60)
    assert e.value.path == paths[2] and e.value.line == 1 and e.value.code == "FEATDIST_FORMAT"
    with concurrent.futures.ProcessPoolExecutor(2) as pool:
        futures = [pool.submit(featdist.load, p) for p in paths]
        with pytest.raises(featdist.FormatError):
            futures[2].result(timeout=60)
        # The loaded files come back whole, each the file itself.
        for k in (0, 1, 3):
            got, want = futures[k].result(timeout=60), featdist.load(paths[k])
            assert np.array_equal(got.values, want.values) and np.array_equal(got.times, want.times)
            assert (got.type, got.path, got.deviation) == (want.type, want.path, want.deviation)


def test_features_of_every_shape_pickle_to_the_same_file():
    texts = ["1 pnt 0 ms A: 1 2\n2 pnt 10 ms B: 3 4\n",   # frames of another type
             "1 pnt 0 ms A: 1 2\n2 pnt 10.5 ms A: nan\n",  # of another dimension
             "1 pnt 0 ms A:\n",                            # no values
             "1 pnt 0 ms A: -0 inf -inf 1e-300\n"]
    for text in texts:
        f = featdist.loads(text, path="p")
        back = pickle.loads(pickle.dumps(f))
        assert back.deviation == f.deviation and back.type == f.type and back.path == "p"
        assert np.array_equal(back.times, f.times)
        assert (back.values is None) == (f.values is None)
        if f.values is not None:
            assert back.values.tobytes() == f.values.tobytes()
        assert np.array_equal(featdist.matrix([back], [f])[1], featdist.matrix([f], [f])[1])


def dask_inputs():
    """Arrays and loaded files mixed, some pairs reaching the bound, a few of another type."""
    rng = np.random.default_rng(11)
    refs = [rng.normal(size=(rng.integers(40, 160), 6)) for _ in range(12)]
    tests = [rng.normal(size=(rng.integers(40, 160), 6)) for _ in range(16)]
    tests[4] = tests[4] * 4000
    for k in (1, 5):
        text = "".join(f"{i} pnt {10 * i} ms {'AB'[k % 2 == 0]}: " + " ".join(map(repr, row)) + "\n"
                       for i, row in enumerate(refs[k]))
        refs[k] = featdist.loads(text)
    return refs, tests


def test_dask_survives_losing_the_worker_holding_the_most_data():
    distributed = pytest.importorskip("dask.distributed",
                                      reason="needs dask's distributed: apt-get install python3-distributed")
    import dask
    import featdist.dask
    refs, tests = dask_inputs()
    want = featdist.matrix(refs, tests)
    want_nearest = featdist.nearest(refs, tests)
    # The scheduler may still name the dead worker for a result now and then, and Dask tries
    # to reach it for its connect timeout (30 s by default) before it computes the result
    # again: a short one keeps the test short.
    with dask.config.set({"distributed.comm.timeouts.connect": "2s"}), \
            distributed.LocalCluster(n_workers=2, processes=True, threads_per_worker=1,
                                     host="127.0.0.1", dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:

        def killer(log):
            """A progress callback that kills, before any result is gathered, the worker that
            holds the most data once some worker holds any."""
            def progress(done, total):
                if log:
                    return
                pids = client.run(os.getpid)
                deadline = time.monotonic() + 60
                while True:
                    held, sizes = client.has_what(), client.nbytes(summary=False)
                    load = {w: sum(sizes.get(k, 0) for k in keys) for w, keys in held.items()}
                    if any(load.values()) or time.monotonic() > deadline:
                        break
                    time.sleep(0.01)
                worker = max(load, key=load.get)
                os.kill(pids[worker], signal.SIGKILL)
                log.append((done, load[worker]))
            return progress

        killed = []
        got = featdist.dask.matrix(client, refs, tests, block=(3, 4), progress=killer(killed))
        assert killed and killed[0][0] == 0 and killed[0][1] > 0
        assert np.array_equal(got[1], want[1]) and got[0].tobytes() == want[0].tobytes()

        client.wait_for_workers(2, timeout=60)
        killed = []
        near = featdist.dask.nearest(client, refs, tests, block=3, progress=killer(killed))
        assert killed and killed[0][0] == 0
        for got_part, want_part in zip(near, want_nearest):
            assert got_part.tobytes() == want_part.tobytes()

        # Recordings transcribed into words, a block of them a task.
        recordings = [np.concatenate([tests[k][:50], refs[k][:40], tests[k + 1][:50]]) for k in range(0, 8, 2)]
        words = featdist.dask.transcribe_words(client, refs, recordings, block=3)
        assert sum(len(w) for w in words) > 0
        for got_words, recording in zip(words, recordings):
            assert got_words.tobytes() == featdist.transcribe_words(refs, recording).tobytes()


# The child runs a long matrix, a long nearest search, a long alignment and a long spotting
# search in turn. Before
# each it says "running NAME" once the call's own threads are under way, and after it
# "interrupted TIME" (CLOCK_MONOTONIC, which the parent shares) or "finished"; at the end the
# number of its threads before and after, and whether the calls still give what they gave.
CHILD = r"""
import os, sys, threading, time
import numpy as np
import featdist

rng = np.random.default_rng(1)
refs = [rng.normal(size=(700, 13)) for _ in range(60)]
tests = [rng.normal(size=(700, 13)) for _ in range(60)]
longest = rng.normal(size=(60000, 1)) * 0.01  # far from the bound however long
hour = rng.normal(size=(360000, 2))
tasks = lambda: len(os.listdir("/proc/self/task"))
before = tasks()

def announce(name):
    said = []
    def progress(done, total):
        if not said:
            said.append(1)
            print("running", name, flush=True)
    return progress

def watch(name, base):
    # An alignment takes a thread of its own once it runs long: say so when it appears.
    while tasks() <= base:
        time.sleep(0.001)
    print("running", name, flush=True)

calls = [("matrix", lambda: featdist.matrix(refs, tests, threads=2, progress=announce("matrix"))),
         ("nearest", lambda: featdist.nearest(refs, tests, threads=2, exhaustive=True,
                                              progress=announce("nearest"))),
         ("align", lambda: featdist.align(longest, longest)),
         ("spot", lambda: featdist.spot(hour[:80], hour, exhaustive=True))]
for name, call in calls:
    if name in ("align", "spot"):
        base = tasks() + 1
        threading.Thread(target=watch, args=(name, base), daemon=True).start()
    try:
        call()
        print("finished", name, flush=True)
    except KeyboardInterrupt:
        print("interrupted", time.monotonic(), flush=True)
time.sleep(0.1)
print("threads", before, tasks(), flush=True)
small = featdist.matrix(refs[:3], tests[:3], threads=2)[0]
print("again", all(featdist.align(refs[i], tests[j]) == small[i, j]
                   for i in range(3) for j in range(3)), flush=True)
"""


def test_ctrl_c_stops_every_long_call_within_half_a_second():
    child = subprocess.Popen([sys.executable, "-c", CHILD], stdout=subprocess.PIPE, text=True,
                             env=dict(os.environ, OPENBLAS_NUM_THREADS="1"))
    # A child that never answers is killed, and the test fails on the lines it lacks.
    watchdog = threading.Timer(300, child.kill)
    watchdog.start()
    try:
        for name in ("matrix", "nearest", "align", "spot"):
            assert child.stdout.readline().split() == ["running", name]
            sent = time.monotonic()
            child.send_signal(signal.SIGINT)
            answer = child.stdout.readline().split()
            assert answer[0] == "interrupted", f"{name}: {answer}"
            assert float(answer[1]) - sent < 0.5, f"{name} took {float(answer[1]) - sent:.3f} s"
        threads = child.stdout.readline().split()
        assert threads[0] == "threads" and threads[1] == threads[2]
        assert child.stdout.readline().split() == ["again", "True"]
        assert child.wait(timeout=60) == 0
    finally:
        watchdog.cancel()
        child.kill()
        child.wait()
