#!/usr/bin/env python3
"""Scores featdist-spot on the digit strings of tools/make-digits.sh.

Usage: score-digit-strings.py DIR [FEATDIST_SPOT] [WAY...]

Each WAY is one way of transcribing (default: words words+pauses threshold):
  words             featdist-spot --transcribe, the transcription into words, its defaults
  words+pauses      the same with the pause templates of DIR/strings-pauses.lst
  words:C:W         the same with --pause-cost C --word-cost W (C or W empty: the default)
  threshold         featdist-spot --transcribe=threshold, its default limit
  threshold:D       the same with --max-d D
For each, the transcription of all 33 templates (DIR/strings-templates) over the strings with
pauses and over those said in one breath, each recording's words in time order against the
truth, counted as word errors (substitutions, deletions, insertions, by the least edit) over
the words said, and the most frequent confusions (word said -> word heard, '-' for none). Where
DIR/plain holds the same strings without the frames' level (make-digits.sh makes it), they are
scored too. With threshold ways, also the spotting of each word: its three templates over the
strings with pauses; a match is a hit when it overlaps at least half of the frames of a true
occurrence of its word that no better match took. Standard library only.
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


def options_of(way, d):
    """featdist-spot's options for a way of transcribing."""
    name, _, rest = way.partition(":")
    if name == "threshold":
        return ["--transcribe=threshold"] + (["--max-d", rest] if rest else [])
    if name == "words+pauses":
        return ["--transcribe", "--pauses", "strings-pauses.lst"]
    if name == "words":
        cost, _, word = rest.partition(":")
        return (["--transcribe"] + (["--pause-cost", cost] if cost else []) +
                (["--word-cost", word] if word else []))
    sys.exit(f"unknown way '{way}': words, words+pauses, words:C:W, threshold or threshold:D")


def spotting(spot, d, limit_args):
    truth = collections.defaultdict(list)
    with open(os.path.join(d, "strings-truth.tsv")) as f:
        for line in f:
            recording, word, start, end = line.split()
            truth[recording].append((word, int(start), int(end)))
    hits = found = occurrences = 0
    for word in WORDS:
        args = limit_args + ["-T", "strings.lst"]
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


def transcription(spot, d, options, lst, truth):
    said = words_said(d, truth)
    matches = run_spot(spot, options + ["-R", "strings-refs.lst", "-T", lst], d)
    totals = [0, 0, 0, 0]
    confusions = collections.Counter()
    for recording, words in said.items():
        heard = [w for _, _, w, _ in sorted(matches.get(recording, []))]
        s, dl, ins, pairs = edits(words, heard)
        totals = [totals[0] + s, totals[1] + dl, totals[2] + ins, totals[3] + len(words)]
        confusions.update(pairs)
    return totals, confusions


def main():
    if len(sys.argv) >= 2 and sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return
    if len(sys.argv) < 2:
        sys.exit("usage: score-digit-strings.py DIR [FEATDIST_SPOT] [WAY...] (--help says more)")
    d = sys.argv[1]
    if not os.path.isfile(os.path.join(d, "strings.lst")):
        sys.exit(f"{d}: no digit strings here (DIR/strings.lst): make them with tools/make-digits.sh DIR")
    spot = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else "featdist-spot"
    ways = sys.argv[3:] or ["words", "words+pauses", "threshold"]
    corpora = [(d, "with the frames' level")]
    if os.path.exists(os.path.join(d, "plain", "strings.lst")):
        corpora.append((os.path.join(d, "plain"), "without it"))
    for where, features in corpora:
        for way in ways:
            options = options_of(way, where)
            print(f"== {' '.join(options)}: features {features}")
            if options[0] == "--transcribe=threshold":
                hits, found, occurrences = spotting(spot, where, options)
                print(f"spotting, strings with pauses: precision {hits}/{found} = "
                      f"{100.0 * hits / max(found, 1):.1f} %, recall {hits}/{occurrences} = "
                      f"{100.0 * hits / max(occurrences, 1):.1f} %")
            for lst, truth, what in (("strings.lst", "strings-truth.tsv", "with pauses"),
                                     ("breath.lst", "breath-truth.tsv", "in one breath")):
                (s, dl, ins, n), confusions = transcription(spot, where, options, lst, truth)
                print(f"transcription, strings {what}: word errors {s + dl + ins}/{n} = "
                      f"{100.0 * (s + dl + ins) / n:.1f} % ({s} substituted, {dl} deleted, "
                      f"{ins} inserted)")
                top = ", ".join(f"{a} -> {b} ({c})" for (a, b), c in confusions.most_common(6))
                print(f"  most frequent: {top}")


if __name__ == "__main__":
    main()
