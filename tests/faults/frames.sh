#!/bin/sh
# Writes a feature file of N frames of DIM values to stdout, the same every time for one SEED.
# Values are 0.0 to 0.4, so frame distances stay below 3 and no accumulated distance of a DP
# run over two such files comes near MAX_G.
# Usage: frames.sh N DIM SEED
awk -v n="$1" -v dim="$2" -v seed="$3" 'BEGIN {
  x = seed + 1
  for (i = 1; i <= n; i++) {
    line = i " pnt " (i - 1) * 10 ".0 ms A:"
    for (k = 0; k < dim; k++) {
      x = (x * 1103515245 + 12345) % 2147483648
      line = line " 0." int(x / 65536) % 5
    }
    print line
  }
}'
