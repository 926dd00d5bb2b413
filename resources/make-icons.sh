#!/usr/bin/env bash
# Renders the icon PNGs from org.mirelta.Mirelta.svg with ImageMagick:
#   icons/<N>.png       the hicolor theme sizes that `cmake --install` puts in place
#   mirelta.png         the 115 x 115 window icon compiled into the executable
# The PNGs are committed, so building needs no SVG renderer; run this after editing the SVG.
# Output carries no time stamps, so an unchanged SVG gives unchanged bytes.
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")"

svg=org.mirelta.Mirelta.svg
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One large rendering, reduced to every size: smoother edges than rendering each size directly.
# The SVG is 115 units wide, drawn at 96 units per inch.
big=1150
convert -background none -density "$((96 * big / 115))" "$svg" -resize "${big}x${big}" "png32:$work/big.png"

write_png() {  # size out
    convert "$work/big.png" -resize "$1x$1" -strip \
        -define png:exclude-chunks=date,time "png32:$2"
}

mkdir -p icons
for size in 16 32 48 64 128 256; do
    write_png "$size" "icons/$size.png"
done
write_png 115 mirelta.png
