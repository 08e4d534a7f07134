#!/bin/sh
# Shares of one featdist-matrix run through GNU parallel on this machine, joined in order, are
# the run without shares, byte for byte. Exits 77 (skipped) without GNU parallel.
# Usage: parallel_shards.sh FEATDIST_MATRIX EXAMPLES_DIR
set -u
matrix=$1
examples=$2
if ! parallel --version 2>/dev/null | grep -q '^GNU parallel'; then
    echo "GNU parallel is not installed (apt-get install parallel): skipped"
    exit 77
fi
# Asked only whether it can run (when the build is configured): it can.
[ -n "${FEATDIST_CHECK_ONLY:-}" ] && exit 0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
export HOME="$work"  # parallel keeps its state under HOME
ls "$examples"/templates/*.txt > refs.lst
{ ls "$examples"/*-fast.txt "$examples"/*-us.txt; echo missing.txt; } > tests.lst
fail=0
for mode in "" --nearest --nodp; do
    "$matrix" $mode -R refs.lst -T tests.lst > whole.tsv 2>/dev/null
    # Shares with an unreadable line end with 1, so parallel's own status counts them.
    parallel --will-cite -k -j 4 "$matrix" $mode --shard '{}/4' -R refs.lst -T tests.lst \
        ::: 1 2 3 4 > joined.tsv 2>/dev/null
    if ! cmp -s whole.tsv joined.tsv || [ "$(wc -l < whole.tsv)" -lt 9 ]; then
        echo "${mode:-pairs}: four shares through parallel differ from the whole run:"
        diff whole.tsv joined.tsv | head -10
        fail=1
    fi
done
[ "$fail" -eq 0 ] && echo "four shares through GNU parallel, joined, are the whole run"
exit "$fail"
