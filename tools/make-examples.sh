#!/bin/sh
# Makes the example feature files in examples/ from synthetic speech: four words, each spoken
# by one voice at a slow and a fast rate and by a second voice, cut into 12 mel-cepstral
# coefficients every 10 ms by tools/wav2feat.py.
#   examples/templates/WORD.txt  British English voice, 130 words a minute
#   examples/WORD-fast.txt       the same voice, 200 words a minute
#   examples/WORD-us.txt         American English female voice, 160 words a minute
#   examples/recordings/zero-seven-one-eight-us.txt   the four words said in one breath by
#                                the second voice, a recording for featdist-spot
# Needs the Debian packages espeak-ng and python3-numpy. Run from anywhere; rewrites the files.
# The committed files come from espeak-ng 1.51 (Debian 12); another version may speak a little
# differently and so give other numbers.
set -eu

cd "$(dirname "$0")/.."
for tool in espeak-ng /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "missing $tool: apt-get install espeak-ng python3-numpy" >&2; exit 1; }
done
/usr/bin/python3 -c 'import numpy' 2>/dev/null || { echo "missing numpy: apt-get install python3-numpy" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p examples/templates examples/recordings

# word voice rate output
take() {
    espeak-ng -v "$2" -s "$3" -w "$tmp/take.wav" "$1"
    /usr/bin/python3 tools/wav2feat.py "$tmp/take.wav" "$4" "\"$1\" spoken by espeak-ng -v $2 -s $3"
}

for word in zero one seven eight; do
    take "$word" en-gb 130 "examples/templates/$word.txt"
    take "$word" en-gb 200 "examples/$word-fast.txt"
    take "$word" en-us+f3 160 "examples/$word-us.txt"
done
espeak-ng -v en-us+f3 -s 160 -w "$tmp/take.wav" "zero, seven, one, eight"
/usr/bin/python3 tools/wav2feat.py "$tmp/take.wav" examples/recordings/zero-seven-one-eight-us.txt \
    '"zero, seven, one, eight" spoken by espeak-ng -v en-us+f3 -s 160'
