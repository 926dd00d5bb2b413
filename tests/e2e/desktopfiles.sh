# What a Linux desktop looks for in an installed tree, all under one id: the executable, the
# menu entry, the icon in every hicolor size and the AppStream metainfo. Sourced by install.sh
# and package.sh, which define fail().
#
#   check_desktop_files PREFIX REQUIRE_VALIDATORS(yes|no)

check_desktop_files() {
    local prefix=$1 require=$2 id=org.mirelta.Mirelta
    local bin=$prefix/bin share=$prefix/share
    [ -x "$bin/mirelta" ] || fail "no executable bin/mirelta"

    local entry=$share/applications/$id.desktop
    [ -f "$entry" ] || fail "no menu entry share/applications/$id.desktop"
    grep -qx "Icon=$id" "$entry" || fail "the menu entry does not name the icon $id"
    grep -Eqx "Exec=mirelta( %[fF])?" "$entry" || fail "the menu entry does not start mirelta"

    local metainfo=$share/metainfo/$id.metainfo.xml
    [ -f "$metainfo" ] || fail "no metainfo share/metainfo/$id.metainfo.xml"
    grep -q "<id>$id</id>" "$metainfo" || fail "the metainfo's id is not $id"
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
        fail "the metainfo does not point at $id.desktop"

    # PNG: the width and height are the big-endian words at bytes 16 and 20; colour type 6 at
    # byte 25 is RGBA.
    png_info() {
        od -An -tu1 -j16 -N10 "$1" | awk '{ printf "%d %d %d\n", $3 * 256 + $4, $7 * 256 + $8, $10 }'
    }
    local size icon
    for size in 16 32 48 64 128 256; do
        icon=$share/icons/hicolor/${size}x${size}/apps/$id.png
        [ -f "$icon" ] || fail "no ${size}x${size} icon"
        [ "$(png_info "$icon")" = "$size $size 6" ] ||
            fail "the ${size}x${size} icon is $(png_info "$icon") (width height colour-type), not ${size}x${size} RGBA"
    done
    local svg=$share/icons/hicolor/scalable/apps/$id.svg
    [ -f "$svg" ] || fail "no scalable icon"
    grep -q '<svg' "$svg" || fail "the scalable icon is not an SVG"

    if command -v desktop-file-validate >/dev/null; then
        desktop-file-validate "$entry" || fail "desktop-file-validate rejects the menu entry"
        echo "desktop-file-validate: accepted"
    elif [ "$require" = yes ]; then
        fail "desktop-file-validate is not installed (apt-get install desktop-file-utils)"
    else
        echo "desktop-file-validate not installed: menu entry not validated"
    fi
    if command -v appstreamcli >/dev/null; then
        appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects the metainfo"
    elif [ "$require" = yes ]; then
        fail "appstreamcli is not installed (apt-get install appstream)"
    else
        echo "appstreamcli not installed: metainfo not validated"
    fi
}
