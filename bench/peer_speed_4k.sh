#!/usr/bin/env bash
# The peers beside glimmerlens on the shared still at 4K: the frame resampled to 3840 x 2160
# without filtering (each pixel four times), so every blur is twice as wide and a full-quality
# splat lays 16 times the deposits. Runs the shared peer script on a copy of its folders that
# holds the 4K frame under the still's name, with the peers' blur limits doubled as well.
#   bash bench/peer_speed_4k.sh build/bin/glimmerlens [SHARED]   (SHARED: ../shared by default)
# Needs what peer_speed.sh needs, and oiiotool (openimageio-tools).
set -euo pipefail
gl=$(realpath "${1:?usage: peer_speed_4k.sh PATH/TO/glimmerlens [SHARED]}")
shared=$(realpath "${2:-../shared}")
work=$(mktemp -d /tmp/peer-4k.XXXXXX); trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bench" "$work/frames"
cp "$shared/bench/"*.py "$shared/bench/peer_speed.sh" "$work/bench/"
oiiotool "$shared/frames/still_1920x1080.exr" --resample:interp=0 3840x2160 \
    -o "$work/frames/still_1920x1080.exr"
/usr/bin/python3 - "$shared/frames/still_1920x1080.json" "$work/frames/still_1920x1080.json" <<'PY'
import json, sys
side = json.load(open(sys.argv[1]))
side["resolution"] = [2 * v for v in side["resolution"]]
k = side["camera"].get("intrinsics_px", {})
for key in ("fx", "fy", "cx", "cy"):
    if key in k:
        k[key] *= 2
json.dump(side, open(sys.argv[2], "w"), indent=1)
PY
# Twice the widest blur for the peers too.
sed -i 's/^RMAX = 48\.0/RMAX = 96.0/' "$work/bench/peer_inputs.py"
sed -i 's/max_r=10/max_r=20/' "$work/bench/peer_speed.sh"
grep -q '^RMAX = 96.0' "$work/bench/peer_inputs.py" || { echo "$0: the peers' blur limit was not found" >&2; exit 1; }
bash "$work/bench/peer_speed.sh" "$gl"
