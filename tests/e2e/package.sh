#!/usr/bin/env bash
# Checks a Debian package of Mirelta as a distribution would take it: unpacked into a clean
# folder root (dpkg -x, no root rights needed), with its dependencies found by shlibdeps, the
# desktop files in place and accepted by their validators, and the program run from there:
# --version, --report on a folder of photos and --calibrate on one of them, without a display.
#
#   package.sh DEB PHOTO_FOLDER
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: $0 DEB PHOTO_FOLDER" >&2; exit 2; }
deb=$1 photos=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/mirelta-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
root=$work/root

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

[ -f "$deb" ] || fail "no package $deb"
version=$(dpkg-deb -f "$deb" Version)
depends=$(dpkg-deb -f "$deb" Depends)
echo "package $(dpkg-deb -f "$deb" Package) $version, depends: $depends"
for lib in libc6 libqt6core6 libqt6widgets6 libjpeg62-turbo libheif1 qt6-image-formats-plugins; do
    grep -q "\b$lib\b" <<<"$depends" || fail "the dependencies do not name $lib (shlibdeps not run?)"
done

dpkg -x "$deb" "$root"
echo "unpacked:"
(cd "$root" && find . -type f | sort)
. "$(dirname "$0")/desktopfiles.sh"
check_desktop_files "$root/usr" yes
grep -q '^MIT License' "$root/usr/share/doc/mirelta/copyright" || fail "the package holds no copyright file with the licence"

# The program from the unpacked root, with no display of any kind. It brings no libraries of
# its own; a package that did would put them on this path.
exe=$root/usr/bin/mirelta
lib_path=$root/usr/lib:$root/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)
run() {
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LD_LIBRARY_PATH="$lib_path${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
        HOME="$work/home" XDG_CONFIG_HOME="$work/config" "$exe" "$@"
}
[ "$(run --version)" = "mirelta $version" ] || fail "--version says \"$(run --version)\", not \"mirelta $version\""
run --report "$photos" >"$work/report.csv" || fail "--report $photos failed"
head -1 "$work/report.csv" | grep -q "^$(printf '\357\273\277')file,description," || fail "--report wrote no CSV header"
rows=$(($(wc -l <"$work/report.csv") - 1))
[ "$rows" -ge 1 ] || fail "--report listed no photo of $photos"
echo "--report: $rows rows"
# The calibration's module is loaded from the package's own folder on first use: a photo
# without the pattern is searched, not refused for want of the module.
photo=$(find "$photos" -maxdepth 1 \( -name '*.png' -o -name '*.jpg' \) | sort | head -1)
calibration=$(run --calibrate "$work/profile.json" --pattern chessboard --grid 9x6 --spacing 2.5 "$photo" 2>&1 || true)
grep -q 'pattern not found' <<<"$calibration" || fail "--calibrate did not search $photo: $calibration"
echo "--calibrate: the module loads"
echo "passed"
