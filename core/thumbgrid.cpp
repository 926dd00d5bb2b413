#include "core/thumbgrid.h"

#include <cmath>

namespace {

// Nearest integer, ties to even (100.5 -> 100): nearbyint in the default rounding mode,
// which nothing in the program changes.
std::int32_t roundHalfEven(double v)
{
    return static_cast<std::int32_t>(std::nearbyint(v));
}

}  // namespace

ThumbSize fitThumbnail(std::int32_t w, std::int32_t h, std::int32_t maxWidth, std::int32_t maxHeight)
{
    // A zero side gives an infinite ratio, so the other one is taken; both zero give 0 x 0.
    const double a = h == 0 ? INFINITY : static_cast<double>(maxHeight) / h;
    const double b = w == 0 ? INFINITY : static_cast<double>(maxWidth) / w;
    const double s = a > b ? b : a;
    if (!std::isfinite(s))
        return {0, 0};
    // A side of a real picture never shrinks to nothing: a 1000 x 1 strip still shows a line.
    const auto side = [s](std::int32_t length) {
        const std::int32_t fitted = roundHalfEven(length * s);
        return length > 0 && fitted < 1 ? 1 : fitted;
    };
    return {side(w), side(h)};
}

int thumbColumns(int clientWidth)
{
    const int cols = (clientWidth - ThumbMargin) / ThumbPitchX;
    return cols < 1 ? 1 : cols;
}

CellRect thumbCellRect(int index, int columns)
{
    const int col = index % columns;
    const int row = index / columns;
    return {col * ThumbPitchX + ThumbMargin, row * ThumbPitchY + ThumbMargin, ThumbCellWidth, ThumbCellHeight};
}

CellRect thumbPictureRect(ThumbSize fitted)
{
    return {(ThumbCellWidth - fitted.width) / 2, (ThumbPictureAreaHeight - fitted.height) / 2,
            fitted.width, fitted.height};
}

CellRect thumbBadgePlace(int pictureWidth)
{
    return {pictureWidth - ThumbBadgeSize - 2, 2, ThumbBadgeSize, ThumbBadgeSize};
}

int thumbScrollExtent(int count, int columns)
{
    if (count <= 0)
        return 0;
    return ((count - 1) / columns + 1) * ThumbPitchY + ThumbMargin;
}
