#!/bin/sh
# Installs a featdist build into a fresh prefix and builds the README's own examples against it,
# extracted from the README: the C program with pkg-config alone and the C++ program with
# find_package, each against the shared and the static library. Every D they print must be
# featdist's; the shared library must export the featdist_ names alone, under its soname.
# Usage: consumer.sh BUILD_DIR SOURCE_DIR    (exit 77: skipped, with the reason)
set -eu
build=$1
src=$2
for tool in cc pkg-config nm readelf; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool (apt-get install gcc pkgconf binutils)"; exit 77; }
done
# Asked only whether it can run (when the build is configured): it can.
[ -n "${FEATDIST_CHECK_ONLY:-}" ] && exit 0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
lib=$prefix/lib
featdist=$prefix/bin/featdist
ex=$src/examples

fail() { echo "$*"; exit 1; }

# The README's code block whose first line names it.
extract() {
  awk -v marker="$1" '
    /^```/ { if (inblock) { if (keep) exit; inblock = 0; next } inblock = 1; first = 1; next }
    inblock { if (first) { keep = index($0, marker) > 0; first = 0 } if (keep) print }
  ' "$src/README.md" >"$2"
  [ -s "$2" ] || fail "README: no code block for $1"
}
mkdir "$work/c" "$work/cpp"
extract "print_d.c:" "$work/c/print_d.c"
extract "nearest.cpp:" "$work/cpp/nearest.cpp"
extract "CMakeLists.txt for nearest.cpp" "$work/cpp/CMakeLists.txt"

# The files in examples/library are the README's programs, as it says.
for f in print_d.c nearest.cpp CMakeLists.txt; do
  cmp -s "$ex/library/$f" "$work/$( [ "$f" = print_d.c ] && echo c || echo cpp)/$f" ||
    fail "examples/library/$f differs from the README's"
done

featdistD() {
  "$featdist" "$1" "$2" | sed -n 's/^# D(.*) = \(.*\) (all frames)$/\1/p'
}

# The shared library: its soname, and nothing but featdist_ names exported.
so=$lib/libfeatdist.so
major=$(sed -n 's/^#define FEATDIST_VERSION_MAJOR \([0-9]*\)$/\1/p' "$src/include/featdist/featdist.h")
readelf -d "$so" | grep -q "SONAME.*\[libfeatdist\.so\.$major\]" || fail "no soname libfeatdist.so.$major"
others=$(nm -D --defined-only "$so" | awk '{print $NF}' | grep -v '^featdist_' || true)
[ -z "$others" ] || fail "the shared library exports more than featdist_ names: $others"
nm -D --defined-only "$so" | grep -q ' T featdist_align$' || fail "featdist_align is not exported"

# C, with pkg-config alone: shared, then static.
export PKG_CONFIG_PATH="$lib/pkgconfig"
ref=$ex/templates/seven.txt
test=$ex/seven-fast.txt
want=$(featdistD "$ref" "$test")
cd "$work/c"
cc -std=c99 -Wall -Wextra -pedantic -Werror -o print_d print_d.c $(pkg-config --cflags --libs featdist)
cc -static -std=c99 -Wall -Wextra -pedantic -Werror -o print_d_static print_d.c \
  $(pkg-config --static --cflags --libs featdist)
readelf -d print_d | grep -q "NEEDED.*libfeatdist\.so\.$major" || fail "print_d does not use the shared library"
! readelf -d print_d_static 2>/dev/null | grep -q libfeatdist || fail "print_d_static needs the shared library"
got=$(LD_LIBRARY_PATH="$lib" ./print_d "$ref" "$test")
[ "$got" = "$want" ] || fail "C program, shared: D = $got, featdist $want"
got=$(./print_d_static "$ref" "$test")
[ "$got" = "$want" ] || fail "C program, static: D = $got, featdist $want"
# A failure is a message and a status, not a crash.
if ./print_d_static "$ref" "$work/none.txt" 2>err.txt; then fail "print_d ran on a missing file"; fi
grep -qx "cannot open $work/none.txt." err.txt || fail "print_d: $(cat err.txt)"

# C++, with find_package: shared, then static.
cd "$work/cpp"
sed 's/featdist::featdist)/featdist::featdist_static)/' CMakeLists.txt >static.cmake
mkdir static && cp nearest.cpp static/ && mv static.cmake static/CMakeLists.txt
for kind in shared static; do
  dir=$work/cpp
  [ "$kind" = static ] && dir=$work/cpp/static
  cmake -S "$dir" -B "$work/build-$kind" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
    >/dev/null
  cmake --build "$work/build-$kind" >/dev/null
  out=$(LD_LIBRARY_PATH="$lib" "$work/build-$kind/nearest" "$ex/seven-us.txt" "$ex"/templates/*.txt)
  for t in "$ex"/templates/*.txt; do
    got=$(printf '%s\n' "$out" | awk -v p="$t" '$1 == p {print $2}')
    want=$(featdistD "$t" "$ex/seven-us.txt")
    [ "$got" = "$want" ] || fail "C++ program, $kind: D($t) = $got, featdist $want"
  done
  printf '%s\n' "$out" | grep -qx "nearest: $ex/templates/seven.txt" ||
    fail "C++ program, $kind: $out"
done
readelf -d "$work/build-static/nearest" | grep -q libfeatdist && fail "static C++ build needs the shared library"

# The README's commands as pasted, in a fresh directory holding the examples alone, with the
# prefix where the README says to set it (ldconfig, for /usr/local, is left out).
shellBlock() {
  awk -v marker="$1" '
    /^```/ { if (inblock) { if (keep) exit; inblock = 0; next } inblock = ($0 == "```sh"); keep = 0; n = 0; next }
    inblock && index($0, marker) { keep = 1 }
    inblock { lines[++n] = $0 }
    END { if (keep) for (i = 1; i <= n; i++) print lines[i] }
  ' "$src/README.md"
}
mkdir "$work/newcomer"
cp -R "$ex" "$work/newcomer/examples"
{ shellBlock "examples/library/print_d.c"; shellBlock "cmake -S examples/library"; } | grep -v '^ldconfig' >"$work/readme.sh"
grep -q print_d "$work/readme.sh" && grep -q "cmake -S examples/library" "$work/readme.sh" ||
  fail "README: no commands that build examples/library"
out=$(cd "$work/newcomer" && CMAKE_PREFIX_PATH="$prefix" LD_LIBRARY_PATH="$lib" sh -e "$work/readme.sh" 2>&1) ||
  fail "the README's commands failed: $out"
printf '%s\n' "$out" | grep -qx "$(featdistD "$ex/templates/seven.txt" "$ex/seven-fast.txt")" ||
  fail "the README's print_d did not print featdist's D: $out"
printf '%s\n' "$out" | grep -qx "nearest: examples/templates/seven.txt" ||
  fail "the README's nearest did not find seven: $out"

for f in bin/featdist bin/featdist-matrix bin/featdist-spot share/man/man1/featdist.1 \
    share/man/man1/featdist-matrix.1 share/man/man1/featdist-spot.1 \
    include/featdist/featdist.h lib/libfeatdist.a lib/libfeatdist.so lib/libfeatdist.so.$major \
    lib/pkgconfig/featdist.pc lib/cmake/featdist/featdistConfig.cmake; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
echo "the README's C and C++ programs, built against the installed shared and static library, give featdist's D"
