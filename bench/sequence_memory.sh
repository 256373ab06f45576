#!/usr/bin/env bash
# Memory over a sequence: FRAME filtered COUNT times as one sequence (symbolic links to it),
# the program's peak resident memory of each frame (VmHWM, reset after every "Wrote" line) and
# what it holds as it reports each frame written (VmRSS), in MB; then the growth from the third
# frame to the last (the last frame's figures are missing when the program ended first) and the least-squares slope of the peaks over the frames after the second.
# "Held" is read as the line arrives; now and then the next frame has begun by then.
# Usage: [GLM_OUT_EXT=tif] sequence_memory.sh BIN FRAME COUNT [filter options...]
set -euo pipefail
bin=$1 frame=$2 count=$3
shift 3
ext=${GLM_OUT_EXT:-exr}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in" "$work/out"
for ((k = 1; k <= count; ++k)); do ln -s "$(realpath "$frame")" "$(printf '%s/in/f.%04d.exr' "$work" "$k")"; done
coproc GLM { exec "$bin" filter "$work/in/f.####.exr" -o "$work/out/f.####.$ext" --frames "1-$count" "$@" 2>/dev/null; }
pid=$GLM_PID
exec {out}<&"${GLM[0]}"  # bash drops GLM when the program ends
peaks=() held=()
while IFS= read -r line <&"$out"; do
    [[ $line == Wrote* ]] || continue
    # Read at once (no process started first), before the next frame takes its memory.
    status=$(<"/proc/$pid/status") 2>/dev/null || break  # the last frame may end the program first
    echo 5 2>/dev/null >"/proc/$pid/clear_refs" || break
    hwm=$(sed -n 's/^VmHWM:\s*\([0-9]*\).*/\1/p' <<<"$status")
    rss=$(sed -n 's/^VmRSS:\s*\([0-9]*\).*/\1/p' <<<"$status")
    peaks+=("$hwm") held+=("$rss")
done
wait "$pid" || true
printf '%s\n' "${peaks[@]}" | paste -d' ' - <(printf '%s\n' "${held[@]}") | awk -v n="$count" '
    { peak[NR] = $1 / 1024; held[NR] = $2 / 1024 }
    END {
        if (NR < 4) { print "fewer than 4 frames written"; exit 1 }
        line = "peak per frame:"; for (k = 1; k <= NR; ++k) line = line sprintf(" %.1f", peak[k]); print line
        line = "held as written:"; for (k = 1; k <= NR; ++k) line = line sprintf(" %.1f", held[k]); print line
        for (k = 3; k <= NR; ++k) { sx += k; sy += peak[k]; sxx += k * k; sxy += k * peak[k]; m++ }
        slope = (m * sxy - sx * sy) / (m * sxx - sx * sx)
        hi = 0; for (k = 3; k <= NR; ++k) if (peak[k] > hi) hi = peak[k]
        printf "frames %d; first %.1f, second %.1f, third %.1f, last %.1f, highest after the second %.1f MB; slope from the third on %.4f MB a frame\n",
            NR, peak[1], peak[2], peak[3], peak[NR], hi, slope
    }'
