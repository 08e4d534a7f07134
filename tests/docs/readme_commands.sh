#!/bin/sh
# The README's commands that run the programs, as a newcomer pastes them: in a fresh directory
# holding the examples, docs/ and build/release (the programs under test), in the README's
# order, each block with sh -e; where the README shows the output after a block, it must be
# that output exactly (a block shown in part, with "...", only runs). Blocks that build,
# install, plot, or need hosts or a cluster are left to the tests of those.
# Usage: readme_commands.sh SOURCE_DIR PROGRAM_DIR
set -u
src=$1
programs=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R "$src/examples" "$src/docs" "$work/"
mkdir "$work/build"
ln -s "$programs" "$work/build/release"
# Every sh block into block-N.sh, and the plain block right after it into block-N.out.
awk -v dir="$work" '
    /^```/ {
        if (inblock) { inblock = 0; close(file); last = kind; next }
        if ($0 == "```sh") { n++; kind = "sh"; file = dir "/block-" n ".sh" }
        else if ($0 == "```" && last == "sh" && blank) { kind = "out"; file = dir "/block-" n ".out" }
        else { kind = "other"; file = "/dev/null" }
        inblock = 1; blank = 0; next
    }
    inblock { print > file; next }
    { blank = ($0 == ""); if (!blank) last = "" }
' "$src/README.md"
have_parallel=$(parallel --version 2>/dev/null | grep -c '^GNU parallel')
fail=0
ran=0
cd "$work" || exit 1
export HOME="$work"  # GNU parallel keeps its state there
for block in $(ls block-*.sh | sort -t- -k2 -n); do
    grep -q -e 'build/release/featdist' -e '^ls examples' "$block" || continue
    grep -q -e cmake -e sbatch -e host1 -e apt-get -e gnuplot -e tools/ "$block" && continue
    if grep -q '^parallel' "$block" && [ "$have_parallel" -eq 0 ]; then
        echo "skipped without GNU parallel: $(head -n 1 "$block")"
        continue
    fi
    ran=$((ran + 1))
    if ! sh -e "$block" >got.txt 2>err.txt; then
        echo "failed: $(cat "$block")"; cat err.txt; fail=1; continue
    fi
    want=${block%.sh}.out
    if [ -f "$want" ] && ! grep -q '^\.\.\.' "$want" && ! cmp -s got.txt "$want"; then
        echo "the output of this block differs from the README's:"; cat "$block"
        diff "$want" got.txt | head -20
        fail=1
    fi
done
# The recipes' shares, joined, are the run without shares.
build/release/featdist-matrix -R build/refs.lst -T build/tests.lst >whole.tsv
for joined in build/out/matrix.tsv $( [ "$have_parallel" -gt 0 ] && echo build/matrix.tsv); do
    cmp -s whole.tsv "$joined" || { echo "$joined is not the whole run"; fail=1; }
done
[ "$ran" -ge 6 ] || { echo "only $ran of the README's blocks ran"; fail=1; }
[ "$fail" -eq 0 ] && echo "the README's $ran blocks of commands run as pasted and print what it shows"
exit "$fail"
