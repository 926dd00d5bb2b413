#!/usr/bin/env bash
# Set-up, build and run for Mirelta on Debian 12.
#   ./dev.sh run    install what is missing, build, start the tool
#   ./dev.sh test   install what is missing, build, run the whole suite headless
#                   (plain build, then AddressSanitizer + UndefinedBehaviorSanitizer build)
# Safe to run again: installed packages and finished builds are not redone.
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")"

PACKAGES=(
    cmake ninja-build g++
    qt6-base-dev rapidjson-dev libjpeg62-turbo-dev libjpeg-turbo-progs
    xvfb xdotool imagemagick desktop-file-utils appstream fonts-dejavu-core
    python3
)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_missing() {
    local missing=() p
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        as_root apt-get update -q
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
    fi
}

# configure DIR [cmake options...]: configures once, then only rebuilds.
build() {
    local dir=$1; shift
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S . -B "$dir" -G Ninja "$@"
    fi
    cmake --build "$dir" --parallel "$(nproc)"
}

run_suite() {
    local dir=$1
    (cd "$dir" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 600 -j "$(nproc)")
}

case "${1:-}" in
    run)
        install_missing
        build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
        exec ./build/mirelta
        ;;
    test)
        install_missing
        export QT_QPA_PLATFORM=offscreen
        build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
        run_suite build
        build build-asan -DCMAKE_BUILD_TYPE=Debug -DMIRELTA_SANITIZE=ON
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run_suite build-asan
        ;;
    *)
        echo "usage: $0 run|test" >&2
        exit 2
        ;;
esac
