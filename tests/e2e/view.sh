#!/usr/bin/env bash
# Zoom, nudge and undo with the real program in a private X server, driven with xdotool:
# open site1/wall.png, zoom in with the wheel over the sign's top-left corner, make mark 1
# active with its key, nudge it with Shift+Right, take the nudges back with Ctrl+Z.
#
#   view.sh MIRELTA DATA_DIR ARTIFACTS_DIR
#
# The 1196 x 1196 photo is fitted at half size into the 698 x 598 paint area, 50 pixels from
# the left; its record puts mark 1 (index 0) on the sign's corner, photo (300, 300), which is
# paint-area (200, 150). Twelve wheel notches over that point zoom by 1.25^12 = 14.55 to
# 728 %, with the corner kept under the pointer; a Shift+Right moves the mark ten paint-area
# pixels. A mark's key brings a mark lying outside the zoomed view to the middle of the
# 698 x 598 area, (349, 299): mark 2, then mark 1 again, two nudges (20 pixels) right of the
# corner, which then lies at (329, 299). Set MIRELTA_E2E_SCREENSHOT to a file name to keep a
# picture of the window after the nudge.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"

[ $# -eq 3 ] || { echo "usage: $0 MIRELTA DATA_DIR ARTIFACTS_DIR" >&2; exit 2; }
binary=$(realpath "$1") data=$(realpath "$2")
e2e_artifacts=$(realpath -m "$3")
command -v import >/dev/null || skip "ImageMagick's import is not installed; the screen cannot be checked"

e2e_begin
rm -rf "$e2e_artifacts"
mkdir -p "$e2e_work/bin"
cp "$binary" "$e2e_work/bin/mirelta"
cp -R "$data/site1" "$e2e_work/"
site1=$e2e_work/site1

start_x
step "start the program"
cd "$site1"
start_app "$e2e_work/bin/mirelta"
main=$(wait_window '^Mirelta - PC$')
main_layout "$main"

step "open the photo"
open_photo "$main" "wall.png"
xdotool mousemove --sync "$idle_x" "$idle_y" click 1  # closes a completer list left behind

step "zoom in with the wheel over the sign's corner"
xdotool mousemove --sync $((px + 200)) $((py + 150))
for _ in $(seq 12); do xdotool click 4; done
# Mark 1 stays on the corner under the pointer: its handle around it, the sign below right,
# the wall above left.
check_pixels "$px" "$py" \
    200 140 FFFF00 "top of mark 1's handle, where it was" \
    215 165 1E7B3C "the sign, below right of its corner" \
    185 135 B5651D "the wall, above left of the corner" \
    600 400 1E7B3C "the sign, much enlarged"

step "click the photo, key 1, Shift+Right twice, keys 2 and 1, Shift+Right"
# A click on the sign away from every mark gives the photo the keyboard.
xdotool mousemove --sync $((px + 600)) $((py + 400)) click 1
xdotool key 1 shift+Right shift+Right 2 1 shift+Right
check_pixels "$px" "$py" \
    359 289 FFFF00 "top of mark 1's handle, brought to the middle and nudged 10 pixels right" \
    339 289 B5651D "the wall above the sign's corner"

if [ -n "${MIRELTA_E2E_SCREENSHOT:-}" ]; then
    import -window "$main" "$MIRELTA_E2E_SCREENSHOT"
fi

step "Ctrl+Z once, then once more"
# Nudges of one mark in a row are one step; choosing mark 2 between them ends the first.
# Undo moves the mark, never the view.
xdotool key ctrl+z
check_pixels "$px" "$py" \
    349 289 FFFF00 "top of mark 1's handle, one nudge back" \
    359 289 B5651D "the wall where the nudged handle was"
xdotool key ctrl+z
check_pixels "$px" "$py" \
    329 289 FFFF00 "top of mark 1's handle, back on the corner" \
    349 289 B5651D "the wall where the handle was one nudge back"

step "File > Exit with Alt+F, x"
xdotool key alt+f x
wait_app_exit
step "passed"
