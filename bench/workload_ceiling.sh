#!/usr/bin/env bash
# What this machine gives the render's own work on every core at once: one-worker renders of a
# frame, first alone, then one on each processor at the same time (each its own process, pinned
# to its processor, so that nothing is shared but the machine). A render with n workers can at
# best reach the efficiency printed here (the renders at once against the one alone), whatever
# the way it shares the frame out: against the mean of their speeds when the work moves to
# whichever worker is free, against the slowest when it cannot.
# Each round then runs the render itself with a worker on every processor, and the same workers
# all on one processor: its efficiency in the same spell, and the work its sharing of the frame
# adds (the second against the one worker alone: on one processor, no other busy core slows it).
#   bash bench/workload_ceiling.sh build/bin/glimmerlens FRAME [ROUNDS [filter options...]]
# Prints each round's times and the medians.
set -euo pipefail
usage="usage: workload_ceiling.sh PATH/TO/glimmerlens FRAME [ROUNDS [filter options...]]"
[ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
[ -x "$1" ] || { echo "workload_ceiling.sh: $1: not an executable program" >&2; exit 2; }
[ -f "$2" ] || { echo "workload_ceiling.sh: $2: no such frame" >&2; exit 2; }
gl=$(realpath "$1")
frame=$(realpath "$2")
rounds=${3:-3}
shift $(($# < 3 ? $# : 3))
options=("$@")
[ ${#options[@]} -gt 0 ] || options=(--focus-id 6 --set maxObjectDefocus=17.5)
cores=$(nproc)
work=$(mktemp -d /tmp/workload-ceiling.XXXXXX); trap 'rm -rf "$work"' EXIT

filter_seconds() {  # CORES OUTPUT THREADS: the filter's time, on the processors CORES
    local printed seconds
    printed=$(taskset -c "$1" "$gl" filter "$frame" -o "$2" "${options[@]}" --threads "$3" --stats 2>&1) || true
    seconds=$(sed -n 's/.*filter \([0-9.]*\) s.*/\1/p' <<<"$printed" | tail -n 1)
    if [ -z "$seconds" ]; then
        echo "workload_ceiling.sh: the filter on $frame gave no time:" >&2
        echo "$printed" | tail -n 3 >&2
        return 1
    fi
    echo "$seconds"
}
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

alone=() at_once=() slowest=() mean_speed=() shared=() one_core=()
for round in $(seq 1 "$rounds"); do
    a=$(filter_seconds 0 "$work/alone.exr" 1)
    for core in $(seq 0 $((cores - 1))); do
        filter_seconds "$core" "$work/at_once_$core.exr" 1 > "$work/t$core" &
    done
    wait
    m=$(cat "$work"/t* | median)
    s=$(cat "$work"/t* | sort -g | tail -n 1)
    v=$(cat "$work"/t* | awk -v a="$a" '{sum += a / $1} END {print sum / NR}')
    r=$(filter_seconds "0-$((cores - 1))" "$work/shared.exr" "$cores")
    p=$(filter_seconds 0 "$work/one_core.exr" "$cores")
    echo "round $round: alone $a s; $cores at once: median $m s, slowest $s s;" \
         "$cores workers $r s, on one processor $p s"
    alone+=("$a") at_once+=("$m") slowest+=("$s") mean_speed+=("$v") shared+=("$r") one_core+=("$p")
done
a=$(printf '%s\n' "${alone[@]}" | median)
m=$(printf '%s\n' "${at_once[@]}" | median)
s=$(printf '%s\n' "${slowest[@]}" | median)
v=$(printf '%s\n' "${mean_speed[@]}" | median)
r=$(printf '%s\n' "${shared[@]}" | median)
p=$(printf '%s\n' "${one_core[@]}" | median)
awk -v a="$a" -v m="$m" -v s="$s" -v v="$v" -v r="$r" -v p="$p" -v n="$cores" 'BEGIN {
    printf "one worker alone %.3f s; %d at once %.3f s (median), %.3f s (slowest)\n", a, n, m, s
    printf "ceiling for %d workers: %.2f (their mean speed), %.2f (against the median), %.2f (against the slowest)\n", n, v, a / m, a / s
    printf "the render with %d workers: %.3f s, efficiency %.2f (%.0f %% of the mean-speed ceiling)\n", n, r, a / (n * r), 100 * a / (n * r) / v
    printf "its %d workers on one processor: %.3f s, %.2f x the one worker'"'"'s work\n", n, p, p / a }'
