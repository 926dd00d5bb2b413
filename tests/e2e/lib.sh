# Helpers for the end-to-end tests: a private Xvfb, the program under test, waiting for
# windows, and cleanup on every path. Sourced by the test scripts; needs bash.
#
# The scripts exit 77 (ctest's SKIP_RETURN_CODE) only when no X server can be had.

SKIP=77
E2E_STEP_TIMEOUT=${E2E_STEP_TIMEOUT:-30}   # seconds for any one wait; ASan builds start slowly
E2E_TOTAL_TIMEOUT=${E2E_TOTAL_TIMEOUT:-150} # the whole script; below ctest's TIMEOUT

e2e_work=""      # temporary folder of this run
e2e_xvfb_pid=""
e2e_app_pid=""
e2e_watchdog_pid=""
e2e_artifacts="" # where a failing run leaves its screenshot and log
e2e_step="start"

skip() {
    echo "SKIP: $*" >&2
    exit "$SKIP"
}

fail() {
    echo "FAIL ($e2e_step): $*" >&2
    if [ -n "${DISPLAY:-}" ]; then
        local id
        echo "--- visible windows:" >&2
        for id in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
            echo "  $id \"$(xdotool getwindowname "$id" 2>/dev/null)\"" >&2
        done
    fi
    if [ -n "$e2e_artifacts" ] && [ -n "${DISPLAY:-}" ] && command -v import >/dev/null; then
        mkdir -p "$e2e_artifacts"
        import -window root "$e2e_artifacts/failure.png" 2>/dev/null &&
            echo "screen at the failure: $e2e_artifacts/failure.png" >&2
    fi
    if [ -n "$e2e_work" ] && [ -s "$e2e_work/app.log" ]; then
        echo "--- program output:" >&2
        cat "$e2e_work/app.log" >&2
        if [ -n "$e2e_artifacts" ]; then
            mkdir -p "$e2e_artifacts"
            cp "$e2e_work/app.log" "$e2e_artifacts/app.log"
        fi
    fi
    exit 1
}

step() {
    e2e_step=$1
    echo "[$(e2e_elapsed)] $1"
}

e2e_elapsed() {
    local now
    now=$(date +%s%N)
    printf '%d.%02ds' $(((now - e2e_start_ns) / 1000000000)) $(((now - e2e_start_ns) / 10000000 % 100))
}

stop_pid() {  # pid: TERM, then KILL after a grace period; waits so nothing is left behind
    local pid=$1 i
    [ -n "$pid" ] || return 0
    kill -0 "$pid" 2>/dev/null || return 0
    kill -TERM "$pid" 2>/dev/null || true
    for i in $(seq 30); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

e2e_cleanup() {
    local rc=$?
    set +e
    stop_pid "$e2e_app_pid"
    stop_pid "$e2e_xvfb_pid"
    if [ -n "$e2e_watchdog_pid" ]; then
        kill -KILL "$e2e_watchdog_pid" 2>/dev/null
        wait "$e2e_watchdog_pid" 2>/dev/null
    fi
    if [ -n "$e2e_work" ]; then
        chmod -R u+w "$e2e_work" 2>/dev/null
        rm -rf "$e2e_work"
    fi
    exit "$rc"
}

# Sets up the run: the temporary folder, the environment, and cleanup on every exit.
e2e_begin() {
    e2e_start_ns=$(date +%s%N)
    command -v Xvfb >/dev/null || skip "Xvfb is not installed; no X server to run the program in (apt-get install xvfb)"
    command -v xdotool >/dev/null || skip "xdotool is not installed; nothing can drive the program (apt-get install xdotool)"

    e2e_work=$(mktemp -d "${TMPDIR:-/tmp}/mirelta-e2e.XXXXXX")
    trap e2e_cleanup EXIT
    trap 'fail "interrupted"' INT TERM HUP

    # Qt keeps file-dialog history and other state under the XDG folders, and the program its
    # thumbnails; whatever still goes by HOME lands in a home of this run's own. Runs side by
    # side share none of it.
    mkdir -p "$e2e_work/xdg/config" "$e2e_work/xdg/cache" "$e2e_work/xdg/data" "$e2e_work/xdg/runtime" \
        "$e2e_work/xdg/home"
    chmod 700 "$e2e_work/xdg/runtime"
    export XDG_CONFIG_HOME=$e2e_work/xdg/config XDG_CACHE_HOME=$e2e_work/xdg/cache
    export XDG_DATA_HOME=$e2e_work/xdg/data XDG_RUNTIME_DIR=$e2e_work/xdg/runtime
    export HOME=$e2e_work/xdg/home
    # Layout scale exactly 0.8 (96 / 120), no other scaling, "." as decimal separator.
    export QT_QPA_PLATFORM=xcb QT_FONT_DPI=96 LC_ALL=C.UTF-8 LANG=C.UTF-8
    unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_ENABLE_HIGHDPI_SCALING QT_AUTO_SCREEN_SCALE_FACTOR
    unset QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE QT_DEVICE_PIXEL_RATIO
    # Under AddressSanitizer the program's own leaks count; the system libraries' do not.
    local suppressions
    suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lsan.supp
    export LSAN_OPTIONS=${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$suppressions
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
}

# Starts a private Xvfb on a free display and exports DISPLAY; E2E_SCREEN sets its size.
start_x() {
    step "start Xvfb"
    local fifo=$e2e_work/displayfd display=""
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 "${E2E_SCREEN:-1280x1024x24}" -nolisten tcp -noreset 3>"$fifo" >"$e2e_work/xvfb.log" 2>&1 &
    e2e_xvfb_pid=$!
    # The display number arrives once the server accepts connections.
    exec 4<"$fifo"
    read -r -t "$E2E_STEP_TIMEOUT" display <&4 || true
    exec 4<&-
    if [ -z "$display" ] || ! kill -0 "$e2e_xvfb_pid" 2>/dev/null; then
        cat "$e2e_work/xvfb.log" >&2
        stop_pid "$e2e_xvfb_pid"
        e2e_xvfb_pid=""
        skip "Xvfb did not start; no X server to run the program in"
    fi
    export DISPLAY=:$display
    start_watchdog
}

# Should this script be killed without running its traps, a watchdog ends the X server and
# the program and removes the temporary folder.
start_watchdog() {
    local script_pid=$$ pid_file=$e2e_work/pids work=$e2e_work
    (
        trap '' INT HUP
        while kill -0 "$script_pid" 2>/dev/null; do sleep 0.5; done
        while read -r pid; do kill -KILL "$pid" 2>/dev/null; done <"$pid_file"
        sleep 0.5
        chmod -R u+w "$work"
        rm -rf "$work"
    ) </dev/null >/dev/null 2>&1 &
    e2e_watchdog_pid=$!
    echo "$e2e_xvfb_pid" >>"$pid_file"
}

# Starts the program under test: start_app BINARY [prefix command...].
start_app() {
    local binary=$1
    shift
    "$@" "$binary" >"$e2e_work/app.log" 2>&1 &
    e2e_app_pid=$!
    echo "$e2e_app_pid" >>"$e2e_work/pids"
}

app_alive() {
    kill -0 "$e2e_app_pid" 2>/dev/null
}

# Waits for the program to end by itself and checks that it ended well.
wait_app_exit() {
    local deadline=$((SECONDS + E2E_STEP_TIMEOUT)) rc
    while app_alive; do
        [ "$SECONDS" -lt "$deadline" ] || fail "the program did not end within ${E2E_STEP_TIMEOUT}s"
        sleep 0.05
    done
    rc=0
    wait "$e2e_app_pid" || rc=$?
    e2e_app_pid=""
    [ "$rc" -eq 0 ] || fail "the program ended with exit status $rc"
    if grep -qE 'ERROR: AddressSanitizer|runtime error:|ERROR: LeakSanitizer' "$e2e_work/app.log"; then
        fail "the sanitizers reported an error"
    fi
}

check_deadline() {
    [ "$SECONDS" -lt "$E2E_TOTAL_TIMEOUT" ] || fail "the whole run took longer than ${E2E_TOTAL_TIMEOUT}s"
}

# Prints the ids of the visible windows whose title matches the extended regex.
visible_windows() {
    xdotool search --onlyvisible --name "$1" 2>/dev/null || true
}

# Waits for a visible window whose title matches the regex and is not among the ids in
# $2 (space separated); prints its id.
wait_window() {
    local regex=$1 except=" ${2:-} " deadline=$((SECONDS + E2E_STEP_TIMEOUT)) id
    while :; do
        for id in $(visible_windows "$regex"); do
            case $except in *" $id "*) ;; *) echo "$id"; return 0 ;; esac
        done
        app_alive || fail "the program ended while waiting for a window titled /$regex/"
        [ "$SECONDS" -lt "$deadline" ] || fail "no window titled /$regex/ within ${E2E_STEP_TIMEOUT}s"
        check_deadline
        sleep 0.05
    done
}

# Waits until window id is no longer visible (closed or hidden).
wait_gone() {
    local id=$1 what=$2 deadline=$((SECONDS + E2E_STEP_TIMEOUT))
    while xwininfo -id "$id" 2>/dev/null | grep -q 'IsViewable'; do
        app_alive || fail "the program ended while waiting for $what to close"
        [ "$SECONDS" -lt "$deadline" ] || fail "$what did not close within ${E2E_STEP_TIMEOUT}s"
        sleep 0.05
    done
}

# True while window id is shown.
viewable() {
    xwininfo -id "$1" 2>/dev/null | grep -q 'IsViewable'
}

# True once window id is no longer visible, false when it still is after E2E_STEP_TIMEOUT.
wait_gone_quietly() {
    local id=$1 deadline=$((SECONDS + E2E_STEP_TIMEOUT))
    while xwininfo -id "$id" 2>/dev/null | grep -q 'IsViewable'; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

# Waits until window id carries exactly the given title.
wait_title() {
    local id=$1 title=$2 deadline=$((SECONDS + E2E_STEP_TIMEOUT)) now
    while :; do
        now=$(xdotool getwindowname "$id" 2>/dev/null || true)
        [ "$now" = "$title" ] && return 0
        app_alive || fail "the program ended while waiting for the title \"$title\""
        [ "$SECONDS" -lt "$deadline" ] || fail "window title is \"$now\", not \"$title\", after ${E2E_STEP_TIMEOUT}s"
        sleep 0.05
    done
}

# Gives window id the keyboard focus. With no window manager, focus falls back to the root
# window whenever a dialog closes; a window manager would hand it back to the main window.
focus() {
    xdotool windowfocus --sync "$1" 2>/dev/null || fail "could not focus window $1"
}

# Window geometry as "x y width height".
geometry() {
    local X Y WIDTH HEIGHT
    eval "$(xdotool getwindowgeometry --shell "$1")"
    echo "$X $Y $WIDTH $HEIGHT"
}

# Sets wx wy ww wh (the main window), menu (the menu bar's height), px py (the paint area's
# top-left) and idle_x idle_y (a harmless place to click: the empty bottom of the right-hand
# column) for main window $1. No window manager: the window is exactly its client area (600
# pixels at 96 dpi) with the menu bar above and the 80-pixel strip and the 22-pixel status bar
# below, no frame.
main_layout() {
    read -r wx wy ww wh <<<"$(geometry "$1")"
    menu=$((wh - 600 - 80 - 22))
    [ "$ww" -eq 1000 ] && [ "$menu" -gt 0 ] && [ "$menu" -lt 60 ] ||
        fail "main window is ${ww}x${wh}; expected 1000 wide and 600 plus the menu bar, the strip and the status bar high"
    # The paint area sits in PanelLeft, which starts at the window's left edge with a 1-pixel frame.
    px=$((wx + 1)) py=$((wy + menu + 1))
    idle_x=$((wx + 850)) idle_y=$((wy + menu + 560))
}

# Opens a photo in main window $1 through Ctrl+O, typing $2 into the open dialog; waits for
# the title to name the photo.
# Types text into file dialog id's name box and presses Enter, then waits for the dialog to
# close. The dialogs are made on first use, and a name typed while one still settles (it clears
# its name box once its folder has been read) is lost: then it is typed again, over what is left.
enter_in_dialog() {
    local id=$1 text=$2 what=$3 attempt
    for attempt in 1 2 3; do
        # A dialog slow to close may have closed since: the keys would reach the main window.
        [ "$attempt" -eq 1 ] || viewable "$id" || return 0
        focus "$id"
        xdotool key ctrl+a
        xdotool type --delay 2 "$text"
        xdotool key Return
        E2E_STEP_TIMEOUT=10 wait_gone_quietly "$id" && return 0
    done
    wait_gone "$id" "$what"
}

open_photo() {
    local dialog
    focus "$1"
    xdotool key ctrl+o
    dialog=$(wait_window '^Open Image$')
    enter_in_dialog "$dialog" "$2" "the open dialog"
    wait_title "$1" "Mirelta - ${2##*/}"
}

# Waits until the screen shows the given colours, all in one picture of it:
#   check_pixels ORIGIN_X ORIGIN_Y  X Y RRGGBB WHAT  [X Y RRGGBB WHAT ...]
# with X, Y relative to the origin (needs ImageMagick). The program paints after it has taken
# the events that change the picture, so the screen is read again until it shows them all;
# should it not within E2E_STEP_TIMEOUT, the first colour that differs is the failure.
check_pixels() {
    local ox=$1 oy=$2 shot=$e2e_work/screen.png format="" got i=0 wrong
    local deadline=$((SECONDS + E2E_STEP_TIMEOUT))
    shift 2
    local -a args=("$@")
    while [ $i -lt ${#args[@]} ]; do
        format+="%[hex:u.p{$((ox + args[i])),$((oy + args[i + 1]))}] "
        i=$((i + 4))
    done
    while :; do
        import -window root "$shot" || fail "could not take a picture of the screen"
        read -r -a got <<<"$(convert "$shot" -format "$format" info:)"
        wrong=""
        for ((i = 0; i < ${#args[@]}; i += 4)); do
            if [ "${got[i / 4]^^}" != "${args[i + 2]}" ]; then
                wrong="pixel (${args[i]}, ${args[i + 1]}) is #${got[i / 4]}, expected #${args[i + 2]} (${args[i + 3]})"
                break
            fi
        done
        [ -n "$wrong" ] || return 0
        app_alive || fail "the program ended while the screen showed: $wrong"
        [ "$SECONDS" -lt "$deadline" ] || fail "after ${E2E_STEP_TIMEOUT}s $wrong"
        check_deadline
        sleep 0.05
    done
}

# A text as an extended regular expression that matches only itself.
regex_quote() {
    printf '%s' "$1" | sed 's/[][\.*^$(){}?+|/]/\\&/g'
}
