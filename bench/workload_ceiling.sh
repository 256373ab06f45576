#!/usr/bin/env bash
# What this machine gives the render's own work on every core at once: one-worker renders of a
# frame, first alone, then one on each processor at the same time (each its own process, pinned
# to its processor, so that nothing is shared but the machine). A render with n workers can at
# best reach the efficiency printed here (the renders at once against the one alone), whatever
# the way it shares the frame out.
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

filter_seconds() {  # CORE OUTPUT
    local printed seconds
    printed=$(taskset -c "$1" "$gl" filter "$frame" -o "$2" "${options[@]}" --threads 1 --stats 2>&1) || true
    seconds=$(sed -n 's/.*filter \([0-9.]*\) s.*/\1/p' <<<"$printed" | tail -n 1)
    if [ -z "$seconds" ]; then
        echo "workload_ceiling.sh: the filter on $frame gave no time:" >&2
        echo "$printed" | tail -n 3 >&2
        return 1
    fi
    echo "$seconds"
}
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

alone=() at_once=() slowest=()
for round in $(seq 1 "$rounds"); do
    a=$(filter_seconds 0 "$work/alone.exr")
    for core in $(seq 0 $((cores - 1))); do
        filter_seconds "$core" "$work/at_once_$core.exr" > "$work/t$core" &
    done
    wait
    m=$(cat "$work"/t* | median)
    s=$(cat "$work"/t* | sort -g | tail -n 1)
    echo "round $round: alone $a s; $cores at once: median $m s, slowest $s s"
    alone+=("$a") at_once+=("$m") slowest+=("$s")
done
a=$(printf '%s\n' "${alone[@]}" | median)
m=$(printf '%s\n' "${at_once[@]}" | median)
s=$(printf '%s\n' "${slowest[@]}" | median)
awk -v a="$a" -v m="$m" -v s="$s" -v n="$cores" 'BEGIN {
    printf "one worker alone %.3f s; %d at once %.3f s (median), %.3f s (slowest)\n", a, n, m, s
    printf "ceiling for %d workers: %.2f (against the median), %.2f (against the slowest)\n", n, a / m, a / s }'
