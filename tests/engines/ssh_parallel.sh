#!/bin/sh
# The README's GNU parallel recipe over ssh, for real: an sshd of its own on 127.0.0.1 and a
# free port, with a host key and a user key made here, serves two "hosts"; featdist-matrix
# shares run through it in a directory whose name holds spaces, on paths that hold spaces,
# and joined they are the run without shares, byte for byte. Nothing is left running or
# written outside the test's own directory. Exits 77 (skipped) with the reason when sshd,
# ssh or GNU parallel is missing.
# Usage: ssh_parallel.sh FEATDIST_MATRIX EXAMPLES_DIR
set -u
matrix=$1
examples=$2
echo "needs openssh-server, openssh-client and parallel: starts an sshd of its own on 127.0.0.1" \
    "and runs shares through it with GNU parallel (a few seconds)"
skip() { echo "skipped: $*"; exit 77; }
[ -x /usr/sbin/sshd ] || skip "no sshd (apt-get install openssh-server)"
command -v ssh >/dev/null && command -v ssh-keygen >/dev/null ||
    skip "no ssh client (apt-get install openssh-client)"
parallel --version 2>/dev/null | grep -q '^GNU parallel' || skip "no GNU parallel (apt-get install parallel)"
# Asked only whether it can run (when the build is configured): it can.
[ -n "${FEATDIST_CHECK_ONLY:-}" ] && exit 0

work=$(mktemp -d)
sshdPid=
madeRunDir=
cleanup() {
    [ -n "$sshdPid" ] && kill "$sshdPid" 2>/dev/null && wait "$sshdPid" 2>/dev/null
    [ -n "$madeRunDir" ] && rmdir /run/sshd 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# sshd run by root insists on its privilege separation directory; one made here goes again.
if [ "$(id -u)" -eq 0 ] && [ ! -d /run/sshd ]; then
    mkdir -p /run/sshd && chmod 755 /run/sshd && madeRunDir=1
fi

ssh-keygen -q -t ed25519 -N '' -f "$work/host_key" || exit 1
ssh-keygen -q -t ed25519 -N '' -f "$work/user_key" || exit 1
cp "$work/user_key.pub" "$work/authorized_keys"
chmod 700 "$work"
user=$(id -un)

# A free port: the first that this sshd can listen on.
for port in $(seq 42200 7 42900); do
    cat >"$work/sshd_config" <<EOF
Port $port
ListenAddress 127.0.0.1
HostKey $work/host_key
AuthorizedKeysFile $work/authorized_keys
PidFile $work/sshd.pid
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
StrictModes no
UsePAM no
LogLevel ERROR
EOF
    /usr/sbin/sshd -D -f "$work/sshd_config" -E "$work/sshd.log" &
    sshdPid=$!
    cat >"$work/ssh_config" <<EOF
Host host1 host2
    HostName 127.0.0.1
    Port $port
    User $user
    IdentityFile $work/user_key
    IdentitiesOnly yes
    StrictHostKeyChecking no
    UserKnownHostsFile $work/known_hosts
    BatchMode yes
    ConnectTimeout 5
    LogLevel ERROR
EOF
    up=
    for _ in $(seq 50); do
        kill -0 "$sshdPid" 2>/dev/null || break
        if ssh -F "$work/ssh_config" host1 true 2>/dev/null; then up=1; break; fi
        sleep 0.1
    done
    [ -n "$up" ] && break
    kill "$sshdPid" 2>/dev/null
    wait "$sshdPid" 2>/dev/null
    sshdPid=
done
[ -n "$sshdPid" ] || { echo "sshd would not start:"; cat "$work/sshd.log"; exit 1; }

# The corpus, in a directory and under names with spaces.
dir="$work/a corpus"
mkdir -p "$dir/takes of words" "$dir/bin"
ln -s "$matrix" "$dir/bin/featdist-matrix"
for f in "$examples"/templates/*.txt; do cp "$f" "$dir/takes of words/template $(basename "$f")"; done
for f in "$examples"/*-fast.txt "$examples"/*-us.txt; do cp "$f" "$dir/takes of words/$(basename "$f")"; done
cd "$dir" || exit 1
ls "takes of words"/template* | sed 's|^|./|' >refs.lst
ls "takes of words"/*-fast.txt "takes of words"/*-us.txt >tests.lst
export HOME="$work" PATH="$dir/bin:$PATH"

fail=0
# The jobs really run through this sshd, in the directory given.
through=$(parallel --will-cite -k -j 1 --ssh "ssh -F '$work/ssh_config'" --sshlogin host1,host2 \
    --workdir "$PWD" 'echo ${SSH_CONNECTION%% *} "$(pwd)" {}' ::: 1 2)
expected=$(printf '127.0.0.1 %s 1\n127.0.0.1 %s 2' "$PWD" "$PWD")
[ "$through" = "$expected" ] || { echo "jobs did not run through sshd: $through"; fail=1; }
for mode in "" --nearest; do
    featdist-matrix $mode -R refs.lst -T tests.lst >whole.tsv || fail=1
    # The README's recipe, with the two hosts of this sshd; --env hands the PATH over.
    parallel --will-cite -k -j 1 --ssh "ssh -F '$work/ssh_config'" --env PATH \
        --sshlogin host1,host2 --workdir "$PWD" \
        featdist-matrix $mode --shard {}/8 -R refs.lst -T tests.lst ::: $(seq 8) >matrix.tsv ||
        { echo "${mode:-pairs}: parallel over ssh failed"; fail=1; }
    if ! cmp -s whole.tsv matrix.tsv || [ "$(wc -l <whole.tsv)" -lt 9 ]; then
        echo "${mode:-pairs}: eight shares over ssh differ from the whole run:"
        diff whole.tsv matrix.tsv | head -10
        fail=1
    fi
done
[ "$fail" -eq 0 ] && echo "eight shares over ssh on two hosts, joined, are the whole run"
exit "$fail"
