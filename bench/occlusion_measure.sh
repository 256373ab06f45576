#!/usr/bin/env bash
# Occlusion figures of glimmerlens on a real frame, for the documented splat and, with
# OCCLUSION set, for the occlusion-aware mode:
#   bash bench/occlusion_measure.sh build/bin FRAME.exr [FOCUS_ID [NEAR_ID [SETTINGS...]]]
# build/bin holds glimmerlens and occlusion_metrics. FOCUS_ID (default 6) is the object held in
# focus, NEAR_ID (default 3) an object in front of it whose spread over the sky is measured (0:
# none); SETTINGS are further --set FIELD=VALUE arguments (default maxObjectDefocus=17.5).
#   MODES="0 1"   the values of occlusionAware to measure (default: 0 only while the program
#                 does not know the field)
#   TIMES=3       filter runs timed per mode (median of --stats)
# Prints, per mode: the share of the focus object's pixels kept within 3 % (away from nearer
# objects), the halo at its top edge, the near object's spread over the sky with the edge step
# at its silhouette, 1 against all processors, and the filter time.
set -euo pipefail
bin=$(realpath "${1:?usage: occlusion_measure.sh BIN_DIR FRAME.exr [FOCUS_ID [NEAR_ID [SETTINGS...]]]}")
frame=$(realpath "${2:?frame}")
focus=${3:-6}
near=${4:-3}
shift $(( $# < 4 ? $# : 4 ))
sets=("$@")
[ ${#sets[@]} -eq 0 ] && sets=(maxObjectDefocus=17.5)
gl="$bin/glimmerlens"
m="$bin/occlusion_metrics"
times=${TIMES:-3}
work=$(mktemp -d /tmp/occlusion.XXXXXX)
trap 'rm -rf "$work"' EXIT

setargs=()
for s in "${sets[@]}"; do setargs+=(--set "$s"); done
if [ -z "${MODES:-}" ]; then
    if "$gl" filter --help 2>/dev/null | grep -q occlusionAware; then MODES="0 1"; else MODES="0"; fi
fi
cores=$(nproc)
echo "frame $(basename "$frame"), focus on object $focus, near object $near, settings ${sets[*]}, $cores processors"

# The input as the output encodes it: every blur width 0.
"$gl" filter "$frame" -o "$work/ref.png" --focus-id "$focus" "${setargs[@]}" \
    --set apertureSize=0 --set maxEnvironmentDefocus=0 >/dev/null 2>&1
if [ "$near" != 0 ]; then
    "$m" remove "$frame" "$near" "$work/without.exr"
fi

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
for mode in $MODES; do
    modeargs=()
    [ "$mode" != 0 ] && modeargs=(--set "occlusionAware=$mode")
    echo "-- occlusionAware=$mode"
    run() { "$gl" filter "$1" -o "$2" --focus-id "$focus" "${setargs[@]}" "${modeargs[@]}" "${@:3}"; }
    run "$frame" "$work/out.png" >/dev/null 2>&1
    "$m" keep "$frame" "$work/ref.png" "$work/out.png" "$focus" || true
    "$m" halo "$frame" "$work/ref.png" "$work/out.png" "$focus" || true
    if [ "$near" != 0 ]; then
        run "$work/without.exr" "$work/without.png" >/dev/null 2>&1
        "$m" spread "$frame" "$work/ref.png" "$work/out.png" "$work/without.png" "$near" || true
    fi
    run "$frame" "$work/one.png" --threads 1 >/dev/null 2>&1
    printf "1 against %d processors: " "$cores"
    "$m" diff "$work/one.png" "$work/out.png" | sed 's/^diff: //'
    t=""
    for i in $(seq "$times"); do
        l=$(run "$frame" "$work/timed.png" --stats 2>&1 | grep -E 'filter [0-9.]+ s' | tail -n 1)
        t="$t $(sed -n 's/.*filter \([0-9.]*\) s.*/\1/p' <<<"$l")"
    done
    echo "filter time (median of $times, $cores processors): $(printf '%s\n' $t | median) s"
    cp "$work/out.png" "${KEEP_OUTPUT:-/dev/null}" 2>/dev/null || true
done
