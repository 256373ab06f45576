#!/usr/bin/env bash
# The occlusion figures of occlusion_measure.sh for the de-focus tools artists use today, on the
# project's 1920x1080 still focused on the Torus: the compositor Defocus node of a popular 3D
# suite (Blender) and GEGL's variable blur, fed as the project's peer scripts feed them.
#   bash bench/occlusion_peers.sh build/bin [SHARED]     (SHARED: the project's shared folder,
#                                                        default ../shared, with frames/ and bench/)
# Needs: apt-get install -y blender gegl python3-openimageio python3-numpy
# The near post's spread needs each tool's output of the frame without the post too: the peer
# scripts read the still from their own folder's ../frames, so they run from a copy beside a
# frame whose post is replaced by sky.
set -euo pipefail
bin=$(realpath "${1:?usage: occlusion_peers.sh BIN_DIR [SHARED]}")
shared=$(realpath "${2:-../shared}")
m="$bin/occlusion_metrics"
frame="$shared/frames/still_1920x1080.exr"
work=$(mktemp -d /tmp/occlusion-peers.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The input as the program's output encodes it (every blur width 0), the reference of the figures.
"$bin/glimmerlens" filter "$frame" -o "$work/ref.png" --focus-id 6 --set apertureSize=0 \
    --set maxEnvironmentDefocus=0 >/dev/null 2>&1

# peers TREE: each tool's output of TREE/frames/still_1920x1080.exr, as TREE/blender.png and
# TREE/gegl.png (GEGL's linear output encoded for display as the program encodes its PNGs).
peers() {
    local tree=$1
    mkdir -p "$tree/in"
    /usr/bin/python3 "$tree/bench/peer_inputs.py" "$tree/in" >/dev/null
    blender -b --factory-startup -P "$tree/bench/blender_defocus.py" -- "$tree/in" defocus TILED 1 \
        "$tree/blender.png" >/dev/null 2>&1
    gegl -i "$tree/in/combined_lin16.png" -o "$tree/gegl_linear.png" -- gegl:variable-blur radius=48 \
        aux=[ gegl:load path="$tree/in/mask16.png" ] >/dev/null 2>&1
    oiiotool "$tree/gegl_linear.png" --ch R,G,B --iscolorspace linear --tocolorspace sRGB -d uint16 \
        -o "$tree/gegl.png"
}
for tree in with without; do
    mkdir -p "$work/$tree/bench" "$work/$tree/frames"
    cp "$shared/bench/peer_inputs.py" "$shared/bench/blender_defocus.py" "$work/$tree/bench/"
    cp "$shared/frames/still_1920x1080.json" "$work/$tree/frames/"
done
cp "$frame" "$work/with/frames/"
"$m" remove "$frame" 3 "$work/without/frames/still_1920x1080.exr"
peers "$work/with"
peers "$work/without"

for tool in blender gegl; do
    echo "-- $tool"
    "$m" keep "$frame" "$work/ref.png" "$work/with/$tool.png" 6 || true
    "$m" halo "$frame" "$work/ref.png" "$work/with/$tool.png" 6 || true
    "$m" spread "$frame" "$work/ref.png" "$work/with/$tool.png" "$work/without/$tool.png" 3 || true
done
