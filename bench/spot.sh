#!/usr/bin/env bash
# featdist-spot's search against the exhaustive one of the same definition (every start filled
# to its longest end) and against one plain fill of p x n cells per template and recording,
# side by side, on the digit strings of tools/make-digits.sh (needs espeak-ng and
# python3-numpy).
#
#   bench/spot.sh [ROUNDS]      (default: 3)
#
# featdist_spot_bench checks that both searches find the same matches and times them (CPU
# time, medians of alternating rounds) for -k 1, -k 3, -k 10, --max-d 3 and the threshold
# transcription, with the cells they fill; and the transcription into words, in plain fills,
# with how long a streamed word waits for its line. On the digit strings, and on one long
# recording of the strings with pauses joined.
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
# One long recording too: the strings with pauses one after another, to 9,000 frames and more.
if [ ! -s long.txt ]; then
  awk 'FNR == 1 && n >= 9000 { exit } /^#/ || NF == 0 { next }
       { sub(/^[^:]*:/, ""); printf "%d pnt %.1f ms A:%s\n", n + 1, 10.0 * n, $0; n++ }' \
      $(cat strings.lst) >long.txt
fi
echo long.txt >long.lst
echo "== the digit strings"
"$root/build/bench/bench/featdist_spot_bench" strings-refs.lst recordings.lst "$rounds"
echo "== one long recording of them"
"$root/build/bench/bench/featdist_spot_bench" strings-refs.lst long.lst "$rounds"
