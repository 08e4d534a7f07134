#!/usr/bin/env bash
# Whole-process comparison of featdist with the straightforward C baseline.
#
#   bench/compare.sh [runs]
#
# Builds the "bench" preset and writes the benchmark inputs, checks that baseline and featdist
# give byte-identical standard output and standard error and the same exit status on every
# input in both modes, then times both in one hyperfine invocation and prints the median
# ratio featdist / baseline for the largest DP run in each number style, the largest -nodp run
# and the medium DP run. Needs hyperfine (apt-get install hyperfine) and python3.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${1:-40}

command -v hyperfine >/dev/null || { echo "hyperfine is missing: apt-get install hyperfine" >&2; exit 2; }
command -v python3 >/dev/null || { echo "python3 is missing: apt-get install python3" >&2; exit 2; }

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
featdist=$root/build/bench/featdist
baseline=$root/build/bench/bench/featdist_baseline
work=$root/build/bench/inputs
mkdir -p "$work"
"$root/build/bench/bench/featdist_gen" "$work"
cd "$work"  # relative paths: they are printed in the report

styles=(largest compact sixdecimals exponent)

# ---- sameness of the whole output ----
same=0
for input in small medium "${styles[@]}"; do
  for mode in "" -nodp; do
    set +e
    "$featdist" $mode ${input}_ref.txt ${input}_test.txt >featdist.out 2>featdist.err
    fs=$?
    "$baseline" $mode ${input}_ref.txt ${input}_test.txt >baseline.out 2>baseline.err
    bs=$?
    set -e
    label="$input ${mode:-dp}"
    if [ $fs -ne $bs ] || ! cmp -s featdist.out baseline.out || ! cmp -s featdist.err baseline.err; then
      echo "DIFFERENT: $label (exit $fs vs $bs)" >&2
      diff featdist.out baseline.out | head -5 >&2 || true
      diff featdist.err baseline.err | head -5 >&2 || true
      exit 1
    fi
    want=0; [ -n "$mode" ] && want=1
    if [ $fs -ne $want ]; then
      echo "UNEXPECTED EXIT $fs: $label (stderr: $(head -c 200 featdist.err))" >&2
      exit 1
    fi
    same=$((same + 1))
  done
done
echo "identical stdout, stderr and exit status on $same runs (6 inputs x 2 modes)"

# ---- timing, one hyperfine run for every command ----
# -N: no shell in between; -i: a -nodp run ends with status 1 by design.
commands=()
for input in "${styles[@]}"; do
  commands+=(-n "featdist $input" "$featdist ${input}_ref.txt ${input}_test.txt"
             -n "baseline $input" "$baseline ${input}_ref.txt ${input}_test.txt")
done
commands+=(-n "featdist largest -nodp" "$featdist -nodp largest_ref.txt largest_test.txt"
           -n "baseline largest -nodp" "$baseline -nodp largest_ref.txt largest_test.txt"
           -n "featdist medium" "$featdist medium_ref.txt medium_test.txt"
           -n "baseline medium" "$baseline medium_ref.txt medium_test.txt")
hyperfine -N -i --warmup 5 --runs "$runs" --export-json times.json "${commands[@]}"

python3 - times.json <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
labels = {"largest": "largest DP, one decimal x 50", "compact": "largest DP, .07 x 50",
          "sixdecimals": "largest DP, -0.071234 x 23", "exponent": "largest DP, 7.12340e-02 x 17",
          "largest -nodp": "largest -nodp, one decimal", "medium": "medium DP"}
print()
print("median wall time, featdist / baseline:")
for case, label in labels.items():
    f = results["featdist " + case]["median"]
    b = results["baseline " + case]["median"]
    print(f"  {label:30s} {f * 1e3:8.2f} ms / {b * 1e3:8.2f} ms = {f / b:.3f}  ({b / f:.1f}x faster)")
PY
