#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a Linux desktop looks for: the
# executable, the menu entry, the icon in every hicolor size and the AppStream metainfo, all
# under one id, and that the entry and the metainfo pass their validators where installed.
#
#   install.sh CMAKE BUILD_DIR
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: $0 CMAKE BUILD_DIR" >&2; exit 2; }
cmake=$1 build=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/mirelta-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" || {
    cat "$work/install.log" >&2
    fail "cmake --install failed"
}
echo "installed:"
(cd "$prefix" && find . -type f | sort)

# GNUInstallDirs may choose other folder names; the desktop's own are fixed below share/.
. "$(dirname "$0")/desktopfiles.sh"
check_desktop_files "$prefix" no
echo "passed"
