#!/usr/bin/env bash
# featdist-matrix against featdist run once per pair, on one corpus, side by side.
#
#   bench/matrix.sh [NREF NTEST]        (default: 100 references, 300 tests)
#
# Builds the "bench" preset and writes a corpus of NREF references and NTEST tests of 60 to
# 140 frames of 13 values to build/bench/matrix-corpus. Then, in one run:
#   1. featdist once per pair, two at a time under xargs -P 2 (each shell runs featdist for a
#      batch of pairs and appends the reports to a file of its own), timed;
#   2. featdist-matrix -j 2 and -j 1 over the same pairs, timed;
#   3. checks that every value featdist-matrix prints equals the D of featdist's report for
#      that pair, digit for digit, and that the -j 2 output is byte-identical to -j 1;
#   4. prints both wall times, their ratio (at least 30 is expected), the CPU time of each (on
#      a busy machine wall time counts the waiting too) and pairs per second per thread. Ends
#      with status 1 when a check fails or the ratio is below 30.
# Needs /usr/bin/time (apt-get install time).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
nref=${1:-100}
ntest=${2:-300}
export LC_ALL=C  # the same sort order and decimal point whatever the caller's locale

[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing: apt-get install time" >&2; exit 2; }
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
featdist=$root/build/bench/featdist
matrix=$root/build/bench/featdist-matrix
work=$root/build/bench/matrix-corpus
rm -rf "$work"
"$root/build/bench/bench/featdist_gen_corpus" "$work" "$nref" "$ntest" 60 140 13
cd "$work"  # relative paths: they are printed in both outputs
pairs=$((nref * ntest))
awk 'NR == FNR { t[++n] = $0; next } { for (i = 1; i <= n; i++) print $0, t[i] }' \
  tests.lst refs.lst > pairs.txt

# Runs a command under /usr/bin/time; sets wall to its wall time and cpu to its user + system
# time, in seconds, children included.
timed() {
  /usr/bin/time -f '%e %U %S' -o time.txt "$@" || true
  # A command that fails gets a line of its own before the figures.
  read -r wall user sys < <(tail -n 1 time.txt)
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
}

# ---- featdist once per pair ----
timed xargs -P 2 -n 600 sh -c \
  'while [ $# -gt 0 ]; do "$0" "$1" "$2" >> "report.$$" || true; shift 2; done' "$featdist" \
  < pairs.txt
perPair=$wall perPairCpu=$cpu

# ---- featdist-matrix ----
timed sh -c '"$0" -j 2 --no-progress -R refs.lst -T tests.lst > matrix-j2.tsv' "$matrix"
j2=$wall j2Cpu=$cpu
timed sh -c '"$0" -j 1 --no-progress -R refs.lst -T tests.lst > matrix-j1.tsv' "$matrix"
j1=$wall j1Cpu=$cpu

# ---- checks ----
fail=0
sed -n 's/^# D(\(.*\), \(.*\)) = \(.*\) (all frames)$/\1\t\2\t\3/p' report.* | sort > featdist-d.tsv
awk -F '\t' 'NR > 1 && $4 == "ok" { print $1 "\t" $2 "\t" $3 }' matrix-j2.tsv | sort > matrix-d.tsv
notOk=$(awk -F '\t' 'NR > 1 && $4 != "ok"' matrix-j2.tsv | wc -l)
featdistD=$(wc -l < featdist-d.tsv)
if [ "$featdistD" -ne "$pairs" ] || [ "$notOk" -ne 0 ]; then
  echo "FAIL: featdist printed D for $featdistD of $pairs pairs; featdist-matrix: $notOk not ok"
  fail=1
fi
if cmp -s featdist-d.tsv matrix-d.tsv; then
  echo "values: featdist-matrix prints featdist's D for all $(wc -l < matrix-d.tsv) pairs"
else
  echo "FAIL: values differ from featdist's:"
  diff featdist-d.tsv matrix-d.tsv | head -5
  fail=1
fi
if cmp -s matrix-j1.tsv matrix-j2.tsv; then
  echo "threads: the -j 2 output is byte-identical to -j 1 ($(wc -c < matrix-j2.tsv) bytes)"
else
  echo "FAIL: -j 2 and -j 1 outputs differ"
  fail=1
fi

# ---- figures ----
echo
echo "$pairs pairs: $nref references x $ntest tests, 60-140 frames x 13 values, $(nproc) processors"
awk -v pp="$perPair" -v ppc="$perPairCpu" -v j2="$j2" -v j2c="$j2Cpu" -v j1="$j1" \
    -v j1c="$j1Cpu" -v n="$pairs" 'BEGIN {
  printf "  featdist once per pair, xargs -P 2  %8.2f s wall %8.2f s CPU\n", pp, ppc
  printf "  featdist-matrix -j 2                %8.2f s wall %8.2f s CPU   %.1fx faster\n", j2, j2c, pp / j2
  printf "  featdist-matrix -j 1                %8.2f s wall %8.2f s CPU\n", j1, j1c
  printf "  pairs per second per thread: %.0f with -j 2, %.0f with -j 1", n / j2 / 2, n / j1
  printf " (per CPU second: %.0f, %.0f)\n", n / j2c, n / j1c
  if (pp / j2 < 30) { print "  BELOW the expected 30x"; exit 1 }
}' || fail=1
exit "$fail"
