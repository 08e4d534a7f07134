"""featdist for Python: how far apart two sequences of feature vectors are.

The normalised distance D of a dynamic-programming time alignment, or a frame-by-frame
comparison, exactly as the featdist command computes them, digit for digit, over numpy arrays
or loaded feature files; whole matrices of pairs and each test's nearest reference on every
core, with the GIL released.

Sequences are ``Features`` from :func:`load` or :func:`loads`, or any array-like of numbers,
one row per frame (a 1-D array is one value per frame). Failures raise: a file that is not
there :class:`FileNotFoundError`, a malformed one :class:`FormatError`, sequences that cannot
be compared :class:`ValueError`, an alignment that reaches the bound :class:`BoundError`.
"""
from __future__ import annotations

import os
from typing import Any, NamedTuple, Optional, Sequence

import numpy as np

from . import _core

__all__ = [
    "BoundError", "Features", "FormatError", "Alignment", "Linear", "Nearest",
    "MAX_G", "STATUSES", "load", "loads", "align", "linear", "matrix", "nearest",
]

#: The bound that every accumulated distance must stay below.
MAX_G = 10000.0

#: The words of the status arrays of :func:`matrix` and :func:`nearest`, as featdist-matrix
#: prints them.
STATUSES = ("ok", "type", "dimension", "bound", "memory")
_STATUS_WORDS = np.array(STATUSES)


class FormatError(ValueError):
    """A feature file that featdist refuses.

    Attributes: ``message`` (featdist's own message, as it prints it), ``line`` (the data lines
    accepted before the failing one), ``path`` and ``code`` (the library's status name, such as
    ``"FEATDIST_FORMAT"``).
    """

    def __init__(self, message: str, line: int, path: str, code: str):
        super().__init__(f"{path}: {message}" if path else message)
        self.message, self.line, self.path, self.code = message, line, path, code


class BoundError(ArithmeticError):
    """An accumulated distance reached :data:`MAX_G` (or is NaN): featdist's
    ``w[i][j](value) exceeds MAX_G``. Attributes: ``i`` and ``j`` (0-based reference and test
    index of the cell) and ``value``, the value featdist shows for it."""

    def __init__(self, i: int, j: int, value: float):
        super().__init__(f"w[{i}][{j}]({value:f}) exceeds MAX_G")
        self.i, self.j, self.value = i, j, value


_core.set_errors(FormatError, BoundError)


class Features:
    """A loaded feature file.

    Attributes: ``values`` (a ``(frames, dim)`` float64 array; ``None`` when the frames differ
    in dimension), ``times`` (milliseconds, one per frame), ``type`` (the first frame's vector
    type), ``path`` (as given, or ``None``) and ``deviation`` (``""`` when every frame has the
    first frame's type and dimension, else ``"type"`` or ``"dimension"``, how the first frame
    that differs departs).
    """

    __slots__ = ("values", "times", "type", "path", "deviation")

    def __init__(self, values, times, type_: str, path: Optional[str], deviation: str = ""):
        self.values, self.times, self.type, self.path, self.deviation = (
            values, times, type_, path, deviation)

    def __len__(self) -> int:
        return len(self.times)

    def __repr__(self) -> str:
        dim = None if self.values is None else self.values.shape[1]
        return f"Features(path={self.path!r}, frames={len(self)}, dim={dim}, type={self.type!r})"


def load(path: "str | os.PathLike[str]") -> Features:
    """Loads a feature file.

    Parameters
    ----------
    path : str or path-like
        The file, read as featdist reads it.

    Returns
    -------
    Features

    Raises
    ------
    FileNotFoundError, OSError
        The file cannot be opened.
    FormatError
        featdist refuses the file; ``message`` is its own message.
    """
    p = os.fspath(path)
    values, times, type_, deviation = _core.load(p)
    return Features(values, times, type_, p, deviation)


def loads(data: "bytes | str", path: Optional[str] = None) -> Features:
    """Loads a feature file from its contents.

    Parameters
    ----------
    data : bytes or str
        The file's bytes (a str is encoded as UTF-8).
    path : str, optional
        A name for messages and for ``Features.path``.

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
    values, times, type_, deviation = _core.loads(bytes(data), path or "")
    return Features(values, times, type_, path, deviation)


def _frames(x: Any, what: str):
    """The frames of x as a C-contiguous (frames, dim) float64 array, with x's type and
    departure when it is a loaded file."""
    if isinstance(x, Features):
        if x.values is None:
            raise ValueError(f"{what}: its frames differ in dimension (featdist: vector "
                             f"dimension is not unique)")
        return np.ascontiguousarray(x.values, dtype=np.float64), x.type, x.deviation
    try:
        a = np.asarray(x)
    except Exception as e:  # pragma: no cover - numpy's own message is clearer
        raise TypeError(f"{what}: not an array of numbers: {e}") from None
    if a.dtype == object or not (np.issubdtype(a.dtype, np.number) or a.dtype == np.bool_):
        raise TypeError(f"{what}: an array of numbers is needed, not of {a.dtype}")
    if np.iscomplexobj(a):
        raise TypeError(f"{what}: complex values have no frame distance")
    if a.ndim == 1:
        a = a.reshape(-1, 1)
    elif a.ndim != 2:
        raise ValueError(f"{what}: frames are rows of a 2-D array (or values of a 1-D one), "
                         f"not a {a.ndim}-D array")
    if a.shape[0] == 0:
        raise ValueError(f"{what}: no frames")
    if a.shape[0] > 2**28:
        raise ValueError(f"{what}: more than 2**28 frames")
    return np.ascontiguousarray(a, dtype=np.float64), "", ""


def _pair(ref, test):
    r, rtype, rdev = _frames(ref, "ref")
    t, ttype, tdev = _frames(test, "test")
    if rdev == "type":
        raise ValueError("ref: its frames differ in type (featdist: different data type)")
    if rtype and ttype and rtype != ttype:
        raise ValueError(f"test: vector type {ttype!r} differs from the reference's {rtype!r} "
                         f"(featdist: different data type)")
    if r.shape[1] != t.shape[1]:
        raise ValueError(f"test: {t.shape[1]} values a frame against the reference's "
                         f"{r.shape[1]} (featdist: vector dimension is not unique)")
    if tdev == "type":
        raise ValueError("test: its frames differ in type (featdist: different data type)")
    return r, t


class Alignment(NamedTuple):
    """What :func:`align` returns on request: D, the optimum path as a ``(k, 2)`` int64 array
    of 0-based (reference, test) indices from ``(0, 0)`` to ``(p - 1, q - 1)``, the accumulated
    distances ``g`` and the step codes ``pg`` (1 from ``(i - 1, j)``, 2 from ``(i - 1, j - 1)``,
    3 from ``(i, j - 1)``) as ``(p, q)`` arrays; ``None`` for what was not asked for."""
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
        An accumulated distance reached :data:`MAX_G`.
    ValueError, TypeError
        The sequences cannot be compared, or are not sequences.
    """
    r, t = _pair(ref, test)
    D, p, g, pg = _core.align(r, t, bool(path), bool(tables))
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
    ValueError, TypeError
        The sequences cannot be compared, or are not sequences.
    """
    r, t = _pair(ref, test)
    return Linear(*_core.linear(r, t))


def _items(seqs, what):
    if isinstance(seqs, (Features, np.ndarray)):
        raise TypeError(f"{what}: a sequence of sequences is needed, such as a list")
    items = []
    for k, s in enumerate(seqs):
        if isinstance(s, Features) and s.values is None:
            items.append((np.zeros((1, 0)), s.type, "dimension"))
            continue
        a, type_, dev = _frames(s, f"{what}[{k}]")
        items.append((a, type_, dev))
    return items


def _threads(threads):
    if threads is None:
        return 0
    if not isinstance(threads, (int, np.integer)) or threads < 1:
        raise ValueError("threads: a whole number of at least 1, or None for every core")
    return int(threads)


def matrix(refs: Sequence, tests: Optional[Sequence] = None, *, nodp: bool = False,
           threads: Optional[int] = None):
    """Compares every reference with every test, as featdist-matrix does.

    Parameters
    ----------
    refs : sequence of Features or array-likes
    tests : sequence of Features or array-likes, optional
        Without it, every reference against every reference.
    nodp : bool
        The ``-nodp`` average instead of D.
    threads : int, optional
        Threads to compute on; every core by default. The GIL is released meanwhile.

    Returns
    -------
    values : ndarray, float64, shape (len(refs), len(tests))
        D (or the average) where the status is ``"ok"``, else 0.
    statuses : ndarray of str, same shape
        ``"ok"``, ``"type"``, ``"dimension"``, ``"bound"`` or ``"memory"``, as featdist-matrix
        words them.
    """
    r = _items(refs, "refs")
    t = r if tests is None else _items(tests, "tests")
    values, codes = _core.matrix(r, t, bool(nodp), _threads(threads))
    return values, _STATUS_WORDS[codes]


class Nearest(NamedTuple):
    """What :func:`nearest` returns, one entry per test: the index of its nearest reference
    (-1 when no pair is ok), its D (or average; 0 without one), and the status of the test's
    line as featdist-matrix ``--nearest`` prints it (``"ok"``, or without any ok pair the
    status of the pair with the first reference)."""
    index: np.ndarray
    D: np.ndarray
    status: np.ndarray


def nearest(refs: Sequence, tests: Sequence, *, nodp: bool = False,
            threads: Optional[int] = None, exhaustive: bool = False) -> Nearest:
    """For each test, the reference with the smallest D, as featdist-matrix ``--nearest``
    chooses it: only ok pairs compete, a number beats NaN, and of equal values the reference
    given first wins. Pairs that can no longer win are given up early, with the same result.

    Parameters
    ----------
    refs, tests : sequences of Features or array-likes
    nodp : bool
        The smallest ``-nodp`` average instead.
    threads : int, optional
        Threads to compute on; every core by default. The GIL is released meanwhile.
    exhaustive : bool
        Align every pair to its end (the same result, slower).

    Returns
    -------
    Nearest
    """
    r = _items(refs, "refs")
    t = _items(tests, "tests")
    index, values, codes = _core.nearest(r, t, bool(nodp), _threads(threads), bool(exhaustive))
    return Nearest(index, values, _STATUS_WORDS[codes])


__version__ = _core.version()
