#!/usr/bin/env python3
"""Draws the local-distance matrix of two words with featdist's optimum path over it and D in
the title.

Usage: plot_alignment.py REF TEST OUT.png

Needs the featdist package (see the README) and matplotlib (Debian's python3-matplotlib).
"""
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import featdist  # noqa: E402


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__.strip().splitlines()[2])
    ref_path, test_path, out = sys.argv[1:]
    ref, test = featdist.load(ref_path), featdist.load(test_path)
    a = featdist.align(ref, test, path=True)
    # Frame distances as featdist defines them: Euclidean over the values.
    r, t = ref.values, test.values
    local = np.sqrt(((r[:, None, :] - t[None, :, :]) ** 2).sum(axis=2))

    fig, ax = plt.subplots(figsize=(7, 5.5), dpi=110)
    image = ax.imshow(local.T, origin="lower", aspect="auto", cmap="viridis",
                      extent=(0.5, len(r) + 0.5, 0.5, len(t) + 0.5))
    ax.plot(a.path[:, 0] + 1, a.path[:, 1] + 1, color="white", linewidth=2)
    ax.set_xlabel(f"reference frame: {ref_path}")
    ax.set_ylabel(f"test frame: {test_path}")
    ax.set_title(f"local distances and the optimum path, D = {a.D:f}")
    fig.colorbar(image, ax=ax, label="frame distance")
    fig.tight_layout()
    fig.savefig(out)


if __name__ == "__main__":
    main()
