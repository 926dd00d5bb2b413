#!/usr/bin/env bash
# A whole working session with the real program in a private X server, driven with xdotool
# the way a user would: open a photo with Ctrl+O, drag a mark, save with Ctrl+S, open a
# folder with Ctrl+F, pick a photo in the image browser with a double click, File > Exit.
# Then the saved record file must equal expected/wall.json byte for byte, and the settings
# file beside the executable must name the folder of the last photo and the photos opened.
#
#   session.sh MIRELTA DATA_DIR EXPECTED_DIR ARTIFACTS_DIR
#
# The photo site1/wall.png is 1196 x 1196. In the 698 x 598 paint area (window client area
# 1000 x 600 at 96 dpi) it is drawn at half size, 50 pixels from the left, so every photo
# pixel maps onto the screen exactly: image (x, y) = 2 * (paint x - 50, paint y). Its record
# file sets K 0.0004, distance 12.5 and angle 15, and puts mark 2 at (900, 900), 60 pixels
# short of the sign's corner; dragging it by (30, 30) screen pixels puts it on (960, 960).
#
# The dialogs start in the folders the user works in: the open dialog in the program's
# working folder (site1), the folder dialog in the folder remembered by a settings file from
# an earlier run; so only names are typed. (A whole path typed at machine speed races with
# the completer list, which hides and reappears while it reads each folder on the way; a slow
# sanitizer build then loses the keys that were sent to the hidden list.)
# Set MIRELTA_E2E_SCREENSHOT to a file name to keep a picture of the window after the drag.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"

[ $# -eq 4 ] || { echo "usage: $0 MIRELTA DATA_DIR EXPECTED_DIR ARTIFACTS_DIR" >&2; exit 2; }
binary=$(realpath "$1") data=$(realpath "$2") expected=$(realpath "$3")
e2e_artifacts=$(realpath -m "$4")

e2e_begin
rm -rf "$e2e_artifacts"

# The settings file lands beside the executable, so the program runs from a copy.
mkdir -p "$e2e_work/bin"
cp "$binary" "$e2e_work/bin/mirelta"
cp -R "$data/site1" "$data/site2" "$e2e_work/"
site1=$e2e_work/site1
site2=$e2e_work/site2
printf '[Settings]\r\nLastFolder=%s\r\n' "$e2e_work" >"$e2e_work/bin/mirelta.ini"

start_x
step "start the program"
cd "$site1"
start_app "$e2e_work/bin/mirelta"
main=$(wait_window '^Mirelta - PC$')

main_layout "$main"

step "Ctrl+O, type the photo's name, Enter"
open_photo "$main" "wall.png"

if command -v import >/dev/null; then
    step "check where the photo is drawn"
    # Letterbox left and right of the photo, the photo's own colours just inside its edges.
    check_pixels "$px" "$py" \
        45 300 C0C0C0 "silver left of the photo" \
        52 300 B5651D "wall at the photo's left edge" \
        645 300 B5651D "wall at the photo's right edge" \
        652 300 C0C0C0 "silver right of the photo" \
        300 2 8B4513 "dark band at the photo's top" \
        300 595 8B4513 "dark band at the photo's bottom"
fi

step "drag mark 2 onto the sign's corner"
# Qt's completer list under the file-name box can stay open after the dialog has gone, and
# the click that closes a popup reaches nothing else; so first click where a click does nothing.
xdotool mousemove --sync "$idle_x" "$idle_y" click 1
xdotool mousemove --sync $((px + 500)) $((py + 450))
xdotool mousedown 1
for d in 5 10 15 20 25 30; do
    xdotool mousemove --sync $((px + 500 + d)) $((py + 450 + d))
done
xdotool mouseup 1
xdotool mousemove --sync "$idle_x" "$idle_y"

if [ -n "${MIRELTA_E2E_SCREENSHOT:-}" ] && command -v import >/dev/null; then
    sleep 0.3  # let the results and the repaint settle before the picture
    import -window "$main" "$MIRELTA_E2E_SCREENSHOT"
fi

step "Ctrl+S, then Enter on the confirmation"
before=$(visible_windows '^mirelta$' | tr '\n' ' ')
focus "$main"
xdotool key ctrl+s
box=$(wait_window '^mirelta$' "$before")
focus "$box"
xdotool key Return
wait_gone "$box" "the \"Saved: ...\" message"
[ -f "$site1/wall.json" ] || fail "no record file after saving"

step "Ctrl+F, type the folder's name, Enter"
focus "$main"
xdotool key ctrl+f
dialog=$(wait_window '^Select Data Folder$')
enter_in_dialog "$dialog" "site2" "the folder dialog"
browser=$(wait_window "^Image Browser - $(regex_quote "$site2")\$")

step "double-click the second thumbnail"
read -r bx by _ _ <<<"$(geometry "$browser")"
# Cells are 160 x 185 at (8 + 168 col, 8 + 193 row) inside the grid's 2-pixel frame; the
# .jpg is listed first, so the .png is the second cell.
xdotool mousemove --sync $((bx + 700)) $((by + 400)) click 1  # empty grid: selects nothing
# The two clicks are two events xdotool sends apart; should a busy machine hold it back between
# them past the double-click time, they arrive as two single clicks, and the cell is then
# double-clicked again.
for attempt in 1 2 3; do
    [ "$attempt" -eq 1 ] || viewable "$browser" || break
    xdotool mousemove --sync $((bx + 2 + 176 + 80)) $((by + 2 + 8 + 77)) click --repeat 2 --delay 60 1
    E2E_STEP_TIMEOUT=10 wait_gone_quietly "$browser" && break
done
wait_gone "$browser" "the image browser"
wait_title "$main" "Mirelta - a.png"

step "File > Exit with Alt+F, x"
focus "$main"
# The x reaches the menu that Alt+F opens: the program takes key events in order.
xdotool key alt+f x
wait_app_exit

step "check the files"
cmp "$site1/wall.json" "$expected/wall.json" || {
    mkdir -p "$e2e_artifacts"
    cp "$site1/wall.json" "$e2e_artifacts/wall.json"
    diff <(tr -d '\r' <"$expected/wall.json") <(tr -d '\r' <"$site1/wall.json") >&2 || true
    fail "the saved record file differs from expected/wall.json (kept as $e2e_artifacts/wall.json)"
}
settings=$(od -An -c "$e2e_work/bin/mirelta.ini" 2>/dev/null || echo "(missing)")
printf '[Settings]\r\nLastFolder=%s\r\n\r\n[RecentPhotos]\r\nPhoto1=%s\r\nPhoto2=%s\r\n' \
    "$site2" "$site2/a.png" "$site1/wall.png" | cmp -s - "$e2e_work/bin/mirelta.ini" ||
    fail "settings file is not [Settings] / LastFolder=$site2, then the two photos opened, with CR LF; it holds:$settings"
leftover=$(find "$site2" -name '*.json')
[ -z "$leftover" ] || fail "record files appeared without saving: $leftover"

step "passed"
