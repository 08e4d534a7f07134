#!/usr/bin/env bash
# Whole-process comparison of featdist with the straightforward C baseline.
#
#   bench/compare.sh [runs]
#
# Builds the "bench" preset, writes the benchmark inputs, checks that baseline and featdist
# give byte-identical standard output and standard error and the same exit status on every
# input in both modes, then times both in one hyperfine invocation and prints the median
# ratio featdist / baseline for the largest DP run, the largest -nodp run and the medium DP
# run. Needs hyperfine (apt-get install hyperfine) and python3.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${1:-40}

command -v hyperfine >/dev/null || { echo "hyperfine is missing: apt-get install hyperfine" >&2; exit 2; }

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
featdist=$root/build/bench/featdist
baseline=$root/build/bench/bench/featdist_baseline
work=$root/build/bench/inputs
mkdir -p "$work"
"$root/build/bench/bench/featdist_gen" "$work"
cd "$work"  # relative paths: they are printed in the report

# ---- sameness of the whole output ----
same=0
for size in small medium largest; do
  for mode in "" -nodp; do
    set +e
    "$featdist" $mode ${size}_ref.txt ${size}_test.txt >featdist.out 2>featdist.err
    fs=$?
    "$baseline" $mode ${size}_ref.txt ${size}_test.txt >baseline.out 2>baseline.err
    bs=$?
    set -e
    label="$size ${mode:-dp}"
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
echo "identical stdout, stderr and exit status on $same runs (3 sizes x 2 modes)"

# ---- timing, one hyperfine run for all six commands ----
# -N: no shell in between; -i: a -nodp run ends with status 1 by design.
hyperfine -N -i --warmup 5 --runs "$runs" --export-json times.json \
  -n "featdist largest" "$featdist largest_ref.txt largest_test.txt" \
  -n "baseline largest" "$baseline largest_ref.txt largest_test.txt" \
  -n "featdist largest -nodp" "$featdist -nodp largest_ref.txt largest_test.txt" \
  -n "baseline largest -nodp" "$baseline -nodp largest_ref.txt largest_test.txt" \
  -n "featdist medium" "$featdist medium_ref.txt medium_test.txt" \
  -n "baseline medium" "$baseline medium_ref.txt medium_test.txt"

python3 - times.json <<'EOF'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
print()
print("median wall time, featdist / baseline:")
for case in ("largest", "largest -nodp", "medium"):
    f = results["featdist " + case]["median"]
    b = results["baseline " + case]["median"]
    label = case if "nodp" in case else case + " DP"
    print(f"  {label:15s} {f * 1e3:8.2f} ms / {b * 1e3:8.2f} ms = {f / b:.3f}  ({b / f:.1f}x faster)")
EOF
