"""A Transcriber to trust: shared by threads, fed in many small pieces, stopped by Ctrl-C, and
giving what transcribe_words gives the whole recording, its limits and its errors included."""
import os
import subprocess
import sys
import threading

import numpy as np
import pytest

import featdist

# Two templates and a recording that says them between stretches of silence.
WORDS = [np.array([[0.0], [4.0], [8.0]]), np.array([[8.0], [2.0]])]


def recording(repeats: int) -> np.ndarray:
    piece = [[0.5]] * 3 + [[0.0], [4.0], [8.0]] + [[0.5]] * 2 + [[8.0], [2.0]]
    return np.array(piece * repeats)


def features(values: np.ndarray, type_: str = "A", first_ms: float = 0.0) -> featdist.Features:
    lines = "".join(f"{i + 1} pnt {first_ms + 10 * i} ms {type_}: {v[0]!r}\n" for i, v in enumerate(values))
    return featdist.loads(lines, maxframes=len(values))


def same(a: np.ndarray, b: np.ndarray) -> bool:
    return len(a) == len(b) and all(np.array_equal(a[n], b[n], equal_nan=True) for n in a.dtype.names)


def test_threads_feeding_one_transcriber_take_turns():
    # Every piece is the same, so the recording is the same in whatever order the feeds go.
    piece = recording(3)
    t = featdist.Transcriber(WORDS)
    got = []
    lock = threading.Lock()

    def feed():
        for _ in range(40):
            words = t.feed(piece)
            with lock:
                got.append(words)

    threads = [threading.Thread(target=feed) for _ in range(4)]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    got.append(t.finish())
    streamed = np.concatenate(got)
    streamed.sort(order="start")
    whole = featdist.transcribe_words(WORDS, np.concatenate([piece] * 160))
    assert len(streamed) == len(whole) > 0
    for name in ("template", "start", "end", "D"):
        assert (streamed[name] == whole[name]).all()


def test_many_small_features_keep_their_times_and_little_else():
    values = recording(400)
    whole = featdist.transcribe_words(WORDS, features(values))
    t = featdist.Transcriber(WORDS)
    got = []
    kept = 0
    for at in range(0, len(values), 10):
        got.append(t.feed(features(values[at:at + 10], first_ms=10.0 * at)))
        kept = max(kept, t._kept)
    got.append(t.finish())
    streamed = np.concatenate(got)
    assert same(streamed, whole)
    # Only the time stamps of frames not yet decided stay, however many were fed.
    assert kept < 100


def test_frames_of_another_type_are_refused_as_by_transcribe_words():
    templates = [features(w) for w in WORDS]
    other = features(recording(1), type_="B")
    with pytest.raises(featdist.MismatchError):
        featdist.transcribe_words(templates, other)
    t = featdist.Transcriber(templates)
    with pytest.raises(featdist.MismatchError):
        t.feed(other)
    t.feed(features(recording(1)))
    with pytest.raises(featdist.MismatchError):
        t.feed(other)
    # The refused frames were not taken: the words are those of the frames taken.
    words = np.concatenate([t.feed(features(recording(1), first_ms=120.0)), t.finish()])
    assert len(words) > 0


@pytest.mark.parametrize("kwargs", [
    {"pause_cost": 1e17}, {"pause_cost": 10000.5}, {"word_cost": -1e308}, {"word_cost": float("inf")},
    {"longest_wait": -1}, {"longest_wait": 2**40},
])
def test_costs_and_waits_out_of_range_are_refused(kwargs):
    with pytest.raises(ValueError):
        featdist.transcribe_words(WORDS, recording(1), **kwargs)
    with pytest.raises(ValueError):
        featdist.Transcriber(WORDS, **kwargs)


def test_a_word_at_the_bound_names_the_cell_where_featdist_stops():
    far = np.array([[0.0], [6000.0]])
    template = np.array([[0.0], [1.0]])
    with pytest.raises(featdist.BoundError) as whole:
        featdist.transcribe_words([template], far, pause_cost=10000, word_cost=-10000)
    t = featdist.Transcriber([template], pause_cost=10000, word_cost=-10000)
    t.feed(far)
    with pytest.raises(featdist.BoundError) as streamed:
        t.finish()
    start, end = (int(x) for x in whole.value.nan.split("frames ")[1].split(" to "))
    with pytest.raises(featdist.BoundError) as direct:
        featdist.align(template, far[start:end + 1])
    for e in (whole.value, streamed.value):
        assert (e.i, e.j, e.value) == (direct.value.i, direct.value.j, direct.value.value)


def test_the_longest_wait_acts_alike_on_a_stream():
    # Silence near the first frame of a template keeps a word open until the wait decides.
    quiet = np.full((5000, 1), 0.5)
    values = np.concatenate([quiet, recording(2)])
    for wait in (None, 0, 700):
        whole = featdist.transcribe_words(WORDS, values, longest_wait=wait)
        t = featdist.Transcriber(WORDS, longest_wait=wait)
        streamed = np.concatenate([t.feed(values[at:at + 333]) for at in range(0, len(values), 333)] + [t.finish()])
        assert same(streamed, whole)


CTRL_C = r"""
import os, signal, threading, time, numpy as np, featdist
t = featdist.Transcriber([np.array([[0.0], [4.0], [8.0]])] * 8)
frames = np.tile(np.array([[0.5], [4.0], [8.0], [2.0]]), (1_500_000, 1))
sent = []
def interrupt():
    time.sleep(0.5)
    sent.append(time.monotonic())
    os.kill(os.getpid(), signal.SIGINT)
threading.Thread(target=interrupt).start()
try:
    t.feed(frames)
    print("not interrupted")
except KeyboardInterrupt:
    print(f"{time.monotonic() - sent[0]:.3f}")
"""


def test_ctrl_c_stops_a_long_feed_at_once():
    out = subprocess.run([sys.executable, "-c", CTRL_C], capture_output=True, text=True, timeout=120,
                         env=dict(os.environ))
    assert out.returncode == 0, out.stderr
    # Within 0.1 s as a rule; a loaded machine gets some slack.
    assert float(out.stdout) < 0.3, out.stdout
