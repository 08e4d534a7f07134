"""featdist's matrix on a Dask cluster: blocks of references x tests computed by the workers of
a ``dask.distributed`` client and assembled into one array, equal bit for bit to
:func:`featdist.matrix` on one machine.

    from dask.distributed import Client
    import featdist, featdist.dask
    client = Client("tcp://scheduler:8786")
    refs = [featdist.load(p) for p in ref_paths]
    tests = [featdist.load(p) for p in test_paths]
    values, statuses = featdist.dask.matrix(client, refs, tests, block=(64, 256))

Each worker needs the featdist package installed; the sequences travel to the workers as
arrays, so no shared file system is needed.
"""
from __future__ import annotations

from typing import Optional, Sequence, Tuple

import numpy as np

import featdist


def _block(refs, tests, nodp, threads):
    return featdist.matrix(refs, tests, nodp=nodp, threads=threads)


def matrix(client, refs: Sequence, tests: Optional[Sequence] = None, *, nodp: bool = False,
           block: Tuple[int, int] = (64, 256), threads: Optional[int] = None):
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
        Threads per task on its worker; every core of the worker by default.

    Returns
    -------
    values, statuses : ndarrays, shape (len(refs), len(tests))
        As :func:`featdist.matrix` returns them.
    """
    refs = list(refs)
    tests = refs if tests is None else list(tests)
    br, bt = (int(block[0]), int(block[1]))
    if br < 1 or bt < 1:
        raise ValueError("block: two whole numbers of at least 1")
    values = np.zeros((len(refs), len(tests)))
    statuses = np.empty((len(refs), len(tests)), dtype=featdist._STATUS_WORDS.dtype)
    # Each sequence is sent once, and every block that needs it refers to it.
    ref_parts = [client.scatter(refs[r:r + br]) for r in range(0, len(refs), br)]
    test_parts = [client.scatter(tests[t:t + bt]) for t in range(0, len(tests), bt)]
    futures = {}
    for a, rp in enumerate(ref_parts):
        for b, tp in enumerate(test_parts):
            futures[client.submit(_block, rp, tp, nodp, threads, pure=False)] = (a, b)
    from dask.distributed import as_completed
    for future in as_completed(futures):
        a, b = futures[future]
        v, s = future.result()
        values[a * br:a * br + v.shape[0], b * bt:b * bt + v.shape[1]] = v
        statuses[a * br:a * br + s.shape[0], b * bt:b * bt + s.shape[1]] = s
    return values, statuses
