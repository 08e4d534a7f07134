#!/bin/sh
# For every word of the examples, spoken fast or by the second voice, the nearest template
# (smallest D) is the template of the same word, and every DP run ends with status 0.
# Usage: nearest.sh FEATDIST EXAMPLES_DIR
set -u
featdist=$1
dir=$2
lines=$(mktemp)
trap 'rm -f "$lines"' EXIT
fail=0
for take in "$dir"/*-fast.txt "$dir"/*-us.txt; do
    : > "$lines"
    for t in "$dir"/templates/*.txt; do
        if ! out=$("$featdist" "$t" "$take"); then
            echo "status $? for $t $take"
            fail=1
        fi
        printf '%s\n' "$out" | grep '^# D(' >> "$lines"
    done
    word=$(basename "$take" .txt)
    best=$(sort -t= -k2 -g "$lines" | sed -n '1s/^# D(\([^,]*\),.*/\1/p')
    if [ "$(basename "$best" .txt)" != "${word%-*}" ]; then
        echo "nearest template to $take is $best:"
        sort -t= -k2 -g "$lines"
        fail=1
    fi
done
[ "$fail" -eq 0 ] && echo "every take is nearest to its own word"
exit "$fail"
