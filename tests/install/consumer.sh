#!/bin/sh
# Installs a featdist build into a fresh prefix, builds examples/library against it with
# find_package alone, and checks that its D is featdist's D for a pair of the examples.
# Usage: consumer.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
cmake -S "$src/examples/library" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/consumer" >/dev/null
ref=$src/examples/templates/seven.txt
test=$src/examples/seven-fast.txt
got=$("$work/consumer/print_d" "$ref" "$test")
want=$("$work/prefix/bin/featdist" "$ref" "$test" | sed -n 's/^# D(.*) = \(.*\) (all frames)$/\1/p')
if [ "$got" != "$want" ]; then
  echo "installed library gives D = $got, featdist $want"
  exit 1
fi
for f in bin/featdist bin/featdist-matrix share/man/man1/featdist.1 share/man/man1/featdist-matrix.1 \
    include/featdist/featdist.h lib/libfeatdist.a lib/cmake/featdist/featdistConfig.cmake; do
  [ -e "$work/prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
echo "a program built against the installed package gives featdist's D = $got"
