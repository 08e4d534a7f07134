#!/bin/sh
# The README followed as pasted in a fresh copy of the checkout, with no package index within
# reach: the Python environment and the package in it; the wheel, and its install into a
# second environment that imports it from elsewhere; the spoken-digit block, run from the top
# of the checkout together with the block that follows it, which assumes the top (when
# espeak-ng can speak the digits); and then nothing written outside build/ and the
# environments: git status --ignored shows nothing else. Exits 77 (skipped) with the reason
# when Python's build dependencies are missing.
# Usage: readme_checkout.sh SOURCE_DIR PROGRAM_DIR
set -u
src=$1
programs=$2
echo "needs git, python3-venv, python3-dev, python3-setuptools, python3-pybind11 and python3-numpy" \
    "(espeak-ng for the digit corpus): the README's Python, wheel and digit blocks in a copy of the checkout"
skip() { echo "skipped: $*"; exit 77; }
command -v git >/dev/null || skip "no git (apt-get install git)"
python=/usr/bin/python3
[ -x "$python" ] || skip "no python3 (apt-get install python3)"
for m in ensurepip pybind11 numpy setuptools; do
    "$python" -c "import $m" 2>/dev/null || skip "no $m for $python (apt-get install python3-venv python3-pybind11 python3-numpy python3-setuptools)"
done
[ -n "${FEATDIST_CHECK_ONLY:-}" ] && exit 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
top="$work/checkout"
mkdir "$top"
# The files git keeps, as a clone would hold them, in a repository of their own.
(cd "$src" && git ls-files -co --exclude-standard -z | xargs -0 cp --parents -t "$top") || exit 1
cd "$top" || exit 1
git init -q && git add -A && git -c user.name=readme -c user.email=readme@localhost commit -qm copy || exit 1
mkdir build
ln -s "$programs" build/release
# No index: a command that would fetch a package fails at once.
export HOME="$work" PIP_INDEX_URL=http://127.0.0.1:9/simple PIP_RETRIES=0 PIP_TIMEOUT=1 PIP_NO_INPUT=1
export PIP_DISABLE_PIP_VERSION_CHECK=1

# The README's sh blocks, numbered in order.
awk -v dir="$work" '
    /^```/ {
        if (inblock) { inblock = 0; close(file); next }
        if ($0 == "```sh") { n++; file = dir "/block-" n ".sh" } else { file = "/dev/null" }
        inblock = 1; next
    }
    inblock { print > file }
' "$src/README.md"
fail=0
# Runs the blocks named, in one shell from the top of the checkout, as a newcomer pastes them.
paste() {
    what=$1
    shift
    cat "$@" >"$work/pasted.sh"
    if ! sh -e "$work/pasted.sh" >"$work/out.txt" 2>&1; then
        echo "$what failed as pasted:"; cat "$work/pasted.sh"; tail -n 20 "$work/out.txt"; fail=1
    fi
}
block_with() { grep -l -F -e "$1" "$work"/block-*.sh | sort -t- -k2 -n | head -n 1; }
next_block() {
    n=$(basename "$1" .sh | cut -d- -f2)
    while [ $((n += 1)) -le 999 ]; do
        [ -f "$work/block-$n.sh" ] || return
        grep -q build/release "$work/block-$n.sh" && { echo "$work/block-$n.sh"; return; }
    done
}

venv=$(block_with "venv/bin/pip install --no-build-isolation python/")
wheel=$(block_with "pip wheel")
[ -n "$venv" ] && [ -n "$wheel" ] || { echo "the README has no Python install or wheel block"; exit 1; }
paste "the Python environment" "$venv"
paste "the wheel" "$wheel"
(cd / && "$top/build/venv-worker/bin/python" -c "import featdist, numpy; print(featdist.align([[0.0]], [[1.0]]))") \
    >"$work/import.txt" 2>&1 || { echo "the wheel's environment cannot import featdist"; cat "$work/import.txt"; fail=1; }

digits=$(block_with "tools/make-digits.sh build/digits")
if [ -z "$digits" ]; then
    echo "the README has no digit corpus block"; fail=1
elif ! command -v espeak-ng >/dev/null; then
    echo "the digit block is left out: no espeak-ng (apt-get install espeak-ng)"
else
    # The block after it reads the lists that an earlier block of the README made.
    lists=$(block_with "> build/refs.lst")
    after=$(next_block "$digits")
    paste "the digit block and the block after it" $lists "$digits" $after
    [ -s build/digits/nearest.tsv ] || { echo "no build/digits/nearest.tsv"; fail=1; }
fi

outside=$(git status --ignored --porcelain | grep -v -e '^!! build/$' -e '^!! venv/$')
[ -z "$outside" ] || { echo "the README's commands left files outside build/ and the environments:"; echo "$outside"; fail=1; }
[ "$fail" -eq 0 ] && echo "the README's Python, wheel and digit blocks run as pasted, offline, and leave the checkout clean"
exit "$fail"
