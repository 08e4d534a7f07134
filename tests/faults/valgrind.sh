#!/usr/bin/env bash
# Runs the largest DP run there is, 1000 x 1000 frames of 50 values, under valgrind memcheck.
# Memcheck needs a dynamically linked executable, so this builds one in build/valgrind.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake -S . -B build/valgrind -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFEATDIST_STATIC=OFF \
  -DFEATDIST_BUILD_TESTS=OFF >/dev/null
cmake --build build/valgrind -j2 --target featdist

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tests/faults/frames.sh 1000 50 1 >"$work/ref.txt"
tests/faults/frames.sh 1000 50 2 >"$work/test.txt"

status=0
valgrind -q --error-exitcode=99 --log-file="$work/memcheck" \
  build/valgrind/featdist "$work/ref.txt" "$work/test.txt" >"$work/out" 2>"$work/err" || status=$?
cat "$work/memcheck"
if [ "$status" -ne 0 ] || [ -s "$work/err" ] || [ -s "$work/memcheck" ]; then
  echo "valgrind run failed: status $status"
  cat "$work/err"
  exit 1
fi
echo "valgrind: 1000 x 1000 DP run clean, $(grep -c '^[0-9]' "$work/out") path lines"
