#!/usr/bin/env bash
# Renders the user guide's pictures with a built program: the bundled demo scene before and after
# the filter, and one picture per setting the guide shows. Writes small JPEGs into docs/images/.
# Usage: docs/make_pictures.sh [build-dir]   (default: build; run scripts/setup.sh first)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
program="$build/bin/glimmerlens"
[ -x "$program" ] || { echo "make_pictures: no program at $program (build first)" >&2; exit 2; }
command -v oiiotool >/dev/null || { echo "make_pictures: oiiotool is missing (openimageio-tools)" >&2; exit 2; }

out=docs/images
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# Small enough for the compiled guide, large enough to see the blur.
shrink() {  # shrink IN.png NAME
  # No software attribute: it would carry this machine's paths into the pictures.
  oiiotool --nosoftwareattrib "$1" --ch R,G,B --resize 480x270 --compression jpeg:80 -o "$out/$2.jpg"
}

# The scene as it is: its own filter event, focused on the linked object HeroSphere.
"$program" demo -o "$work/demo" >/dev/null 2>&1
shrink "$work/demo/demo_before.png" example_before
shrink "$work/demo/demo_after.png" example_after

# The unfiltered frame with its depth and object IDs: the same scene with an empty queue.
scene="$work/raw.glmscene.json"
sed '/"queue"/,$d' examples/demo.glmscene.json > "$scene"
printf '  "queue": []\n}\n' >> "$scene"
"$program" render "$scene" -o "$work/raw.####.exr" >/dev/null 2>&1
raw="$work/raw.0001.exr"

# picture NAME FILTER-ARGUMENTS...: the unfiltered frame through one filter event.
picture() {
  local name=$1
  shift
  "$program" filter "$raw" -o "$work/$name.png" "$@" >/dev/null 2>&1
  shrink "$work/$name.png" "$name"
}

# Object IDs of the demo scene: 2 NearBall, 3 Crate, 5 HeroSphere, 8 FarBall.
picture focus_near     --focus-id 2
picture focus_far      --focus-id 8
picture aperture_10    --focus-id 5 --set apertureSize=10
picture aperture_60    --focus-id 5 --set apertureSize=60
picture object_cap_8   --focus-id 5 --set apertureSize=60 --set maxObjectDefocus=8
picture force_focus    --focus-id 2 --set useForceFocus=1 --set 'forceFocusIds[0]=8'
picture tint           --focus-id 5 --set useTint=1 --set defocusTint=0.35,0.5,1 --set tintPercent=70
picture tint_only      --focus-id 5 --set useTint=1 --set disableDefocus=1 --set defocusTint=0.35,0.5,1
picture channel_offsets --focus-id 5 --set useChannelOffsets=1 --set planeOffset=0.8,1,1.25
picture speed_fast     --focus-id 5 --set apertureSize=60 --set speedMode=1 --set speedLevel=4

# The occlusion-aware de-focus on the real 1080p still (focus on the torus, object index 6), off
# and on side by side, when the project's frames are at hand (GLM_FRAMES, else ../shared/frames).
frames=${GLM_FRAMES:-../shared/frames}
if [ -f "$frames/still_1920x1080.exr" ]; then
  for mode in 0 1; do
    "$program" filter "$frames/still_1920x1080.exr" -o "$work/torus_$mode.png" --focus-id 6 \
      --set maxObjectDefocus=17.5 --set occlusionAware=$mode >/dev/null 2>&1
    oiiotool --nosoftwareattrib "$work/torus_$mode.png" --ch R,G,B --cut 560x480+1022+250 -o "$work/crop_$mode.png"
  done
  oiiotool --nosoftwareattrib "$work/crop_0.png" "$work/crop_1.png" --mosaic 2x1 --resize 840x360 \
    --compression jpeg:85 -o "$out/occlusion_torus.jpg"
fi

# The dialogs as the display draws them (the display tests write them into the build).
"$build/bin/display_tests" --gtest_filter='ModuleDialogTest.*' >/dev/null 2>&1
cp "$build/screenshots/settings_dialog_in_use.png" "$out/dialog_settings.png"
cp "$build/screenshots/about_box.png" "$out/dialog_about.png"
cp "$build/screenshots/file_dialog_save.png" "$out/dialog_file.png"
cp "$build/screenshots/help_window.png" "$out/dialog_help.png"
# The link selector as the program shows it in real windows (needs Xvfb, xdotool, ImageMagick).
if bash tests/display/whole_use_xvfb.sh "$build/bin" . "$build/screenshots" >/dev/null; then
  cp "$build/screenshots/xvfb_link_selector.png" "$out/dialog_link_selector.png"
fi

du -ch "$out"/*.jpg "$out"/dialog_*.png | tail -1
