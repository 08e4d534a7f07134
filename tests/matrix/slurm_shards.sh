#!/bin/sh
# docs/featdist-matrix.slurm as Slurm would run it, without Slurm: three array tasks from the
# environment Slurm gives them, then the join. The joined output is the run without shares,
# the join's status tells a line that is not ok from a share that is missing, and a task run
# again alone completes the shares.
# Usage: slurm_shards.sh FEATDIST_MATRIX SLURM_SCRIPT EXAMPLES_DIR
set -u
script=$2
examples=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
export FEATDIST_MATRIX="$1"
ls "$examples"/templates/*.txt > refs.lst
{ ls "$examples"/*-us.txt; echo missing.txt; } > tests.lst
"$FEATDIST_MATRIX" -R refs.lst -T tests.lst > whole.tsv 2>/dev/null
fail=0
# An array 0-2: tasks are counted from the array's first index.
for id in 0 1 2; do
    SLURM_ARRAY_TASK_ID=$id SLURM_ARRAY_TASK_MIN=0 SLURM_ARRAY_TASK_COUNT=3 \
        bash "$script" refs.lst tests.lst out 2>/dev/null || { echo "task $id failed"; fail=1; }
done
bash "$script" --join out 3
status=$?
if [ "$status" -ne 1 ]; then echo "join ended with $status, not 1 (a test is missing)"; fail=1; fi
if ! cmp -s whole.tsv out/matrix.tsv; then
    echo "the joined shares differ from the whole run:"
    diff whole.tsv out/matrix.tsv | head -10
    fail=1
fi
rm out/share-2.tsv
bash "$script" --join out 3 2>/dev/null
status=$?
if [ "$status" -ne 2 ]; then echo "join without share 2 ended with $status, not 2"; fail=1; fi
# Task 2 run again alone, as an array of its one index, completes the shares.
SLURM_ARRAY_TASK_ID=2 SLURM_ARRAY_TASK_MIN=2 SLURM_ARRAY_TASK_COUNT=1 \
    bash "$script" refs.lst tests.lst out 2>/dev/null || { echo "task 2 run again failed"; fail=1; }
bash "$script" --join out 3 2>/dev/null
if ! cmp -s whole.tsv out/matrix.tsv; then echo "the join after task 2 ran again differs"; fail=1; fi
[ "$fail" -eq 0 ] && echo "three array tasks and the join give the whole run, also with one task run again"
exit "$fail"
