#!/usr/bin/env bash
# A system-wide install: the executable sits in a folder its user cannot write, so the
# settings go to the user's configuration folder instead. The program must start, open a
# photo and end without any message, remember the photo's folder there, and start the next
# time in that folder.
#
#   readonly.sh MIRELTA ARTIFACTS_DIR
#
# Run as root, the program runs as the user nobody; otherwise the folder is made read-only.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"

[ $# -eq 2 ] || { echo "usage: $0 MIRELTA ARTIFACTS_DIR" >&2; exit 2; }
binary=$1
e2e_artifacts=$2

e2e_begin
rm -rf "$e2e_artifacts"
command -v convert >/dev/null || skip "ImageMagick's convert is not installed; no photo to open"

prefix=$e2e_work/usr
mkdir -p "$prefix/bin"
cp "$binary" "$prefix/bin/mirelta"
photos=$e2e_work/photos
mkdir -p "$photos"
convert -size 80x60 xc:'#3A6EA5' "png24:$photos/p1.png"
chmod 755 "$e2e_work" "$prefix" "$prefix/bin" "$prefix/bin/mirelta" "$photos"
chmod 644 "$photos/p1.png"

as_user=()
if [ "$(id -u)" -eq 0 ]; then
    command -v setpriv >/dev/null || skip "running as root without setpriv: no unprivileged user to run the program as"
    # nobody owns nothing here; give it private XDG folders of its own.
    chown -R 65534:65534 "$e2e_work/xdg"
    chmod 755 "$e2e_work/xdg"
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
else
    chmod a-w "$prefix/bin"
fi
if "${as_user[@]}" test -w "$prefix/bin"; then
    skip "cannot make a folder that the program's user may not write"
fi
settings=$XDG_CONFIG_HOME/mirelta/mirelta.ini

# Waits for the program to end, failing if any message box shows up meanwhile.
exit_without_message() {
    local deadline=$((SECONDS + E2E_STEP_TIMEOUT))
    while app_alive; do
        [ -z "$(visible_windows '^mirelta$')" ] || fail "a message appeared at exit"
        [ "$SECONDS" -lt "$deadline" ] || fail "the program did not end"
        sleep 0.05
    done
    wait_app_exit
}

start_x
step "start the program from a folder it cannot write"
start_app "$prefix/bin/mirelta" "${as_user[@]}"
main=$(wait_window '^Mirelta - PC$')
main_layout "$main"

step "Ctrl+O, type the photo's path, Enter"
open_photo "$main" "$photos/p1.png"

step "File > Exit by mouse: no message"
focus "$main"
before=$(visible_windows '.*' | tr '\n' ' ')
xdotool mousemove --sync $((wx + 12)) $((wy + menu / 2)) click 1
popup=$(wait_window '.*' "$before")
read -r mx my _ mh <<<"$(geometry "$popup")"
# Exit is the menu's last item.
xdotool mousemove --sync $((mx + 30)) $((my + mh - 12)) click 1
exit_without_message

step "check where the settings went"
[ ! -e "$prefix/bin/mirelta.ini" ] || fail "a settings file appeared in the read-only folder"
[ -f "$settings" ] || fail "no settings file in the user's configuration folder ($settings)"
[ "$(cat "$settings")" = "$(printf '[Settings]\r\nLastFolder=%s\r\n\r\n[RecentPhotos]\r\nPhoto1=%s\r\n' "$photos" "$photos/p1.png")" ] ||
    fail "the settings file holds $(od -c "$settings" | head -5)"

step "start again: the folder dialog starts in the photo's folder"
start_app "$prefix/bin/mirelta" "${as_user[@]}"
main=$(wait_window '^Mirelta - PC$')
focus "$main"
xdotool key ctrl+f
dialog=$(wait_window '^Select Data Folder$')
focus "$dialog"
# Choosing without typing a name takes the folder the dialog shows.
xdotool key Return
wait_gone "$dialog" "the folder dialog"
browser=$(wait_window "^Image Browser - $(regex_quote "$photos")\$")
xdotool key Escape
wait_gone "$browser" "the image browser"
focus "$main"
xdotool key alt+f x
exit_without_message
[ "$(cat "$settings")" = "$(printf '[Settings]\r\nLastFolder=%s/\r\n\r\n[RecentPhotos]\r\nPhoto1=%s\r\n' "$e2e_work" "$photos/p1.png")" ] ||
    fail "after the folder dialog the settings file holds $(od -c "$settings" | head -5)"

step "passed"
