#!/usr/bin/env bash
# Peak memory of featdist-matrix over a large corpus, against the size of its values.
#
#   bench/matrix-memory.sh [NREF NTEST FRAMES]     (default: 1000 references, 10000 tests, 100)
#
# Writes NREF references and NTEST tests of FRAMES frames of 13 values each to
# build/bench/matrix-memory, runs featdist-matrix -j 2 over every pair under /usr/bin/time -v
# (its output counted by wc, never stored) and prints the peak resident set size against the
# values as doubles, (NREF + NTEST) x FRAMES x 13 x 8 bytes. Ends with status 1 above 1.5 times
# that, or when a line is missing. Takes minutes: 10 million pairs by default.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
nref=${1:-1000}
ntest=${2:-10000}
frames=${3:-100}
export LC_ALL=C

[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing: apt-get install time" >&2; exit 2; }
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
work=$root/build/bench/matrix-memory
rm -rf "$work"
"$root/build/bench/bench/featdist_gen_corpus" "$work" "$nref" "$ntest" "$frames" "$frames" 13
cd "$work"
lines=$(/usr/bin/time -v -o time.txt "$root/build/bench/featdist-matrix" -j 2 --no-progress \
  -R refs.lst -T tests.lst | wc -l)
peakKiB=$(sed -n 's/^\tMaximum resident set size (kbytes): //p' time.txt)
wall=$(sed -n 's/^\tElapsed (wall clock) time (h:mm:ss or m:ss): //p' time.txt)
awk -v kib="$peakKiB" -v n=$((nref + ntest)) -v f="$frames" -v lines="$lines" \
    -v want=$((nref * ntest + 1)) -v wall="$wall" 'BEGIN {
  values = n * f * 13 * 8
  printf "%d files of %d frames x 13 values: %.1f MB of values as doubles\n", n, f, values / 1e6
  printf "peak RSS %.1f MB = %.2f x the values (at most 1.5 expected); %d lines; %s wall\n",
         kib * 1024 / 1e6, kib * 1024 / values, lines, wall
  if (lines != want) { printf "expected %d lines\n", want; exit 1 }
  if (kib * 1024 > 1.5 * values) exit 1
}'
