#!/bin/sh
# Makes a spoken-digit corpus for isolated-word recognition with featdist-matrix --nearest, and
# for spotting and transcription with featdist-spot: the eleven English digit words ("zero" to
# "nine" and "oh") from espeak-ng, cut into 12 mel-cepstral coefficients every 10 ms by
# tools/wav2feat.py.
#   DIR/templates/WORD-RATE.txt   the templates: one voice (en-gb) at three speaking rates
#   DIR/tests/WORD-VOICE-RATE.txt the tests: eight other voices and variants at three rates
#   DIR/refs.lst, DIR/tests.lst   their paths, one a line
#   DIR/strings/, DIR/breath/     strings of 3 to 7 digits by the tests' voices, their words
#                                 joined with pauses or said in one breath, with their truth,
#                                 and pause templates (tools/digit-strings.py says what each
#                                 file holds); DIR/plain/ the same without the frames' level
# 33 templates, 264 tests, 100 strings and 40 said in one breath. The same espeak-ng gives the
# same files.
# Usage: tools/make-digits.sh [--features PROGRAM] [DIR]      (default: build/digits)
# With --features, the features are those of featdist's own front end, made by PROGRAM
# (build/release/featdist-features): the words trimmed, the strings whole.
# Needs the Debian packages espeak-ng and python3-numpy.
set -eu

cd "$(dirname "$0")/.."
root=$PWD
features=
if [ "${1:-}" = --features ]; then
    features=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
    [ -x "$features" ] || { echo "$2: no featdist-features there" >&2; exit 1; }
    shift 2
fi
dir=${1:-build/digits}
for tool in espeak-ng /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "missing $tool: apt-get install espeak-ng python3-numpy" >&2; exit 1; }
done
/usr/bin/python3 -c 'import numpy' 2>/dev/null || { echo "missing numpy: apt-get install python3-numpy" >&2; exit 1; }

words="zero one two three four five six seven eight nine oh"
template_rates="110 140 170"
test_voices="en-us en-us+f3 en-gb-scotland en-gb-x-rp en-gb-x-gbclan en-029 en-us-nyc en-gb+m3"
test_rates="120 160 200"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
rm -rf "$dir"
mkdir -p "$dir/templates" "$dir/tests"
: >"$dir/refs.lst"
: >"$dir/tests.lst"

# word voice rate output list: spoken now, its features made with the others' at the end, in
# one process
takes=0
take() {
    takes=$((takes + 1))
    espeak-ng -v "$2" -s "$3" -w "$tmp/take-$takes.wav" "$1"
    printf '%s\t%s\t%s\n' "$tmp/take-$takes.wav" "$dir/$4" "\"$1\" spoken by espeak-ng -v $2 -s $3" >>"$tmp/takes.tsv"
    echo "$4" >>"$dir/$5"
}

# The strings, with and without the frames' level, are made beside the words, on the other
# processors.
echo "making the digit strings (100 with pauses, 40 in one breath), with and without the" \
    "frames' level, beside the words"
/usr/bin/python3 "$root/tools/digit-strings.py" ${features:+--features "$features"} "$dir" >"$tmp/strings.log" 2>&1 &
strings=$!
/usr/bin/python3 "$root/tools/digit-strings.py" ${features:+--features "$features"} --without-energy "$dir/plain" >"$tmp/plain.log" 2>&1 &
plain=$!
echo "making the words: 33 templates and 264 tests (a minute or two)"
for word in $words; do
    echo "  $word"
    for rate in $template_rates; do
        take "$word" en-gb "$rate" "templates/$word-$rate.txt" refs.lst
    done
    for voice in $test_voices; do
        for rate in $test_rates; do
            take "$word" "$voice" "$rate" "tests/$word-$(echo "$voice" | tr + _)-$rate.txt" tests.lst
        done
    done
done
if [ -n "$features" ]; then
    cut -f1 "$tmp/takes.tsv" >"$tmp/takes.lst"
    mkdir "$tmp/made"
    "$features" --trim -o "$tmp/made" -L "$tmp/takes.lst" || exit 1
    while IFS="$(printf '\t')" read -r wav out comment; do
        mv "$tmp/made/$(basename "$wav" .wav).txt" "$out"
    done <"$tmp/takes.tsv"
else
    /usr/bin/python3 "$root/tools/wav2feat.py" --each "$tmp/takes.tsv" || exit 1
fi
echo "waiting for the digit strings"
wait "$strings" || { cat "$tmp/strings.log" >&2; exit 1; }
wait "$plain" || { cat "$tmp/plain.log" >&2; exit 1; }
echo "$dir: $(wc -l <"$dir/refs.lst") templates, $(wc -l <"$dir/tests.lst") tests," \
    "$(wc -l <"$dir/strings.lst") strings, $(wc -l <"$dir/breath.lst") said in one breath"
