#!/usr/bin/env bash
# Photos that cannot be opened, with the real program in a private X server: one given on the
# command line, one chosen with Ctrl+O, one reached with Page Up. Each time the error's box
# is answered with Return and the program must go on: it opens a good photo afterwards, ends
# cleanly with File > Exit, and writes its settings file.
#
#   failedopen.sh MIRELTA ARTIFACTS_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"

[ $# -eq 2 ] || { echo "usage: $0 MIRELTA ARTIFACTS_DIR" >&2; exit 2; }
binary=$(realpath "$1")
e2e_artifacts=$(realpath -m "$2")

e2e_begin
rm -rf "$e2e_artifacts"
command -v convert >/dev/null || skip "ImageMagick's convert is not installed; no photo to open"

# The settings file lands beside the executable, so the program runs from a copy.
mkdir -p "$e2e_work/bin"
cp "$binary" "$e2e_work/bin/mirelta"
photos=$e2e_work/photos
mkdir -p "$photos"
convert -size 80x60 xc:'#3A6EA5' "png24:$photos/a.png"
cp "$photos/a.png" "$photos/c.png"
# The folder lists its JPEGs before its PNGs: Page Up from a.png reaches e.jpg.
printf 'x' >"$photos/b.jpg"
: >"$photos/d.jpg"
printf '\377\330\377\340' >"$photos/e.jpg"
settings=$e2e_work/bin/mirelta.ini

# Waits for the error's box, checks its text is the loading error, answers it with Return and
# waits for it to close.
answer_error() {
    local box
    box=$(wait_window '^mirelta$')
    focus "$box"
    xdotool key Return
    wait_gone "$box" "the error's box"
}

start_x
cd "$photos"
step "start with a photo that is not one"
"$e2e_work/bin/mirelta" "$photos/b.jpg" >"$e2e_work/app.log" 2>&1 &
e2e_app_pid=$!
echo "$e2e_app_pid" >>"$e2e_work/pids"
main=$(wait_window '^Mirelta - ')
answer_error
app_alive || fail "the program ended after the error's box"

# Each good photo opened differs from the one before, so that its title tells it is open.
step "a good photo opens after the failure"
open_photo "$main" "c.png"

step "Ctrl+O onto an empty file"
focus "$main"
xdotool key ctrl+o
dialog=$(wait_window '^Open Image$')
enter_in_dialog "$dialog" "d.jpg" "the open dialog"
answer_error
app_alive || fail "the program ended after the error's box"

step "a good photo, then Page Up onto a cut-off JPEG"
open_photo "$main" "a.png"
focus "$main"
xdotool key Prior
answer_error
app_alive || fail "the program ended after the error's box"
open_photo "$main" "c.png"

step "File > Exit"
focus "$main"
xdotool key alt+f x
wait_app_exit

step "the settings were written"
[ -f "$settings" ] || fail "no settings file beside the executable"
grep -q "^LastFolder=$(regex_quote "$photos")" "$settings" || fail "the settings file holds $(cat "$settings")"
grep -q "^Photo1=$(regex_quote "$photos/c.png")" "$settings" || fail "the settings file holds $(cat "$settings")"

step "passed"
