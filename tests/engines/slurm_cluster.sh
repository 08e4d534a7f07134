#!/bin/bash
# The README's Slurm commands on a real one-node cluster: munged, slurmctld and slurmd of the
# test's own, with their configuration, keys, spool, state and logs in a directory of their
# own, on 127.0.0.1 and free ports. The array job over 4 tasks and the join with
# --dependency=afterok give the run without shares, byte for byte, for DP and for --nodp
# --nearest. Then a task that is killed: the join refuses with its message and status 2, no
# matrix.tsv appears, and the task run again alone (sbatch --array=K) and the join again give
# the whole run. The daemons are stopped and the directory removed however the test ends.
# Exits 77 (skipped) with the reason when the daemons cannot start.
# Usage: slurm_cluster.sh FEATDIST_MATRIX SLURM_SCRIPT EXAMPLES_DIR
set -u
matrix=$1
script=$2
examples=$3
echo "needs root, slurm-wlm and munge, and a cgroup filesystem on /sys/fs/cgroup: starts munged," \
    "slurmctld and slurmd of its own on 127.0.0.1 and runs array jobs on them (about a minute)"
skip() { echo "skipped: $*"; exit 77; }
for d in munged slurmctld slurmd; do
    [ -x "/usr/sbin/$d" ] || skip "no $d (apt-get install slurm-wlm munge)"
done
for c in sbatch squeue scontrol; do
    command -v "$c" >/dev/null || skip "no $c (apt-get install slurm-client)"
done
[ "$(id -u)" -eq 0 ] || skip "slurmd must run as root to start jobs"
# slurmd will not start without a cgroup filesystem, whatever its plugins (a chroot, many
# containers): cgroup2, or the tmpfs that holds the controllers of version 1.
case "$(stat -fc %T /sys/fs/cgroup 2>/dev/null)" in
    cgroup2fs) ;;
    tmpfs) [ -n "$(ls /sys/fs/cgroup 2>/dev/null)" ] || skip "no cgroup filesystem mounted on /sys/fs/cgroup: slurmd cannot start" ;;
    *) skip "no cgroup filesystem mounted on /sys/fs/cgroup: slurmd cannot start" ;;
esac
# Asked only whether it can run (when the build is configured): it can.
[ -n "${FEATDIST_CHECK_ONLY:-}" ] && exit 0

work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    for p in "${pids[@]}"; do
        for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$p" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
chmod 700 "$work"
mkdir -p "$work/munge" "$work/state" "$work/spool" "$work/jobs"
fail() { echo "$*"; for log in "$work"/*.log "$work"/munge/*.log; do [ -f "$log" ] && { echo "== $log"; tail -n 20 "$log"; }; done; exit 1; }

# munge, its key and socket in the directory.
dd if=/dev/urandom of="$work/munge/munge.key" bs=1024 count=1 2>/dev/null
chmod 400 "$work/munge/munge.key"
/usr/sbin/munged --force --foreground --key-file="$work/munge/munge.key" \
    --socket="$work/munge/munge.socket" --pid-file="$work/munge/munged.pid" \
    --log-file="$work/munge/munged.log" --seed-file="$work/munge/munged.seed" \
    2>"$work/munge/stderr.log" &
pids+=($!)
for _ in $(seq 50); do [ -S "$work/munge/munge.socket" ] && break; sleep 0.1; done
[ -S "$work/munge/munge.socket" ] || fail "munged would not start"

host=$(hostname -s)
export SLURM_CONF="$work/slurm.conf"
# Ports that are free: the first pair on which both daemons come up.
up=
for attempt in 1 2 3 4 5; do
    port=$((20000 + ($$ * 7 + attempt * 1009) % 20000))
    cat >"$SLURM_CONF" <<EOF
ClusterName=featdist-test
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$work/munge/munge.socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SlurmdParameters=config_overrides
ReturnToService=2
MpiDefault=none
MinJobAge=600
NodeName=$host NodeAddr=127.0.0.1 CPUs=8 State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
    /usr/sbin/slurmctld -D -i 2>>"$work/slurmctld.stderr.log" &
    ctld=$!
    /usr/sbin/slurmd -D 2>>"$work/slurmd.stderr.log" &
    slurmd=$!
    pids+=("$ctld" "$slurmd")
    for _ in $(seq 150); do
        if scontrol show node "$host" 2>/dev/null | grep -q 'State=IDLE'; then up=1; break; fi
        kill -0 "$ctld" 2>/dev/null && kill -0 "$slurmd" 2>/dev/null || break
        sleep 0.2
    done
    [ -n "$up" ] && break
    kill "$ctld" "$slurmd" 2>/dev/null
    wait "$ctld" "$slurmd" 2>/dev/null
    rm -rf "$work/state" "$work/spool" && mkdir -p "$work/state" "$work/spool"
done
if [ -z "$up" ]; then
    # A cgroup that slurmd cannot use is this machine's, not the test's: say so in one line.
    cause=$(grep -h -i -m 1 'cgroup' "$work"/slurmd*.log 2>/dev/null | grep -i -m 1 'error\|unable\|fail' || true)
    [ -n "$cause" ] && skip "slurmd cannot use this machine's cgroups: ${cause#*: }"
    fail "the one-node cluster would not come up"
fi

# Waits for job $1 to end; prints its state and exit code (STATE EXIT:SIGNAL), one line per task.
finished() {
    for _ in $(seq 600); do
        [ -z "$(squeue -h -j "$1" 2>/dev/null)" ] && break
        sleep 0.2
    done
    scontrol -o show job "$1" | sed -n 's/.*JobState=\([A-Z_]*\).* ExitCode=\([0-9:]*\).*/\1 \2/p'
}

cd "$work/jobs" || exit 1
cp "$script" featdist-matrix.slurm
ls "$examples"/templates/*.txt >refs.lst
ls "$examples"/*-fast.txt "$examples"/*-us.txt >tests.lst
export FEATDIST_MATRIX="$matrix"
status=0
for mode in "" "--nodp --nearest"; do
    out=out${mode:+-nearest}
    "$matrix" $mode -R refs.lst -T tests.lst >whole.tsv
    # The README's two commands.
    job=$(sbatch --parsable --array=1-4 featdist-matrix.slurm refs.lst tests.lst "$out" $mode) ||
        fail "sbatch refused the array job"
    join=$(sbatch --parsable --dependency=afterok:"$job" featdist-matrix.slurm --join "$out" 4) ||
        fail "sbatch refused the join"
    states=$(finished "$job")
    [ "$(finished "$join")" = "COMPLETED 0:0" ] || fail "${mode:-DP}: the join did not complete: $(finished "$join"); tasks: $states"
    cmp -s whole.tsv "$out/matrix.tsv" || { echo "${mode:-DP}: the joined shares differ:"; diff whole.tsv "$out/matrix.tsv" | head; status=1; }
done

# A task killed: task 3 of a new array job.
cat >killer.sh <<EOF
#!/bin/sh
case "\$*" in *"--shard 3/4"*) [ -e "$work/jobs/kill-share-3" ] && kill -KILL \$\$ ;; esac
exec "$matrix" "\$@"
EOF
chmod +x killer.sh
touch kill-share-3
export FEATDIST_MATRIX="$work/jobs/killer.sh"
"$matrix" -R refs.lst -T tests.lst >whole.tsv
job=$(sbatch --parsable --array=1-4 featdist-matrix.slurm refs.lst tests.lst again) || fail "sbatch refused"
states=$(finished "$job")
[ "$(echo "$states" | grep -c '^COMPLETED 0:0')" -eq 3 ] && [ "$(echo "$states" | grep -c '^FAILED')" -eq 1 ] ||
    fail "expected three tasks done and one failed: $states"
bash featdist-matrix.slurm --join again 4 2>join.err
joined=$?
[ "$joined" -eq 2 ] || { echo "the join without share 3 ended with $joined, not 2"; status=1; }
grep -qx "featdist-matrix.slurm: share 3 of 4 is missing in again" join.err ||
    { echo "the join said: $(cat join.err)"; status=1; }
[ ! -e again/matrix.tsv ] || { echo "a matrix.tsv was left after a failed join"; status=1; }
ls again | grep -q 'share-3.tsv' && { echo "share 3 left behind: $(ls again)"; status=1; }
# Task 3 run again alone, then the join, as the manual and the script say.
rm kill-share-3
again=$(sbatch --parsable --array=3 featdist-matrix.slurm refs.lst tests.lst again) || fail "sbatch refused"
join=$(sbatch --parsable --dependency=afterok:"$again" featdist-matrix.slurm --join again 4) || fail "sbatch refused"
finished "$again" >/dev/null
[ "$(finished "$join")" = "COMPLETED 0:0" ] || fail "the join after task 3 ran again did not complete"
cmp -s whole.tsv again/matrix.tsv || { echo "after task 3 ran again, the join differs"; status=1; }

[ "$status" -eq 0 ] && echo "array jobs and joins on a one-node Slurm cluster give the whole run; a killed task run again completes it"
exit "$status"
