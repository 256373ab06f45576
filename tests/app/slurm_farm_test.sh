#!/usr/bin/env bash
# The farm for real: a one-node Slurm cluster on 127.0.0.1, started here, runs a job array over
# a short sequence with scripts/slurm_array_job.sh. One frame is not on disk when its task
# first runs: that task must end with the retry status, be requeued, and write the frame on
# its second try. The frames the array writes must equal, byte for byte, those of one run on
# this machine with all its processors (each task has two).
#   slurm_farm_test.sh BIN_DIR SOURCE_DIR
# Skipped (status 77) where slurm-wlm and munge are not installed or the cluster does not start.
set -uo pipefail
bin=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; tail -n 40 "$work"/log/*.log 2>/dev/null; exit 1; }

[ "$(id -u)" -eq 0 ] || skip "the cluster's daemons run as root; this test needs root"
for tool in munged mungekey slurmctld slurmd sbatch squeue scontrol; do
    command -v "$tool" >/dev/null || skip "$tool is missing: install slurm-wlm and munge (apt-get install slurm-wlm munge)"
done

work=$(mktemp -d /tmp/glm-slurm-test.XXXXXX)
cluster=$work/cluster
cleanup() {
    bash "$src/scripts/slurm_local_cluster.sh" stop "$cluster" >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT
if ! env=$(bash "$src/scripts/slurm_local_cluster.sh" start "$cluster"); then
    skip "the one-node cluster did not start (its logs are printed above)"
fi
eval "$env"
echo "cluster up: $SLURM_CONF"

glm=$bin/glimmerlens
frames=1-6
# Six frames of a moving scene, then one run of the filter over them on this machine.
"$glm" render "$src/examples/animated.glmscene.json" --frames $frames -o "$work/in/f.####.exr" \
    --create-folders >/dev/null 2>&1 || fail "the input frames could not be made"
filter=(filter "$work/in/f.####.exr" --frames $frames --focus-distance 9 --set apertureSize=40)
"$glm" "${filter[@]}" -o "$work/local/o.####.exr" --create-folders >/dev/null 2>&1 ||
    fail "the local run failed"

# Frame 4 (task 0's second frame of three tasks, interleaved) is not there yet.
mv "$work/in/f.0004.exr" "$work/held.exr"
mkdir -p "$work/log"
job=$(sbatch --parsable --array=0-2 --cpus-per-task=2 --chdir="$work" \
    --output="$work/log/glm-%A_%a.log" \
    --export=ALL,GLIMMERLENS="$glm",GLM_MANIFEST_DIR="$work/manifests" \
    "$src/scripts/slurm_array_job.sh" "${filter[@]}" -o "$work/out/o.####.exr") ||
    fail "sbatch refused the job"
job=${job%%;*}
echo "submitted array job $job"

wait_for() {  # seconds, then a command that succeeds when done
    local limit=$1
    shift
    for _ in $(seq $((limit * 5))); do
        "$@" && return 0
        sleep 0.2
    done
    return 1
}
log0=$work/log/glm-${job}_0.log
wait_for 60 grep -q -E "^(Result: 4 retry |== .* ended)" "$log0" 2>/dev/null
grep -q "^Result: 4 retry " "$log0" || fail "task 0 did not report frame 4 for a retry"
# The frame arrives; the requeued task may start at once instead of after Slurm's delay.
mv "$work/held.exr" "$work/in/f.0004.exr"
wait_for 30 bash -c "squeue -h -j ${job}_0 -o %r | grep -q BeginTime" || fail "task 0 was not requeued"
scontrol update JobId="${job}_0" StartTime=now || fail "the requeued task could not be started"
wait_for 90 bash -c "[ -z \"\$(squeue -h -j $job)\" ]" || fail "the array did not finish"

for t in 0 1 2; do
    grep -q "ended with status 0" "$work/log/glm-${job}_$t.log" || fail "task $t did not end with status 0"
done
[ "$(grep -c '^== .* try ' "$log0")" -eq 2 ] || fail "task 0 ran other than twice"
grep -q "^Result: 1 skipped " "$log0" || fail "task 0's second try redid frame 1"
grep -q "^Result: 4 done " "$log0" || fail "task 0's second try did not write frame 4"
for f in 1 2 3 4 5 6; do
    name=o.000$f.exr
    cmp "$work/local/$name" "$work/out/$name" || fail "$name differs from the local run's"
done
leftovers=$(find "$work/out" -name '.*')
[ -z "$leftovers" ] || fail "temporary files were left: $leftovers"
grep -q '"status": "done"' "$work/manifests/glimmerlens-${job}_0.json" || fail "task 0's manifest says no frame was done"
echo "6 frames from 3 tasks, one requeued, equal to the local run"
