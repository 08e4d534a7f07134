#!/usr/bin/env bash
# featdist-spot's search against the exhaustive one of the same definition (every start filled
# to its longest end) and against one plain fill of p x n cells per template and recording,
# side by side, on the digit strings of tools/make-digits.sh (needs espeak-ng and
# python3-numpy).
#
#   bench/spot.sh [ROUNDS]      (default: 3)
#
# featdist_spot_bench checks that both searches find the same matches and times them (CPU
# time, medians of alternating rounds): the first match of each template (-k 1) and the
# transcription (D at most 4), with the share of cells and starts filled and the throughput.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
rounds=${1:-3}
if ! command -v espeak-ng >/dev/null || ! /usr/bin/python3 -c 'import numpy' 2>/dev/null; then
  echo "bench/spot.sh needs espeak-ng and python3-numpy (apt-get install espeak-ng python3-numpy)"
  exit 1
fi
echo "building the benchmark preset"
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
work=$root/build/bench/spot
if [ ! -s "$work/strings.lst" ]; then
  rm -rf "$work"
  tools/make-digits.sh "$work"
fi
cd "$work"
cat strings.lst breath.lst >recordings.lst
"$root/build/bench/bench/featdist_spot_bench" strings-refs.lst recordings.lst "$rounds"
