#!/usr/bin/env python3
"""Scores featdist-spot on the digit strings of tools/make-digits.sh.

Usage: score-digit-strings.py DIR [FEATDIST_SPOT] [MAX_D...]

For each limit MAX_D (default: featdist-spot's own default for --transcribe):
  - spotting: for each word, featdist-spot --transcribe with that word's three templates (of
    DIR/strings-templates) over
    the strings with pauses; a match is a hit when it overlaps at least half of the frames of a
    true occurrence of its word that no better match took. Precision: hits / matches; recall:
    occurrences hit / occurrences.
  - transcription: featdist-spot --transcribe with all 33 of them over the strings with
    pauses and over those said in one breath; each recording's words in time order against
    the truth, counted as word errors (substitutions, deletions, insertions, by the least
    edit) over the words said; and the confusions (word said -> word heard) of those edits.
Standard library only.
"""
import collections
import os
import subprocess
import sys

WORDS = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "oh"]


def word_of(template):
    return os.path.basename(template).rsplit("-", 1)[0]


def run_spot(spot, args, cwd):
    out = subprocess.run([spot, "--no-progress"] + args, cwd=cwd, capture_output=True,
                         text=True, check=False)
    if out.returncode != 0:
        sys.exit(f"featdist-spot {' '.join(args)} failed ({out.returncode}): {out.stderr}")
    matches = collections.defaultdict(list)
    for line in out.stdout.splitlines()[1:]:
        recording, template, start, end, _, _, d = line.split("\t")
        matches[recording].append((int(start), int(end), word_of(template), float(d)))
    return matches


def spotting(spot, d, limit):
    truth = collections.defaultdict(list)
    with open(os.path.join(d, "strings-truth.tsv")) as f:
        for line in f:
            recording, word, start, end = line.split()
            truth[recording].append((word, int(start), int(end)))
    hits = found = occurrences = 0
    for word in WORDS:
        args = ["--transcribe", "--max-d", str(limit), "-T", "strings.lst"]
        for rate in (110, 140, 170):
            args += ["-r", f"strings-templates/{word}-{rate}.txt"]
        matches = run_spot(spot, args, d)
        for recording, said in truth.items():
            mine = [t for t in said if t[0] == word]
            occurrences += len(mine)
            taken = set()
            for start, end, _, _ in sorted(matches.get(recording, []), key=lambda m: m[3]):
                found += 1
                for k, (_, ts, te) in enumerate(mine):
                    overlap = min(end, te) - max(start, ts) + 1
                    if k not in taken and 2 * overlap >= te - ts + 1:
                        taken.add(k)
                        hits += 1
                        break
    return hits, found, occurrences


def edits(said, heard):
    """The least edit from said to heard: (substitutions, deletions, insertions, pairs)."""
    n, m = len(said), len(heard)
    cost = [[0] * (m + 1) for _ in range(n + 1)]
    for i in range(n + 1):
        cost[i][0] = i
    for j in range(m + 1):
        cost[0][j] = j
    for i in range(1, n + 1):
        for j in range(1, m + 1):
            cost[i][j] = min(cost[i - 1][j - 1] + (said[i - 1] != heard[j - 1]),
                             cost[i - 1][j] + 1, cost[i][j - 1] + 1)
    s = dl = ins = 0
    pairs = []
    i, j = n, m
    while i > 0 or j > 0:
        if i > 0 and j > 0 and cost[i][j] == cost[i - 1][j - 1] + (said[i - 1] != heard[j - 1]):
            if said[i - 1] != heard[j - 1]:
                s += 1
                pairs.append((said[i - 1], heard[j - 1]))
            i, j = i - 1, j - 1
        elif i > 0 and cost[i][j] == cost[i - 1][j] + 1:
            dl += 1
            pairs.append((said[i - 1], "-"))
            i -= 1
        else:
            ins += 1
            pairs.append(("-", heard[j - 1]))
            j -= 1
    return s, dl, ins, pairs


def words_said(d, truth):
    """Each recording's words in order: from a line per word (recording, word, first, last)
    or a line per recording (recording, its words)."""
    said = collections.defaultdict(list)
    with open(os.path.join(d, truth)) as f:
        for line in f:
            recording, rest = line.rstrip("\n").split("\t", 1)
            words = rest.split("\t")[0] if "\t" in rest else rest
            said[recording].extend(words.split())
    return said


def transcription(spot, d, limit, lst, truth):
    said = words_said(d, truth)
    matches = run_spot(spot, ["--transcribe", "--max-d", str(limit), "-R", "strings-refs.lst",
                              "-T", lst], d)
    totals = [0, 0, 0, 0]
    confusions = collections.Counter()
    for recording, words in said.items():
        heard = [w for _, _, w, _ in sorted(matches.get(recording, []))]
        s, dl, ins, pairs = edits(words, heard)
        totals = [totals[0] + s, totals[1] + dl, totals[2] + ins, totals[3] + len(words)]
        confusions.update(pairs)
    return totals, confusions


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: score-digit-strings.py DIR [FEATDIST_SPOT] [MAX_D...]")
    d = sys.argv[1]
    spot = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else "featdist-spot"
    limits = [float(x) for x in sys.argv[3:]] or [None]
    for limit in limits:
        if limit is None:
            help_text = subprocess.run([spot, "--help"], capture_output=True, text=True).stdout
            limit = float(help_text.split("--max-d defaults to ")[1].split()[0])
        hits, found, occurrences = spotting(spot, d, limit)
        print(f"== --max-d {limit:g}")
        print(f"spotting, strings with pauses: precision {hits}/{found} = "
              f"{100.0 * hits / max(found, 1):.1f} %, recall {hits}/{occurrences} = "
              f"{100.0 * hits / max(occurrences, 1):.1f} %")
        for lst, truth, what in (("strings.lst", "strings-truth.tsv", "with pauses"),
                                 ("breath.lst", "breath-truth.tsv", "in one breath")):
            (s, dl, ins, n), confusions = transcription(spot, d, limit, lst, truth)
            print(f"transcription, strings {what}: word errors {s + dl + ins}/{n} = "
                  f"{100.0 * (s + dl + ins) / n:.1f} % ({s} substituted, {dl} deleted, "
                  f"{ins} inserted)")
            top = ", ".join(f"{a} -> {b} ({c})" for (a, b), c in confusions.most_common(6))
            print(f"  most frequent: {top}")


if __name__ == "__main__":
    main()
