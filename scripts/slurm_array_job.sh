#!/usr/bin/env bash
# A Slurm job array over a sequence: each array task filters or renders its share of the frames.
#
#   sbatch --array=0-3 --cpus-per-task=3 scripts/slurm_array_job.sh \
#       filter 'shot.####.exr' -o 'out/shot.####.exr' --frames 1-240 --focus-distance 12
#   sbatch --array=0-7 scripts/slurm_array_job.sh render shot.glmscene.json -o 'out/shot.####.exr'
#
# The arguments are glimmerlens's; the script adds --task slurm (this task's share),
# --skip-existing (a task that runs again writes only what is missing) and --create-folders,
# and, when GLM_MANIFEST_DIR is set, a manifest per task there. GLIMMERLENS names the program
# (default: glimmerlens on PATH). Without --threads the program takes --cpus-per-task.
#
# Exit status 75 (a frame not yet on disk, memory ran out) puts the task back in the queue:
# by the cluster's RequeueExit=75 where it has it, else by the script itself, at most
# GLM_RETRIES times (default 3; Slurm delays a requeued task by about two minutes).
# scancel, or the time limit, during a write leaves no partial frame: the program abandons
# the frame it is on and removes its temporary file.
#SBATCH --job-name=glimmerlens
#SBATCH --output=glimmerlens-%A_%a.log
#SBATCH --open-mode=append
#SBATCH --requeue
set -uo pipefail

program=${GLIMMERLENS:-glimmerlens}
retries=${GLM_RETRIES:-3}
task="${SLURM_ARRAY_JOB_ID:-${SLURM_JOB_ID:-0}}_${SLURM_ARRAY_TASK_ID:-0}"
echo "== $(date -u '+%F %T') task $task on $(hostname -s), try $((${SLURM_RESTART_COUNT:-0} + 1))"

extra=(--task slurm --skip-existing --create-folders)
if [ -n "${GLM_MANIFEST_DIR:-}" ]; then
    extra+=(--manifest "$GLM_MANIFEST_DIR/glimmerlens-$task.json")
fi

# The program stops at the next frame on SIGTERM and removes its temporary file; the trap
# passes the signal on (Slurm may signal only this shell) and waits for that to be done.
child=
stop() {
    if [ -n "$child" ]; then
        kill -TERM "$child" 2>/dev/null
        wait "$child"
    fi
    echo "== $(date -u '+%F %T') task $task stopped by a signal"
    exit 143
}
trap stop TERM INT

"$program" "$@" "${extra[@]}" &
child=$!
wait "$child"
status=$?
child=

if [ "$status" -eq 75 ]; then
    if scontrol show config 2>/dev/null | grep -E '^RequeueExit ' | grep -q -w 75; then
        echo "== task $task: frames may pass on a later try; the cluster requeues the task"
    elif [ "${SLURM_RESTART_COUNT:-0}" -lt "$retries" ]; then
        echo "== task $task: frames may pass on a later try; requeueing the task"
        scontrol requeue "${SLURM_JOB_ID}"
    else
        echo "== task $task: frames still fail after $retries retries"
    fi
fi
echo "== $(date -u '+%F %T') task $task ended with status $status"
exit "$status"
