"""featdist for Python: how far apart two sequences of feature vectors are.

The normalised distance D of a dynamic-programming time alignment, or a frame-by-frame
comparison, exactly as the featdist command computes them, digit for digit, over numpy arrays
or loaded feature files; whole matrices of pairs and each test's nearest reference on every
core, with the GIL released and Ctrl-C answered within a fraction of a second.

Sequences are ``Features`` from :func:`load` or :func:`loads`, or any array-like of real
numbers, one row per frame (a 1-D array is one value per frame). Failures raise: a file that
is not there :class:`FileNotFoundError`, a malformed one :class:`FormatError`, sequences that
cannot be compared :class:`MismatchError`, an alignment that reaches the bound
:class:`BoundError`, and bad arguments :class:`ValueError` or :class:`TypeError`. Every
exception of the package pickles, so it reaches the caller through a process pool or Dask.

:func:`matrix` and :func:`nearest` never raise for a pair: a pair without a value has NaN, and
its status says why, as a one-byte code of the C interface (:class:`Status`, and
:data:`STATUS_NAMES` to name an array of them).
"""
from __future__ import annotations

import enum
import os
import sys
import threading
import time
from typing import Any, Callable, NamedTuple, Optional, Sequence, Union

import numpy as np

from . import _core

__all__ = [
    "Alignment", "BoundError", "Error", "Features", "FormatError", "Linear", "MATCH",
    "MismatchError", "Nearest", "LONGEST_WAIT", "MAX_G", "STATUS_NAMES", "Status", "TRANSCRIBE_MAX_D",
    "Transcriber", "align", "features", "linear", "load", "loads", "matrix", "nearest", "spot", "transcribe",
    "transcribe_words",
]



def __dir__():
    # The public names alone, as __all__ gives them: not the modules this one imports.
    return sorted(__all__ + ["__version__"])


#: The bound that every accumulated distance must stay below.
MAX_G = _core.MAX_G

#: The frames a transcription into words leaves undecided at most by default: where the
#: hypotheses still differ after so many, the best cover so far is taken as decided.
LONGEST_WAIT = _core.LONGEST_WAIT

#: The status codes of the C interface, by their names there without ``FEATDIST_``:
#: ``Status.OK`` is 0, ``Status.BOUND`` 32, ``Status.TEST_TYPE`` 22, and so on.
Status = enum.IntEnum("Status", [(name[len("FEATDIST_"):], code)
                                 for code, name, _ in _core.status_codes()])
Status.__doc__ = ("The status codes of the C interface (featdist.h), by their names there "
                  "without FEATDIST_.")

#: The name of every code (``""`` for a number that is none), indexed by code:
#: ``STATUS_NAMES[statuses]`` names a whole status array.
STATUS_NAMES = np.array([""] * 256, dtype=object)
for _s in Status:
    STATUS_NAMES[_s.value] = _s.name
STATUS_NAMES = STATUS_NAMES.astype(str)
STATUS_NAMES.setflags(write=False)


class Error(Exception):
    """Every error of featdist's own. Each pickles with its type, attributes and text."""

    _fields: tuple = ()

    def __reduce__(self):
        return type(self), tuple(getattr(self, f) for f in self._fields)


class FormatError(Error, ValueError):
    """A feature file that featdist refuses.

    Attributes: ``message`` (featdist's own message, as it prints it), ``line`` (the data lines
    accepted before the failing one), ``path`` and ``code`` (the C interface's status name,
    such as ``"FEATDIST_FORMAT"``).
    """

    _fields = ("message", "line", "path", "code")

    def __init__(self, message: str, line: int, path: str, code: str):
        super().__init__(f"{path}: {message}" if path else message)
        self.message, self.line, self.path, self.code = message, line, path, code


class BoundError(Error, ArithmeticError):
    """An accumulated distance reached :data:`MAX_G`, or is NaN: featdist's
    ``w[i][j](value) exceeds MAX_G``, and where a NaN in the values made it so.

    Attributes: ``i`` and ``j`` (0-based reference and test index of the cell), ``value`` (the
    value featdist shows for it) and ``nan`` (``""``, or which sequence holds a NaN, and at
    which frame and value; for a word of a transcription, which word, where i and j count
    within its template and its segment).
    """

    _fields = ("i", "j", "value", "nan")

    def __init__(self, i: int, j: int, value: float, nan: str = ""):
        text = f"w[{i}][{j}]({value:f}) exceeds MAX_G"
        super().__init__(f"{text}: {nan}" if nan else text)
        self.i, self.j, self.value, self.nan = i, j, value, nan


class MismatchError(Error, ValueError):
    """Two sequences that featdist would not compare: frames of another type or number of
    values. Attributes: ``code`` (a :class:`Status`, such as ``Status.TEST_TYPE``), ``name``
    and ``message``."""

    _fields = ("code", "name", "message")

    def __init__(self, code: int, name: str, message: str):
        super().__init__(f"{message} ({name})")
        self.code, self.name, self.message = Status(code), name, message


_core.set_errors(FormatError, BoundError, MismatchError)


class Features:
    """A loaded feature file, held by the library.

    Attributes: ``values`` (a read-only ``(frames, dim)`` float64 view of the library's own
    memory; ``None`` when the frames differ in dimension), ``times`` (milliseconds, one per
    frame), ``type`` (the first frame's vector type), ``path`` (as given, or ``None``) and
    ``deviation`` (``""`` when every frame has the first frame's type and dimension, else
    ``"type"`` or ``"dimension"``, how the first frame that differs departs). Features pickle.
    """

    __slots__ = ("_seq", "path", "values", "times", "type", "deviation")

    def __init__(self, seq: Any, path: Optional[str]):
        self._seq, self.path = seq, path
        self.values = seq.values()
        self.times = seq.times()
        self.type = seq.type()
        self.deviation = seq.deviation()

    def __len__(self) -> int:
        return len(self.times)

    def __repr__(self) -> str:
        dim = None if self.values is None else self.values.shape[1]
        return f"Features(path={self.path!r}, frames={len(self)}, dim={dim}, type={self.type!r})"

    def __reduce__(self):
        return _features_from_state, (self.path,) + tuple(self._seq.state())


def _features_from_state(path, times, types, counts, values) -> Features:
    return Features(_core.from_state(times, types, counts, values), path)


def _is_audio(path: str) -> bool:
    try:
        with open(path, "rb") as f:
            head = f.read(12)
    except OSError:
        return False
    return (head[:4] in (b"RIFF", b"RIFX") and head[8:12] == b"WAVE") or head[:4] in (b"fLaC", b"OggS", b".snd") \
        or (head[:4] == b"FORM" and head[8:12] in (b"AIFF", b"AIFC"))


def load(path: "str | os.PathLike[str]", *, maxframes: Optional[int] = None, trim: bool = False,
         level: bool = True) -> Features:
    """Loads a feature file, or the features of an audio file.

    Parameters
    ----------
    path : str or path-like
        The file, read as featdist reads it; or an audio file (WAV, FLAC, Ogg..., told apart by
        its content: mono, 16 bits or more or floats, 16 to 192 kHz), made into frames as
        featdist-features makes them: 12 mel-cepstral coefficients and the level, every 10 ms.
    maxframes : int, optional
        The most data lines the file may hold: 1000 (featdist's own limit) by default, up to
        2**28 for long recordings; for audio, 2**28 by default.
    trim : bool
        Audio: the frames from the first to the last within 35 dB of the loudest, for a word.
    level : bool
        Audio: with the frame's level, the 13th value.

    Returns
    -------
    Features

    Raises
    ------
    FileNotFoundError, OSError
        The file cannot be opened.
    FormatError
        featdist refuses the file; ``message`` is its own message.
    ValueError
        The path holds a NUL byte, or maxframes is out of range.
    """
    p = os.fspath(path)
    if isinstance(p, bytes):
        p = os.fsdecode(p)
    if _is_audio(p):
        return Features(_core.load_audio(p, maxframes, bool(level), bool(trim)), p)
    return Features(_core.load(p, maxframes), p)


def features(samples, rate: int, *, level: bool = True) -> Features:
    """The features of speech from its samples, as featdist-features makes them.

    Parameters
    ----------
    samples : 1-D array
        Mono samples: 16-bit integers, or floats with full scale 1.
    rate : int
        Samples a second, 16000 to 192000.
    level : bool
        With the frame's level, the 13th value.

    Returns
    -------
    Features
        One frame every 10 ms, whose window the samples hold whole; times from the first
        sample.
    """
    values, times = _core.FrontEnd(rate, bool(level)).feed(samples)
    if len(times) == 0:
        raise ValueError("samples: fewer than one frame's window (25 ms)")
    return Features(_core.from_state(times, b"A" * len(times), np.full(len(times), values.shape[1], np.int32),
                                     values.reshape(-1)), None)


def loads(data: "bytes | str", path: Optional[str] = None, *,
          maxframes: Optional[int] = None) -> Features:
    """Loads a feature file from its contents.

    Parameters
    ----------
    data : bytes or str
        The file's bytes (a str is encoded as UTF-8).
    path : str, optional
        A name for messages and for ``Features.path``.
    maxframes : int, optional
        As for :func:`load`.

    Returns
    -------
    Features

    Raises
    ------
    FormatError
        featdist refuses the contents.
    """
    if isinstance(data, str):
        data = data.encode("utf-8")
    if not isinstance(data, (bytes, bytearray, memoryview)):
        raise TypeError(f"loads() takes bytes or str, not {type(data).__name__}")
    return Features(_core.loads(bytes(data), path or "", maxframes), path)


def _item(x: Any) -> Any:
    """What the compiled module takes for a sequence: a loaded file's own, or the array-like."""
    return x._seq if isinstance(x, Features) else x


def _items(seqs: Any, what: str) -> list:
    if isinstance(seqs, (Features, np.ndarray)):
        raise TypeError(f"{what}: a sequence of sequences is needed, such as a list")
    return [_item(s) for s in seqs]


class _ProgressLine:
    """A progress line on standard error, rewritten in place, for when tqdm is not installed."""

    def __init__(self, what: str):
        self.what, self.width, self.shown = what, 0, 0.0

    def __call__(self, done: int, total: int) -> None:
        now = time.monotonic()
        if now - self.shown < 0.2 and done < total:
            return
        self.shown = now
        line = f"featdist: {done}/{total} {self.what}"
        sys.stderr.write("\r" + line.ljust(self.width))
        sys.stderr.flush()
        self.width = len(line)

    def close(self) -> None:
        if self.width:
            sys.stderr.write("\r" + " " * self.width + "\r")
            sys.stderr.flush()


class _TqdmProgress:
    def __init__(self, tqdm: Any, what: str):
        self.bar, self.done = None, 0
        self.tqdm, self.what = tqdm, what

    def __call__(self, done: int, total: int) -> None:
        if self.bar is None:
            self.bar = self.tqdm(total=total, unit=self.what)
        self.bar.update(done - self.done)
        self.done = done

    def close(self) -> None:
        if self.bar is not None:
            self.bar.close()


def _progress(progress: Union[None, bool, Callable[[int, int], Any]], what: str):
    """A callable(done, total) with close(), or None: progress=True shows a tqdm bar where
    tqdm is installed and a line on standard error where not; a callable is called as is."""
    if progress is None or progress is False:
        return None
    if progress is True:
        try:
            from tqdm import tqdm
        except ImportError:
            return _ProgressLine(what)
        return _TqdmProgress(tqdm, what)
    if not callable(progress):
        raise TypeError("progress: True, False, None or a callable(done, total)")
    return progress


def _run(call: Callable, progress: Any, what: str, *args: Any):
    shown = _progress(progress, what)
    try:
        return call(*args, shown)
    finally:
        close = getattr(shown, "close", None)
        if shown is not progress and close is not None:
            close()


class Alignment(NamedTuple):
    """What :func:`align` returns on request: D; the optimum path as a ``(k, 2)`` int64 array
    of 0-based (reference, test) indices from ``(0, 0)`` to ``(p - 1, q - 1)`` (featdist's path
    lines count from 1: row ``k`` is its line ``path[k] + 1``); the accumulated distances
    ``g`` and the step codes ``pg`` (1 from ``(i - 1, j)``, 2 from ``(i - 1, j - 1)``, 3 from
    ``(i, j - 1)``) as ``(p, q)`` arrays; ``None`` for what was not asked for."""
    D: float
    path: Optional[np.ndarray]
    g: Optional[np.ndarray]
    pg: Optional[np.ndarray]


def align(ref, test, *, path: bool = False, tables: bool = False):
    """Aligns test with ref by dynamic programming, as featdist does.

    Parameters
    ----------
    ref, test : Features or array-like
        The reference (rows of the tables) and the test (columns).
    path : bool
        Also return the optimum path.
    tables : bool
        Also return the tables ``g`` and ``pg``.

    Returns
    -------
    float or Alignment
        D (``g[p - 1][q - 1] / (p + q)``, featdist's ``D(...)``), or with ``path`` or
        ``tables`` an :class:`Alignment`.

    Raises
    ------
    BoundError
        An accumulated distance reached :data:`MAX_G` (its text says where a NaN made it so).
    MismatchError
        The sequences cannot be compared (frames of another type or dimension).
    ValueError, TypeError
        Not sequences of frames.
    KeyboardInterrupt
        A long alignment stops within a fraction of a second of Ctrl-C.
    """
    D, p, g, pg = _core.align(_item(ref), _item(test), bool(path), bool(tables))
    if not path and not tables:
        return D
    return Alignment(D, p, g, pg)


class Linear(NamedTuple):
    """featdist ``-nodp``: the total and the average of the frame distances of the first
    ``n = min(p, q)`` frame pairs."""
    total: float
    average: float
    n: int


def linear(ref, test) -> Linear:
    """Compares reference frame i with test frame i, as ``featdist -nodp`` does.

    Parameters
    ----------
    ref, test : Features or array-like

    Returns
    -------
    Linear

    Raises
    ------
    MismatchError, ValueError, TypeError
        As for :func:`align`.
    """
    return Linear(*_core.linear(_item(ref), _item(test)))


def matrix(refs: Sequence, tests: Optional[Sequence] = None, *, nodp: bool = False,
           threads: Optional[int] = None, progress=None):
    """Compares every reference with every test, as featdist-matrix does.

    Parameters
    ----------
    refs : sequence of Features or array-likes
    tests : sequence of Features or array-likes, optional
        Without it, every reference against every reference.
    nodp : bool
        The ``-nodp`` average instead of D.
    threads : int, optional
        Threads to compute on; by default every CPU this process may run on. The GIL is
        released meanwhile, and Ctrl-C stops them within a fraction of a second.
    progress : bool or callable, optional
        True shows progress (a tqdm bar where tqdm is installed, else a line on standard
        error); a callable is called as ``progress(done, total)`` a few times a second.

    Returns
    -------
    values : ndarray, float64, shape (len(refs), len(tests))
        D (or the average) where the status is ``Status.OK``, NaN everywhere else, as
        scipy's ``cdist`` would mark a missing value: ``np.nanargmin`` and friends skip them.
    statuses : ndarray, uint8, same shape
        Each pair's status code, those of the C interface (:class:`Status`):
        ``OK``; a frame check's ``REF_TYPE``, ``TEST_TYPE``, ``REF_DIMENSION`` or
        ``TEST_DIMENSION``; ``BOUND``; ``NO_MEMORY_G`` or ``NO_MEMORY_PG``.
        ``STATUS_NAMES[statuses]`` names them.
    """
    r = _items(refs, "refs")
    t = r if tests is None else _items(tests, "tests")
    return _run(_core.matrix, progress, "pairs", r, t, bool(nodp), threads)


class Nearest(NamedTuple):
    """What :func:`nearest` returns, one entry per test: the index of its nearest reference
    (-1 when no pair has a value), its D (or average; NaN without one), and the status code of
    the test's line as featdist-matrix ``--nearest`` prints it: ``Status.OK``, or without any
    ok pair the status of the pair with the first reference."""
    index: np.ndarray
    D: np.ndarray
    status: np.ndarray


def nearest(refs: Sequence, tests: Sequence, *, nodp: bool = False,
            threads: Optional[int] = None, exhaustive: bool = False, progress=None) -> Nearest:
    """For each test, the reference with the smallest D, as featdist-matrix ``--nearest``
    chooses it: only ok pairs compete, a number beats NaN, and of equal values the reference
    given first wins. Pairs that can no longer win are given up early, with the same result.

    Parameters
    ----------
    refs, tests : sequences of Features or array-likes
        At least one reference.
    nodp : bool
        The smallest ``-nodp`` average instead.
    threads : int, optional
        As for :func:`matrix`.
    exhaustive : bool
        Align every pair to its end (the same result, slower).
    progress : bool or callable, optional
        As for :func:`matrix`, counting tests.

    Returns
    -------
    Nearest
    """
    index, values, codes = _run(_core.nearest, progress, "tests", _items(refs, "refs"),
                                _items(tests, "tests"), bool(nodp), threads, bool(exhaustive))
    return Nearest(index, values, codes)


#: The fields of a match, as featdist-spot prints them: the template (its position among
#: those given), the segment's first and last frame (0-based, inclusive: featdist-spot counts
#: from 1), the time stamps of those frames (milliseconds; NaN for bare arrays, which have
#: none), and D.
MATCH = np.dtype([("template", np.int32), ("start", np.int64), ("end", np.int64),
                  ("start_ms", np.float64), ("end_ms", np.float64), ("D", np.float64)])

#: The D a match of :func:`transcribe` may have at most by default, for features made as
#: tools/wav2feat.py --energy makes them; featdist-spot --transcribe=threshold's default too.
TRANSCRIBE_MAX_D = _core.TRANSCRIBE_MAX_D


def _matches(arrays, recordings_times) -> np.ndarray:
    template, start, end, D = arrays
    out = np.empty(len(D), dtype=MATCH)
    out["template"], out["start"], out["end"], out["D"] = template, start, end, D
    if recordings_times is None:
        out["start_ms"] = out["end_ms"] = np.nan
    else:
        out["start_ms"], out["end_ms"] = recordings_times[start], recordings_times[end]
    return out


def spot(template, recording, *, k: Optional[int] = None, max_d: Optional[float] = None,
         min_length: Optional[int] = None, min_ratio: Optional[float] = None,
         max_length: Optional[int] = None, max_ratio: Optional[float] = None,
         exhaustive: bool = False, progress=None) -> np.ndarray:
    """Where template occurs in recording: its matches, as featdist-spot finds them.

    A segment is the recording's frames ``start`` to ``end`` (inclusive), of ``min_length``
    (by default ``p // 2``, at least 1, for a template of ``p`` frames) to ``max_length``
    (``2 p``) frames; its D is what featdist prints for the template against that segment alone.
    The matches are the segments taken in ascending D (ties: the smaller start, then end), each
    kept where it overlaps none kept before it: the first ``k``, and only those with
    ``D <= max_d``. The result equals the exhaustive search's to the last bit.

    Parameters
    ----------
    template, recording : Features or array-like
    k : int, optional
        At most k matches; 0 for all. By default 1, or all when max_d is given.
    max_d : float, optional
        Only matches with D at most this.
    min_length, max_length : int, optional
        The shortest and the longest segment, in frames.
    min_ratio, max_ratio : float, optional
        The same as ratios of the template's frames (rounded down, at least 1 frame), where the
        frame counts are not given; 0, as None, for the default.
    exhaustive : bool
        Fill every start to its end (the same result, slower).
    progress : bool or callable, optional
        As for :func:`matrix`, in the search's own units.

    Returns
    -------
    ndarray of :data:`MATCH`
        The matches in ascending D; ``template`` is 0. Frames count from 0, where featdist-spot
        counts from 1.

    Raises
    ------
    MismatchError, ValueError, TypeError
        As for :func:`align`.
    KeyboardInterrupt
        The search stops within a fraction of a second of Ctrl-C.
    """
    arrays = _run(_core.spot, progress, "parts", _item(template), _item(recording), k, max_d,
                  min_length, min_ratio, max_length, max_ratio, bool(exhaustive))
    return _matches(arrays, recording.times if isinstance(recording, Features) else None)


def transcribe(templates: Sequence, recording, *, max_d: Optional[float] = TRANSCRIBE_MAX_D,
               min_length: Optional[int] = None, min_ratio: Optional[float] = None,
               max_length: Optional[int] = None, max_ratio: Optional[float] = None,
               exhaustive: bool = False, progress=None) -> np.ndarray:
    """The transcription of recording by the templates, as featdist-spot --transcribe makes it:
    every template's matches (see :func:`spot`) with ``D <= max_d``, in ascending D (ties: the
    smaller start, end, then the template given first), each kept where it overlaps no match
    kept before it of any template; in time order. Templates that cannot be compared with the
    recording take no part.

    Parameters
    ----------
    templates : sequence of Features or array-likes
    recording : Features or array-like
    max_d : float or None
        The limit; :data:`TRANSCRIBE_MAX_D` by default, None for none.
    min_length, min_ratio, max_length, max_ratio, exhaustive, progress
        As for :func:`spot`, each template's lengths its own.

    Returns
    -------
    ndarray of :data:`MATCH`
        The matches in time order, each naming its template by position.
    """
    arrays = _run(_core.transcribe, progress, "parts", _items(templates, "templates"),
                  _item(recording), max_d, min_length, min_ratio, max_length, max_ratio,
                  bool(exhaustive))
    return _matches(arrays, recording.times if isinstance(recording, Features) else None)


def transcribe_words(templates: Sequence, recording, *, pauses: Sequence = (),
                     pause_cost: Optional[float] = None, word_cost: Optional[float] = None,
                     longest_wait: Optional[int] = None, progress=None) -> np.ndarray:
    """The recording transcribed into words, as ``featdist-spot --transcribe`` makes it: the
    sequence of templates and pauses of least cost over the whole recording, found in one pass.

    A word is a template on a segment, costing featdist's g of the template against that
    segment (D = g / (p + L), as featdist prints it) plus ``word_cost``; a pause is a frame that
    no word explains, costing ``pause_cost``, or a segment of a pause template, costing its g.
    Templates that cannot be compared with the recording take no part.

    Parameters
    ----------
    templates : sequence of Features or array-likes
        The words.
    recording : Features or array-like
    pauses : sequence of Features or array-likes
        Pause templates (silence, noise), matched like templates and never reported.
    pause_cost : float, optional
        The cost of a frame that no word explains, 0 to 10000: 10 by default, 14 with pause
        templates.
    word_cost : float, optional
        The cost of each word beside its g, -10000 to 10000: 0 by default.
    longest_wait : int, optional
        Where this many frames are left undecided (no hypothesis has closed), the best cover so
        far is taken as decided: :data:`LONGEST_WAIT` (1000) by default, 0 for none.
    progress : bool or callable, optional
        As for :func:`matrix`, in frames of the recording.

    Returns
    -------
    ndarray of :data:`MATCH`
        The words in time order, each naming its template by position among ``templates``.

    Raises
    ------
    BoundError
        A word of the transcription has a fill that featdist stops at the bound: the cell
        where featdist's fill of its template against its segment alone stops.
    ValueError, TypeError
        As for :func:`align`, and for a cost or a wait out of its range.
    KeyboardInterrupt
        The pass stops within a fraction of a second of Ctrl-C.
    """
    arrays, _, _ = _run(_core.transcribe_words, progress, "frames", _items(templates, "templates"),
                        _items(pauses, "pauses"), _item(recording), pause_cost, word_cost,
                        longest_wait)
    return _matches(arrays, recording.times if isinstance(recording, Features) else None)


class Transcriber:
    """A transcription into words whose frames come in pieces, as they are recorded: each word
    comes out as soon as no later frame can change it, and the words are those that
    :func:`transcribe_words` gives for the whole recording.

        t = featdist.Transcriber(templates, dim=13)
        for chunk in chunks:                  # arrays of frames, or Features
            for word in t.feed(chunk):
                print(word["template"], word["start"], word["end"], word["D"])
        for word in t.finish():
            ...

    Or as an iterator over the words: ``for word in featdist.Transcriber(templates).words(chunks)``.

    The templates take part as :func:`transcribe_words` takes them for the first frames fed
    (their type, for Features, and their number of values); later frames must be of the same
    kind. Feeding costs time in proportion to the frames fed, and memory in proportion to
    the frames not yet decided, at most ``longest_wait`` of them. Threads may share one
    Transcriber: their feeds take turns. A feed stops within a fraction of a second of Ctrl-C,
    its frames taken: the next feed or finish goes on where it stopped.

    With ``rate``, it is fed the samples of speech as they are recorded (1-D arrays of 16-bit
    integers or of floats), made into frames as :func:`features` makes them; the words' times
    count from the first sample.

    Parameters
    ----------
    templates, pauses, pause_cost, word_cost, longest_wait
        As for :func:`transcribe_words`; templates of another dimension take no part.
    dim : int, optional
        The values of a frame; by default the first template's.
    rate : int, optional
        Samples a second, where it is fed samples.
    level : bool
        With ``rate``: the frames with their level, as the templates should be.
    """

    def __init__(self, templates: Sequence, *, pauses: Sequence = (), dim: Optional[int] = None,
                 pause_cost: Optional[float] = None, word_cost: Optional[float] = None,
                 longest_wait: Optional[int] = None, rate: Optional[int] = None, level: bool = True):
        self._frontend = None if rate is None else _core.FrontEnd(rate, bool(level))
        self._stream = _core.WordsStream(_items(templates, "templates"), _items(pauses, "pauses"),
                                         dim, pause_cost, word_cost, longest_wait)
        # The time stamps of frames _first on, in _times[:_kept], while every piece fed has
        # them; those of frames decided go once they outnumber the rest.
        self._times = np.empty(0)
        self._first = 0
        self._kept = 0
        self._timed = True
        self._guard = threading.Lock()

    def _words(self, result) -> np.ndarray:
        arrays, decided = result
        if not self._timed:
            return _matches(arrays, None)
        template, start, end, D = arrays
        times = self._times[:self._kept]
        out = _matches((template, start - self._first, end - self._first, D), times)
        out["start"], out["end"] = start, end
        drop = decided - self._first
        if drop > 0 and drop >= self._kept - drop:
            self._kept -= drop
            self._times[:self._kept] = self._times[drop:drop + self._kept]
            self._first = decided
        return out

    def _keep_times(self, times: np.ndarray) -> None:
        need = self._kept + len(times)
        if need > len(self._times):
            grown = np.empty(max(need, 2 * len(self._times), 1024))
            grown[:self._kept] = self._times[:self._kept]
            self._times = grown
        self._times[self._kept:need] = times
        self._kept = need

    def feed(self, frames) -> np.ndarray:
        """Passes the next frames; returns the words decided meanwhile (a :data:`MATCH` array,
        start_ms and end_ms from Features' times, else NaN)."""
        # The time stamps go with the frames, in the order the stream takes them: one feed of
        # this Transcriber at a time, from the time stamps to the words.
        with self._guard:
            kept, timed = self._kept, self._timed
            if self._frontend is not None and not isinstance(frames, Features):
                # Samples: the frames they complete, with the times of their first samples.
                values, times = self._frontend.feed(frames)
                if len(times) == 0:
                    return _matches((np.empty(0, np.int32), np.empty(0, np.int64), np.empty(0, np.int64),
                                     np.empty(0)), None)
                if self._timed:
                    self._keep_times(times)
                frames = values
            elif isinstance(frames, Features):
                if self._timed:
                    self._keep_times(frames.times)
            else:
                self._timed = False
            try:
                result = self._stream.feed(_item(frames))
            except (KeyboardInterrupt, BoundError, MemoryError):
                raise  # the frames were taken
            except BaseException:
                self._kept, self._timed = kept, timed
                raise
            return self._words(result)

    def finish(self) -> np.ndarray:
        """Says there are no more frames; returns the words not yet returned."""
        with self._guard:
            return self._words(self._stream.finish())

    def words(self, chunks):
        """Feeds every piece of chunks and yields each word, in time order, as it is decided."""
        for chunk in chunks:
            yield from self.feed(chunk)
        yield from self.finish()


__version__ = _core.version()
