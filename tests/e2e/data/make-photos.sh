#!/usr/bin/env bash
# Draws the end-to-end test's photos with ImageMagick. They are committed; run this only to
# change them (and then the expected record file, whose numbers follow from the sizes).
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")"
png() {  # out convert-arguments...
    local out=$1; shift
    convert "$@" -strip -define png:exclude-chunks=date,time "png24:$out"
}

# site1/wall.png: 1196 x 1196, so in the 698 x 598 paint area it is drawn at half size,
# 50 pixels from the left: every photo pixel maps onto the screen without rounding.
# A green sign with its corners at (300, 300) and (960, 960) on a brick-coloured wall.
png site1/wall.png -size 1196x1196 xc:'#B5651D' \
    -fill '#8B4513' -draw 'rectangle 0,0 1195,60' -draw 'rectangle 0,1135 1195,1195' \
    -fill '#1E7B3C' -draw 'rectangle 300,300 960,960' \
    -fill '#FFFFFF' -draw 'rectangle 380,560 880,700'

# site2: two photos for the image browser; the .jpg is listed first.
convert -size 400x300 xc:'#3A6EA5' -fill '#F2C14E' -draw 'circle 200,150 200,60' \
    -strip -quality 90 site2/b.jpg
png site2/a.png -size 300x400 xc:'#6A994E' -fill '#F2E8CF' -draw 'rectangle 60,80 240,320'
