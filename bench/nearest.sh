#!/usr/bin/env bash
# featdist-matrix --nearest, giving pairs up, against --nearest --exhaustive, side by side:
# on a synthetic corpus (40 templates, four takes of each of ten words, and 400 tests) and on
# the spoken-digit corpus of tools/make-digits.sh (made when espeak-ng is installed).
#
#   bench/nearest.sh [ROUNDS]      (default: 9)
#
# For each corpus: featdist_nearest_bench checks that both searches give the same nearest
# reference and D for every test and times the searches alone (CPU time, medians of
# alternating rounds), with the share of the tables' cells each fills and the bound; then
# both featdist-matrix runs are timed whole (median task-clock under perf stat, alternating)
# and their outputs compared byte for byte.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
rounds=${1:-9}
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
matrix=$root/build/bench/featdist-matrix
work=$root/build/bench/nearest
rm -rf "$work"
mkdir -p "$work"
"$root/build/bench/bench/featdist_gen_corpus" "$work/synthetic" 40 400 60 140 13 >/dev/null
corpora=("$work/synthetic")
if command -v espeak-ng >/dev/null && /usr/bin/python3 -c 'import numpy' 2>/dev/null; then
  tools/make-digits.sh "$work/digits" >/dev/null
  corpora+=("$work/digits")
else
  echo "no espeak-ng or python3-numpy: the spoken-digit corpus is skipped"
fi

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
clock() {
  perf stat -x, -e task-clock "$@" 2>&1 >/dev/null | awk -F, '/task-clock/ {print $1}'
}

for corpus in "${corpora[@]}"; do
  cd "$corpus"
  echo "== $(basename "$corpus"): $(wc -l <refs.lst) templates, $(wc -l <tests.lst) tests"
  "$root/build/bench/bench/featdist_nearest_bench" refs.lst tests.lst "$rounds"
  "$matrix" -j 1 --nearest -R refs.lst -T tests.lst >given.txt
  "$matrix" -j 1 --nearest --exhaustive -R refs.lst -T tests.lst >all.txt
  cmp given.txt all.txt || { echo "the outputs differ"; exit 1; }
  if ! command -v perf >/dev/null; then
    echo "no perf (apt-get install linux-perf): the whole runs are not timed"
  else
    : >given.ms
    : >all.ms
    for _ in $(seq "$rounds"); do
      clock "$matrix" -j 1 --nearest -R refs.lst -T tests.lst >>given.ms
      clock "$matrix" -j 1 --nearest --exhaustive -R refs.lst -T tests.lst >>all.ms
    done
    g=$(median <given.ms)
    a=$(median <all.ms)
    awk -v g="$g" -v a="$a" 'BEGIN { printf "featdist-matrix -j 1, whole run: --nearest %.1f ms, --exhaustive %.1f ms: %.2f times faster\n", g, a, a / g }'
  fi
done
