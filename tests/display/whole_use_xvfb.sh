#!/usr/bin/env bash
# glimmerlens setup in real X windows, used as a person does: the mouse and the keyboard through
# xdotool on a virtual screen (Xvfb), pictures with ImageMagick's import. Open setup, preview,
# pick an ID, save a preset through the file dialog, leave the Load dialog with Escape, load the
# preset back, "Set Link" (the host window stays where it is), the help window, OK; then Cancel
# leaving the scene file as it was.
# Usage: whole_use_xvfb.sh BIN_DIR SOURCE_DIR SCREENSHOT_DIR. Exits 77 (skipped) without the tools.
set -uo pipefail
bin=$1 source=$2 shots=$3
for tool in Xvfb xdotool import; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is not installed (scripts/setup.sh installs xvfb, xdotool and imagemagick)"
    exit 77
  fi
done
# A loaded machine (a sanitizer build beside other tests on two processors) can lose a click to
# timing: one failed attempt is reported and the whole use tried once more; a real fault fails
# both.
if [ -z "${GLM_XVFB_ATTEMPT:-}" ]; then
  GLM_XVFB_ATTEMPT=1 bash "$0" "$@"
  status=$?
  ((status == 1)) || exit $status
  echo "The first attempt failed (above); trying the whole use once more."
  GLM_XVFB_ATTEMPT=2 exec bash "$0" "$@"
fi
work=$(mktemp -d)
xvfb=0 setup=0
# On every way out: setup and the server stopped (the server waited for, so that a second
# attempt starts on a screen of its own), the work folder removed.
cleanup() {
  ((setup)) && kill "$setup" 2>/dev/null
  ((xvfb)) && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*"; import -window root "$shots/xvfb_failure.png" 2>/dev/null; exit 1; }

# The server takes a free display itself and names it once it accepts clients.
Xvfb -displayfd 3 -screen 0 1400x1000x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
number=$(head -n 1 "$work/display")
[ -n "$number" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=:$number
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
# Under LeakSanitizer: the X session's libraries keep memory to the end by design, and the
# desktop bus's sometimes with no frame the suppressions can name; our own code's leaks are the
# offscreen display tests' to find, so the real session is not checked for them.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$source/tests/display/x11_leaks.supp"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
mkdir -p "$shots"
cp "$source/examples/demo.glmscene.json" "$work/scene.glmscene.json"

# The first window whose title starts with the text, waited for.
window() {
  for _ in $(seq 200); do
    local found
    found=$(xdotool search --onlyvisible --name "^$1" 2>/dev/null | head -1)
    [ -n "$found" ] && { echo "$found"; return 0; }
    sleep 0.05
  done
  return 1
}
gone() {
  for _ in $(seq 200); do
    xdotool search --onlyvisible --name "^$1" >/dev/null 2>&1 || return 0
    sleep 0.05
  done
  return 1
}
# Geometry of a window as "x y width height".
geometry() { xdotool getwindowgeometry --shell "$1" | awk -F= '{v[$1]=$2} END {print v["X"], v["Y"], v["WIDTH"], v["HEIGHT"]}'; }
# A click at a point of the settings dialog given in its dialog units, the scale taken from its
# width of 356 units (the dialogs' font gives square units: 6 x 12 base units for "Arial" 8).
# A negative y counts from the bottom edge: the button row sits 14 units above it.
click() {
  read -r _ _ w h < <(geometry "$dialog")
  local y=$2
  ((y < 0)) && y=$((h * 356 / w + y))
  xdotool mousemove --window "$dialog" $(($1 * w / 356)) $((y * w / 356)) click 1
  sleep 0.15
}
# Keys to the window under the pointer, moved into the window first.
keys() {
  local target=$1; shift
  xdotool mousemove --window "$target" 30 30
  sleep 0.1
  "$@"
  sleep 0.2
}
setting() { "$bin/glimmerlens" scene show "$work/scene.glmscene.json" | awk -v f="$1" '$1 == f {print $3}'; }

# A failure while setup should be on the screen: with whether it still runs or how it ended,
# and what it printed.
fail_in_setup() {
  local state="still runs"
  if ! kill -0 "$setup" 2>/dev/null; then
    wait "$setup"
    state="ended with status $?"
    setup=0
  fi
  fail "$1 (setup $state; it printed: $(cat "$work/setup.out"))"
}
start_setup() {
  "$bin/glimmerlens" setup "$work/scene.glmscene.json" >"$work/setup.out" 2>&1 &
  setup=$!
  dialog=$(window "Glimmerlens V1.21") || fail_in_setup "the settings dialog did not open"
  host=$(window "glimmerlens - ") || fail_in_setup "the host window did not open"
  sleep 0.3
}
finish_setup() {
  for _ in $(seq 100); do kill -0 "$setup" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$setup" 2>/dev/null && fail "setup did not end"
  wait "$setup" || fail "setup ended with status $?: $(cat "$work/setup.out")"
  setup=0
}

start_setup
click 90 60                      # the preview pane
sleep 1.5
click 335 52; click 335 52       # aperture spinner, up twice
# "Set Link" (the object the scene links, HeroSphere, is chosen in the list).
read -r hostBefore < <(geometry "$host")
click 202 22                     # "Set Link"
selector=$(window "Glimmerlens V1.20 Object") || fail_in_setup "no link selector"
read -r hostAfter < <(geometry "$host")
[ "$hostBefore" = "$hostAfter" ] || fail "Set Link moved the host window: $hostBefore -> $hostAfter"
import -window "$selector" "$shots/xvfb_link_selector.png"
keys "$selector" xdotool key Escape
gone "Glimmerlens V1.20 Object" || fail "the link selector stayed"

click 337 22                     # "ID"
sleep 0.3
click 90 60                      # the pick
sleep 0.3
import -window "$dialog" "$shots/xvfb_settings_dialog.png"

click 88 -14                    # "Save"
chooser=$(window "Save Glimmerlens File") || fail_in_setup "no save dialog"
keys "$chooser" xdotool type presetA
import -window "$chooser" "$shots/xvfb_file_dialog.png"
keys "$chooser" xdotool key Return
box=$(window "File Save") || fail_in_setup "no message after saving"
keys "$box" xdotool key Return
gone "File Save" || fail "the message box stayed"
[ -f "$work/presetA.GLM" ] || fail "the preset was not saved beside the scene: $(ls "$work")"

click 335 52; click 335 52; click 335 52
click 32 -14                    # "Load", left with Escape
chooser=$(window "Load Glimmerlens File") || fail_in_setup "no load dialog"
keys "$chooser" xdotool key Escape
gone "Load Glimmerlens File" || fail "Escape did not leave the file dialog"
click 32 -14                    # "Load" again, the preset back
chooser=$(window "Load Glimmerlens File") || fail_in_setup "no load dialog"
keys "$chooser" xdotool type presetA.GLM
keys "$chooser" xdotool key Return
gone "Load Glimmerlens File" || fail "the load dialog stayed"

click 177 -14                   # "HTML Help"
guide=$(window "Glimmerlens user guide") || fail_in_setup "no help window"
import -window "$guide" "$shots/xvfb_help_window.png"
keys "$guide" xdotool key Escape
gone "Glimmerlens user guide" || fail "Escape did not close the help window"

click 322 -14                   # "OK"
finish_setup
grep -q "Saved the settings" "$work/setup.out" || fail "OK saved nothing: $(cat "$work/setup.out")"
aperture=$(setting apertureSize)
awk -v a="$aperture" 'BEGIN {exit !(a > 25.19 && a < 25.21)}' || fail "apertureSize is $aperture, not the preset's 25.2"

# Cancel leaves the scene file as it was.
before=$(md5sum <"$work/scene.glmscene.json")
start_setup
click 24 203                     # Tint Image "Use"
click 335 52
click 266 -14                   # "Cancel"
finish_setup
grep -q "Cancelled" "$work/setup.out" || fail "Cancel said: $(cat "$work/setup.out")"
[ "$before" = "$(md5sum <"$work/scene.glmscene.json")" ] || fail "Cancel changed the scene file"
echo "1 passed, 0 failed"
