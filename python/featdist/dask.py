"""featdist on a Dask cluster: the matrix of every reference against every test, each test's
nearest reference, and many recordings transcribed into words, computed in blocks by the
workers of a ``dask.distributed`` client and assembled into arrays equal bit for bit to
:func:`featdist.matrix`, :func:`featdist.nearest` and :func:`featdist.transcribe_words` on
one machine.

    from dask.distributed import Client
    import featdist, featdist.dask
    client = Client("tcp://scheduler:8786")          # or Client() for a cluster on this machine
    refs = [featdist.load(p) for p in ref_paths]
    tests = [featdist.load(p) for p in test_paths]
    values, statuses = featdist.dask.matrix(client, refs, tests, block=(64, 256))

Each worker needs the featdist package installed (a wheel: ``pip wheel --no-build-isolation
python/`` in the checkout); the sequences travel to the workers as part of the tasks, so no
shared file system is needed, and a worker lost mid-run costs only the work it held: every
block and every part of the inputs can be computed again elsewhere (where the scheduler still
names the lost worker for a result, Dask first tries to reach it for its connect timeout,
``distributed.comm.timeouts.connect``, 30 s by default). Tasks are named
``featdist-matrix-block``, ``featdist-nearest-block`` and ``featdist-words-block`` on Dask's
dashboard and progress bars.
"""
from __future__ import annotations

import uuid
from typing import Any, Callable, List, Optional, Sequence, Tuple, Union

import numpy as np

import featdist

__all__ = ["matrix", "nearest", "transcribe_words"]


def __dir__():
    return sorted(__all__)


def _threads(threads: Optional[int]) -> Optional[int]:
    """Threads for a task on this worker: as given; by default one when the worker runs
    several tasks at once, else every CPU it may use."""
    if threads is not None:
        return threads
    try:
        from distributed import get_worker
        worker = get_worker()
    except (ImportError, ValueError):
        return None
    nthreads = getattr(getattr(worker, "state", worker), "nthreads", 1)
    return 1 if nthreads > 1 else None


def _part(items: list) -> list:
    """A part of the inputs, made again from the task itself wherever the scheduler runs it."""
    return items


def _matrix_block(refs: list, tests: list, nodp: bool, threads: Optional[int]):
    return featdist.matrix(refs, tests, nodp=nodp, threads=_threads(threads))


def _nearest_block(tests: list, refs: list, nodp: bool, exhaustive: bool,
                   threads: Optional[int]):
    return featdist.nearest(refs, tests, nodp=nodp, exhaustive=exhaustive,
                            threads=_threads(threads))


def _words_block(recordings: list, templates: list, pauses: list, pause_cost, word_cost, longest_wait):
    return [featdist.transcribe_words(templates, r, pauses=pauses, pause_cost=pause_cost,
                                      word_cost=word_cost, longest_wait=longest_wait) for r in recordings]


def _parts(client: Any, items: list, size: int, name: str) -> list:
    # The data go with the task, never scattered: a scattered value lives on one worker alone,
    # and is lost with it.
    return [client.submit(_part, items[k:k + size], key=f"{name}-{uuid.uuid4().hex}")
            for k in range(0, len(items), size)]


def _per_block(client: Any, items: list, size: int, name: str, task: Callable, *args) -> dict:
    # task(block, *args) for every block of size items, each future with its first item's place.
    return {client.submit(task, part, *args, key=f"featdist-{name}-block-{uuid.uuid4().hex}"): b * size
            for b, part in enumerate(_parts(client, items, size, f"featdist-{name}-items"))}


def _block_size(value: Any, what: str) -> int:
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)) or value < 1:
        raise ValueError(f"{what}: a whole number of at least 1")
    return int(value)


def _gather(client: Any, futures: dict, progress: Union[None, bool, Callable[[int, int], Any]],
            place: Callable[[Any, Any], None]) -> None:
    """Places each block's result as it comes; progress is Dask's own bar (True) or a
    callable(done, total) called with 0 first and after every block."""
    from dask.distributed import as_completed, progress as dask_progress
    total = len(futures)
    if progress is True:
        dask_progress(list(futures))
    elif callable(progress):
        progress(0, total)
    elif progress not in (None, False):
        raise TypeError("progress: True, False, None or a callable(done, total)")
    for done, future in enumerate(as_completed(futures), 1):
        place(futures[future], future.result())
        if callable(progress):
            progress(done, total)


def matrix(client: Any, refs: Sequence, tests: Optional[Sequence] = None, *, nodp: bool = False,
           block: Tuple[int, int] = (64, 256), threads: Optional[int] = None,
           progress: Union[None, bool, Callable[[int, int], Any]] = None):
    """:func:`featdist.matrix` computed as blocks on the workers of ``client``.

    Parameters
    ----------
    client : dask.distributed.Client
    refs, tests : sequences of Features or array-likes
        As for :func:`featdist.matrix`; without tests, every reference against every
        reference.
    nodp : bool
        The ``-nodp`` average instead of D.
    block : (int, int)
        References and tests per block; each block is one task.
    threads : int, optional
        Threads per task; by default one where a worker runs several tasks at once, else every
        CPU the worker may use.
    progress : bool or callable, optional
        True shows Dask's own progress bar over the blocks; a callable is called as
        ``progress(done, total)`` in blocks, with 0 first.

    Returns
    -------
    values, statuses : ndarrays, shape (len(refs), len(tests))
        As :func:`featdist.matrix` returns them: NaN and a status code where there is no value.
    """
    refs = list(refs)
    tests = refs if tests is None else list(tests)
    br, bt = _block_size(block[0], "block[0]"), _block_size(block[1], "block[1]")
    values = np.full((len(refs), len(tests)), np.nan)
    statuses = np.zeros((len(refs), len(tests)), dtype=np.uint8)
    ref_parts = _parts(client, refs, br, "featdist-refs")
    test_parts = _parts(client, tests, bt, "featdist-tests")
    futures = {}
    for a, rp in enumerate(ref_parts):
        for b, tp in enumerate(test_parts):
            future = client.submit(_matrix_block, rp, tp, nodp, threads,
                                   key=f"featdist-matrix-block-{uuid.uuid4().hex}")
            futures[future] = (a * br, b * bt)

    def place(at, result):
        r, t = at
        v, s = result
        values[r:r + v.shape[0], t:t + v.shape[1]] = v
        statuses[r:r + s.shape[0], t:t + s.shape[1]] = s

    _gather(client, futures, progress, place)
    return values, statuses


def nearest(client: Any, refs: Sequence, tests: Sequence, *, nodp: bool = False,
            exhaustive: bool = False, block: int = 256, threads: Optional[int] = None,
            progress: Union[None, bool, Callable[[int, int], Any]] = None) -> featdist.Nearest:
    """:func:`featdist.nearest` computed as blocks of tests on the workers of ``client``,
    every block against all the references.

    Parameters
    ----------
    client : dask.distributed.Client
    refs, tests : sequences of Features or array-likes
        As for :func:`featdist.nearest`.
    nodp, exhaustive : bool
        As for :func:`featdist.nearest`.
    block : int
        Tests per block; each block is one task.
    threads, progress
        As for :func:`matrix`.

    Returns
    -------
    Nearest
        As :func:`featdist.nearest` returns it.
    """
    refs = list(refs)
    tests = list(tests)
    if not refs:
        raise ValueError("refs: no references to be nearest")
    bt = _block_size(block, "block")
    index = np.full(len(tests), -1, dtype=np.int64)
    values = np.full(len(tests), np.nan)
    statuses = np.zeros(len(tests), dtype=np.uint8)
    ref_part = _parts(client, refs, len(refs), "featdist-refs")[0]
    futures = _per_block(client, tests, bt, "nearest", _nearest_block, ref_part, nodp, exhaustive,
                         threads)

    def place(at, result):
        n = len(result.index)
        index[at:at + n], values[at:at + n], statuses[at:at + n] = result

    _gather(client, futures, progress, place)
    return featdist.Nearest(index, values, statuses)


def transcribe_words(client: Any, templates: Sequence, recordings: Sequence, *,
                     pauses: Sequence = (), pause_cost: Optional[float] = None,
                     word_cost: Optional[float] = None, longest_wait: Optional[int] = None, block: int = 8,
                     progress: Union[None, bool, Callable[[int, int], Any]] = None) -> List[np.ndarray]:
    """:func:`featdist.transcribe_words` of every recording, computed as blocks of recordings on
    the workers of ``client``.

    Parameters
    ----------
    client : dask.distributed.Client
    templates, pauses, pause_cost, word_cost, longest_wait
        As for :func:`featdist.transcribe_words`.
    recordings : sequence of Features or array-likes
    block : int
        Recordings per block; each block is one task.
    progress
        As for :func:`matrix`.

    Returns
    -------
    list of ndarrays of :data:`featdist.MATCH`
        One per recording, in order, as :func:`featdist.transcribe_words` returns it.
    """
    templates, pauses, recordings = list(templates), list(pauses), list(recordings)
    if not templates:
        raise ValueError("templates: none to transcribe with")
    size = _block_size(block, "block")
    words: List[Any] = [None] * len(recordings)
    template_part = _parts(client, templates, len(templates), "featdist-templates")[0]
    pause_part = _parts(client, pauses, max(len(pauses), 1), "featdist-pauses")[0] if pauses else []
    futures = _per_block(client, recordings, size, "words", _words_block, template_part, pause_part,
                         pause_cost, word_cost, longest_wait)

    def place(at, result):
        words[at:at + len(result)] = result

    _gather(client, futures, progress, place)
    return words
