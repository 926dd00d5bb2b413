#!/usr/bin/env bash
# A system-wide install: the executable sits in a folder its user cannot write, so the
# settings file beside it cannot be written. The program must start and run normally, and
# at exit (File > Exit, by mouse) show the one error of the failed write, once, then end.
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

prefix=$e2e_work/usr
mkdir -p "$prefix/bin"
cp "$binary" "$prefix/bin/mirelta"
chmod 755 "$e2e_work" "$prefix" "$prefix/bin" "$prefix/bin/mirelta"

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

start_x
step "start the program from a folder it cannot write"
start_app "$prefix/bin/mirelta" "${as_user[@]}"
main=$(wait_window '^Mirelta - PC$')
read -r wx wy _ wh <<<"$(geometry "$main")"
# Below the 600-pixel client area: the 80-pixel strip and the 22-pixel status bar.
menu=$((wh - 600 - 80 - 22))
[ "$menu" -gt 0 ] && [ "$menu" -lt 60 ] || fail "main window is ${wh} high; expected 600 plus the menu bar"

step "File > Exit by mouse"
focus "$main"
before=$(visible_windows '.*' | tr '\n' ' ')
xdotool mousemove --sync $((wx + 12)) $((wy + menu / 2)) click 1
popup=$(wait_window '.*' "$before")
read -r mx my _ mh <<<"$(geometry "$popup")"
# Exit is the menu's last item.
xdotool mousemove --sync $((mx + 30)) $((my + mh - 12)) click 1

step "one error message at exit"
box=$(wait_window '^mirelta$' "$before")
if command -v import >/dev/null; then
    mkdir -p "$e2e_artifacts"
    import -window "$box" "$e2e_artifacts/exit-message.png" || true
fi
focus "$box"
xdotool key Return
wait_gone "$box" "the error message"
deadline=$((SECONDS + E2E_STEP_TIMEOUT))
while app_alive; do
    for id in $(visible_windows '^mirelta$'); do
        case " $before $box " in *" $id "*) ;; *) fail "a second message appeared at exit" ;; esac
    done
    [ "$SECONDS" -lt "$deadline" ] || fail "the program did not end after its message"
    sleep 0.05
done
wait_app_exit

step "check that nothing was written"
[ ! -e "$prefix/bin/mirelta.ini" ] || fail "a settings file appeared in the read-only folder"

step "passed"
