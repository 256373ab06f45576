#!/usr/bin/env bash
# A one-node Slurm cluster on this machine, for trying farm runs out: munged, slurmctld and
# slurmd started by hand (no systemd), listening on 127.0.0.1 only, with their configuration,
# state and logs in a folder of their own.
#
#   scripts/slurm_local_cluster.sh start DIR   # prints the export line that points the clients at it
#   scripts/slurm_local_cluster.sh stop DIR
#
# Then, in the same shell: export SLURM_CONF=DIR/slurm.conf; sbatch ...; squeue. Needs root
# (the daemons run as root) and Debian's slurm-wlm and munge. GLM_SLURM_PORT chooses the first
# of the two ports (default: one from the folder's name, 20000 ... 29998).
set -euo pipefail

usage() { echo "usage: $0 start|stop DIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
action=$1
mkdir -p "$2"
dir=$(cd "$2" && pwd)

stop() {
    local name pid
    for name in slurmd slurmctld munged; do
        [ -f "$dir/run/$name.pid" ] || continue
        pid=$(cat "$dir/run/$name.pid" 2>/dev/null || true)
        [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null || true
        rm -f "$dir/run/$name.pid"
    done
}

start() {
    for tool in munged mungekey slurmctld slurmd sinfo; do
        command -v "$tool" >/dev/null || { echo "$0: $tool is missing (apt-get install slurm-wlm munge)" >&2; exit 3; }
    done
    [ "$(id -u)" -eq 0 ] || { echo "$0: the daemons are started as root; run it as root" >&2; exit 3; }
    stop
    mkdir -p "$dir/run" "$dir/log" "$dir/state" "$dir/spool" "$dir/munge"
    chmod 0755 "$dir" "$dir/run" "$dir/munge"
    # munged keeps its pid and seed where the package expects them unless told; made first,
    # as systemd would.
    mkdir -p /run/munge
    chmod 0755 /run/munge
    [ -f "$dir/munge/munge.key" ] || mungekey --create --keyfile="$dir/munge/munge.key" >/dev/null
    chmod 0600 "$dir/munge/munge.key"
    munged --force --socket="$dir/munge/munge.socket" --key-file="$dir/munge/munge.key" \
        --pid-file="$dir/run/munged.pid" --seed-file="$dir/munge/munged.seed" \
        --log-file="$dir/log/munged.log" 2>>"$dir/log/munged.log"

    local port=${GLM_SLURM_PORT:-$((20000 + $(printf '%s' "$dir" | cksum | cut -d' ' -f1) % 5000 * 2))}
    local host
    host=$(hostname -s)
    # The node as slurmd finds this machine: its processors, cores and memory.
    local node
    node=$(slurmd -C | head -n 1 | sed "s/^NodeName=[^ ]*/NodeName=$host NodeAddr=127.0.0.1/")
    cat >"$dir/slurm.conf" <<CONF
ClusterName=glimmerlens
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
CommunicationParameters=NoInAddrAny,NoCtldInAddrAny
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge/munge.socket
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/run/slurmctld.pid
SlurmdPidFile=$dir/run/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/affinity
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/backfill
MpiDefault=none
JobCompType=jobcomp/none
AccountingStorageType=accounting_storage/none
ReturnToService=2
SlurmctldTimeout=30
SlurmdTimeout=30
KillWait=10
RequeueExit=75
MinJobAge=600
$node State=UNKNOWN
PartitionName=main Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
    export SLURM_CONF=$dir/slurm.conf
    slurmctld -i -f "$dir/slurm.conf" 2>>"$dir/log/slurmctld.log"
    slurmd -f "$dir/slurm.conf" 2>>"$dir/log/slurmd.log"
    # Ready when the node takes jobs.
    for _ in $(seq 100); do
        if sinfo -h -N -o '%T' 2>/dev/null | grep -q -E '^(idle|mixed|allocated)'; then
            echo "export SLURM_CONF=$dir/slurm.conf"
            return 0
        fi
        sleep 0.2
    done
    echo "$0: the node did not come up; logs in $dir/log" >&2
    tail -n 20 "$dir/log/slurmctld.log" "$dir/log/slurmd.log" >&2 || true
    stop
    exit 4
}

case $action in
    start) start ;;
    stop) stop ;;
    *) usage ;;
esac
