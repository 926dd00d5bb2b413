#!/usr/bin/env bash
# Set-up, build and run for Mirelta on Debian 12.
#   ./dev.sh run    install what is missing, build, start the tool
#   ./dev.sh test     install what is missing, build, run the whole suite headless (plain
#                     build, then AddressSanitizer + UndefinedBehaviorSanitizer build, both
#                     with warnings as errors), then build and check the Debian package
#   ./dev.sh package  install what is missing, make the Debian package from a plain Release
#                     build (as a distribution builds it: no -Werror, but no warning allowed)
# Safe to run again: installed packages and finished builds are not redone.
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")"

PACKAGES=(
    cmake ninja-build g++
    qt6-base-dev rapidjson-dev libjpeg62-turbo-dev libjpeg-turbo-progs libfontconfig-dev
    xvfb xdotool imagemagick desktop-file-utils appstream fonts-dejavu-core
    python3 dpkg-dev
    liblensfun-dev liblensfun-data-v1 libopencv-calib3d-dev libopencv-imgproc-dev
    libheif-dev libheif-examples qt6-image-formats-plugins zlib1g-dev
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

# build DIR [cmake options...]: configures (a no-op when nothing changed), then builds what is
# out of date.
build() {
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" --parallel "$(nproc)"
}

run_suite() {
    local dir=$1
    (cd "$dir" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 600 -j "$(nproc)")
}

# The build a distribution makes: plain Release, warnings not errors, only the program. Any
# warning still fails here; the build is then cleaned so the next run compiles, and shows, it again.
RELEASE_DIR=build-release
release_build() {
    local log=$RELEASE_DIR/last-build.log
    mkdir -p "$RELEASE_DIR"
    cmake -S . -B "$RELEASE_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    if ! cmake --build "$RELEASE_DIR" --parallel "$(nproc)" >"$log" 2>&1; then
        cat "$log" >&2
        exit 1
    fi
    if grep -q 'warning:' "$log"; then
        grep -B2 -A6 'warning:' "$log" >&2
        echo "The Release build warns (above)." >&2
        cmake --build "$RELEASE_DIR" --target clean >/dev/null
        exit 1
    fi
    echo "Release build: no warnings" >&2
}

# Makes the Debian package from the Release build and prints its path.
make_package() {
    release_build
    local out deb
    out=$(cd "$RELEASE_DIR" && cpack -G DEB) || { echo "$out" >&2; exit 1; }
    deb=$(sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' <<<"$out")
    [ -f "$deb" ] || { echo "$out" >&2; echo "cpack made no package" >&2; exit 1; }
    echo "$deb"
}

case "${1:-}" in
    run)
        install_missing
        build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRELTA_WERROR=ON
        exec ./build/mirelta
        ;;
    test)
        install_missing
        export QT_QPA_PLATFORM=offscreen
        build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRELTA_WERROR=ON
        run_suite build
        build build-asan -DCMAKE_BUILD_TYPE=Debug -DMIRELTA_SANITIZE=ON -DMIRELTA_WERROR=ON
        # lensfun leaks a little in its database loader; the suppressions name it.
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            LSAN_OPTIONS=suppressions=$PWD/tests/support/lensfun-lsan.supp run_suite build-asan
        deb=$(make_package)
        bash tests/e2e/package.sh "$deb" tests/e2e/data/site1
        ;;
    package)
        install_missing
        deb=$(make_package)
        echo "Package: $deb"
        ;;
    *)
        echo "usage: $0 run|test|package" >&2
        exit 2
        ;;
esac
