#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz", clang++) and runs each for a bounded time.
# Usage: tests/fuzz/run.sh [seconds per target]   (default: $FUZZ_SECONDS or 30)
# Fails when a target finds an input that crashes or breaks an invariant; the input is left in
# build/fuzz/artifacts/ and belongs in tests/fuzz/seeds/<target>/ once understood.
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds="${1:-${FUZZ_SECONDS:-30}}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

out=build/fuzz
mkdir -p "$out/artifacts"
status=0
for target in fuzz_reader fuzz_value fuzz_align fuzz_api; do
  corpus="$out/corpus/$target"
  mkdir -p "$corpus"
  seeds=(tests/fuzz/seeds/$target/*)
  # Every feature file of the end-to-end fixtures and the examples seeds the reader as well.
  [ "$target" = fuzz_reader ] && seeds+=(tests/e2e/fixtures/*.txt examples/*.txt)
  for f in "${seeds[@]}"; do
    name="$corpus/$(echo "$f" | tr / _)"
    if [ -f "$f" ] && [ ! -e "$name" ]; then cp "$f" "$name"; fi
  done
  echo "== $target: ${seconds}s"
  dict=()
  [ "$target" = fuzz_reader ] || [ "$target" = fuzz_value ] && dict=(-dict=tests/fuzz/reader.dict)
  if ! "$out/tests/fuzz/$target" "$corpus" "${dict[@]}" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$out/artifacts/$target-" 2>"$out/$target.log"; then
    tail -n 40 "$out/$target.log"
    echo "== $target FAILED; inputs in $out/artifacts/"
    status=1
  else
    grep -E '^(stat::number_of_executed_units|stat::new_units_added)' "$out/$target.log" || true
  fi
done
exit "$status"
