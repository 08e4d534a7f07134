#!/bin/bash
#SBATCH --job-name=featdist-matrix
#SBATCH --cpus-per-task=8
#SBATCH --time=02:00:00
#SBATCH --output=featdist-matrix-%A_%a.log
#
# featdist-matrix on a Slurm cluster: each task of an array job computes one share of the
# output, and a join step run after them all concatenates the shares, in order, into the
# output of the whole run. Submit both from the directory the lists' paths are relative to:
#
#   job=$(sbatch --parsable --array=1-16 featdist-matrix.slurm refs.lst tests.lst out)
#   sbatch --dependency=afterok:"$job" featdist-matrix.slurm --join out 16
#
# A task:   featdist-matrix.slurm REFS TESTS OUTDIR [featdist-matrix options...]
#   Task K of N (K counted from 1 whatever the array's first index, N = SLURM_ARRAY_TASK_COUNT)
#   runs featdist-matrix --shard K/N -R REFS -T TESTS and writes OUTDIR/share-K.tsv, under a
#   temporary name until it is complete, featdist-matrix's exit status to OUTDIR/share-K.status
#   and its messages to OUTDIR/share-K.err (and to the task's log). TESTS "" compares every reference with every reference. Options
#   such as --nodp, --nearest or --precision full follow and must be the same in every task.
#   The task fails (and the join never runs) only when featdist-matrix produced no complete
#   share: status 1, some pair not ok, still counts as done. The array's first index and N are
#   kept in OUTDIR/shares, so that a task that failed can be run again alone, as an array of
#   its one index (sbatch --array=K ... with the same OUTDIR), and the join then run again.
# The join: featdist-matrix.slurm --join OUTDIR N
#   Checks that all N shares are complete and writes OUTDIR/matrix.tsv. Exit status 0 when
#   every share ended with 0, 1 when some line is not ok, 2 when a share is missing.
#
# The program is featdist-matrix from PATH, or FEATDIST_MATRIX. Threads: the task's CPUs.
set -euo pipefail

program=${FEATDIST_MATRIX:-featdist-matrix}

if [ "${1:-}" = "--join" ]; then
  out=$2
  n=$3
  worst=0
  for k in $(seq 1 "$n"); do
    if [ ! -f "$out/share-$k.tsv" ] || [ ! -f "$out/share-$k.status" ]; then
      echo "featdist-matrix.slurm: share $k of $n is missing in $out" >&2
      exit 2
    fi
    status=$(cat "$out/share-$k.status")
    if [ "$status" -gt "$worst" ]; then worst=$status; fi
  done
  for k in $(seq 1 "$n"); do cat "$out/share-$k.tsv"; done > "$out/matrix.tsv.part"
  mv "$out/matrix.tsv.part" "$out/matrix.tsv"
  exit "$worst"
fi

refs=$1
tests=$2
out=$3
shift 3
: "${SLURM_ARRAY_TASK_ID:?run as a Slurm array job: sbatch --array=1-N ...}"
mkdir -p "$out"
first=${SLURM_ARRAY_TASK_MIN:-1}
n=$SLURM_ARRAY_TASK_COUNT
if [ "$n" -eq 1 ] && [ -f "$out/shares" ]; then
  # One index run again alone: the shares are those of the array that made OUTDIR.
  read -r n first < "$out/shares"
else
  echo "$n $first" > "$out/shares.$SLURM_ARRAY_TASK_ID.part"
  mv "$out/shares.$SLURM_ARRAY_TASK_ID.part" "$out/shares"
fi
k=$((SLURM_ARRAY_TASK_ID - first + 1))
if [ "$k" -lt 1 ] || [ "$k" -gt "$n" ]; then
  echo "featdist-matrix.slurm: array index $SLURM_ARRAY_TASK_ID is not one of the $n shares of $out" >&2
  exit 2
fi
testArgs=()
[ -n "$tests" ] && testArgs=(-T "$tests")
jobs=()
[ -n "${SLURM_CPUS_PER_TASK:-}" ] && jobs=(-j "$SLURM_CPUS_PER_TASK")
status=0
"$program" --no-progress "${jobs[@]}" --shard "$k/$n" -R "$refs" "${testArgs[@]}" "$@" \
  > "$out/share-$k.tsv.part" 2> "$out/share-$k.err" || status=$?
cat "$out/share-$k.err" >&2
# 0: every pair ok; 1: some pair is not ok, or the output could not be written, which the
# message tells apart. Anything else (a usage error, a signal) leaves no share behind either.
if [ "$status" -gt 1 ] || grep -q 'cannot write standard output' "$out/share-$k.err"; then
  rm -f "$out/share-$k.tsv.part"
  exit $((status > 1 ? status : 1))
fi
mv "$out/share-$k.tsv.part" "$out/share-$k.tsv"
echo "$status" > "$out/share-$k.status"
