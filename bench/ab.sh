#!/usr/bin/env bash
# Two builds of featdist, featdist-matrix and featdist-spot side by side, in alternating rounds,
# so that a busy or noisy machine slows both alike: the largest DP run, the quick-start pair, a
# featdist-matrix run over a corpus and featdist-spot runs over its recordings.
#
#   bench/ab.sh OLD_BUILD_DIR NEW_BUILD_DIR [ROUNDS]     (default: 10 rounds)
#
# Each build directory holds featdist, featdist-matrix and featdist-spot. Builds the "bench" preset for the
# input generators, checks that both builds print the same bytes, then prints for each run
# the median task-clock of each build (perf stat) and their ratio NEW / OLD.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
old=$(cd "$1" && pwd)
new=$(cd "$2" && pwd)
rounds=${3:-10}
command -v perf >/dev/null || { echo "perf is missing: apt-get install linux-perf" >&2; exit 2; }
command -v bc >/dev/null || { echo "bc is missing: apt-get install bc" >&2; exit 2; }
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/inputs"
"$root/build/bench/bench/featdist_gen" "$work/inputs" >/dev/null
"$root/build/bench/bench/featdist_gen_corpus" "$work/corpus" 100 300 60 140 13 >/dev/null

head -n 10 "$work/corpus/refs.lst" >"$work/corpus/templates.lst"

runs=(
  "largest DP|featdist $work/inputs/largest_ref.txt $work/inputs/largest_test.txt"
  "quick-start pair|featdist $root/examples/templates/seven.txt $root/examples/seven-fast.txt"
  "featdist-matrix -j1, 100 x 300|featdist-matrix -j 1 -R $work/corpus/refs.lst -T $work/corpus/tests.lst"
  "featdist-spot -j1 -k3, 10 x 300|featdist-spot -j 1 -k 3 -R $work/corpus/templates.lst -T $work/corpus/tests.lst"
  "featdist-spot -j1 --transcribe, 10 x 300|featdist-spot -j 1 --transcribe -R $work/corpus/templates.lst -T $work/corpus/tests.lst"
)
cd "$work/corpus"
for run in "${runs[@]}"; do
  cmd=${run#*|}
  cmp <("$old"/$cmd 2>&1) <("$new"/$cmd 2>&1) >/dev/null || { echo "outputs differ: $cmd"; exit 1; }
done

# The task-clock of one run in ms, whatever its exit status (a run may report files it cannot
# use; both builds must report the same, as checked above).
clock() {
  { perf stat -x, -e task-clock "$@" 2>&1 >/dev/null || true; } | awk -F, '/task-clock/ {print $1}'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-34s %10s %10s %8s\n' run "old ms" "new ms" "new/old"
for run in "${runs[@]}"; do
  name=${run%%|*}
  cmd=${run#*|}
  : >old.txt
  : >new.txt
  for _ in $(seq "$rounds"); do
    clock "$old"/$cmd >>old.txt
    clock "$new"/$cmd >>new.txt
  done
  o=$(median <old.txt)
  n=$(median <new.txt)
  printf '%-34s %10.2f %10.2f %8.3f\n' "$name" "$o" "$n" "$(echo "$n / $o" | bc -l)"
done
