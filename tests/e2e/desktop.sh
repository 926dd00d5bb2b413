#!/usr/bin/env bash
# The program as a desktop starts it, on a small 1024 x 600 screen: `mirelta PHOTO`, Page Down
# and Page Up through the photo's folder, Ctrl+Q; then the recent photos in the settings file.
#
#   desktop.sh MIRELTA DATA_DIR ARTIFACTS_DIR
#
# The folder holds b.jpg, a.png and wall.png, which the browser lists in that order (.jpg
# before .png). Set MIRELTA_E2E_SCREENSHOT to a file name to keep a picture of the screen.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"

[ $# -eq 3 ] || { echo "usage: $0 MIRELTA DATA_DIR ARTIFACTS_DIR" >&2; exit 2; }
binary=$(realpath "$1") data=$(realpath "$2")
e2e_artifacts=$(realpath -m "$3")

e2e_begin
rm -rf "$e2e_artifacts"
mkdir -p "$e2e_work/bin" "$e2e_work/photos"
cp "$binary" "$e2e_work/bin/mirelta"
cp "$data/site2/b.jpg" "$data/site2/a.png" "$data/site1/wall.png" "$data/site1/wall.json" "$e2e_work/photos/"
photos=$e2e_work/photos

E2E_SCREEN=1024x600x24 start_x
step "mirelta PHOTO"
"$e2e_work/bin/mirelta" "$photos/a.png" >"$e2e_work/app.log" 2>&1 &
e2e_app_pid=$!
echo "$e2e_app_pid" >>"$e2e_work/pids"
main=$(wait_window '^Mirelta - ')
wait_title "$main" "Mirelta - a.png"

step "the window fits the 1024 x 600 screen"
read -r wx wy ww wh <<<"$(geometry "$main")"
[ "$wx" -ge 0 ] && [ "$wy" -ge 0 ] && [ $((wx + ww)) -le 1024 ] && [ $((wy + wh)) -le 600 ] ||
    fail "the window is ${ww}x${wh} at ($wx, $wy), partly off the 1024 x 600 screen"

step "Page Down twice, then Page Up three times"
focus "$main"
xdotool key Next
wait_title "$main" "Mirelta - wall.png"
xdotool key Next  # the last photo: nothing opens
sleep 0.3
wait_title "$main" "Mirelta - wall.png"
if [ -n "${MIRELTA_E2E_SCREENSHOT:-}" ] && command -v import >/dev/null; then
    import -window root "$MIRELTA_E2E_SCREENSHOT"
fi
xdotool key Prior
wait_title "$main" "Mirelta - a.png"
xdotool key Prior
wait_title "$main" "Mirelta - b.jpg"

step "Ctrl+Q"
xdotool key ctrl+q
wait_app_exit

step "the settings file lists the photos opened, the last first"
settings=$(cat "$e2e_work/bin/mirelta.ini")
expected=$(printf '[RecentPhotos]\r\nPhoto1=%s/b.jpg\r\nPhoto2=%s/a.png\r\nPhoto3=%s/wall.png\r\n' "$photos" "$photos" "$photos")
[[ $settings == *"$expected"* ]] || fail "the settings file holds:
$settings"
step "passed"
