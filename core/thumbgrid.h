#pragma once

#include <cstdint>

// Thumbnail grid geometry of the image browser, in device pixels (never scaled).
inline constexpr int ThumbBoxWidth = 152;   // the box a thumbnail is fitted into
inline constexpr int ThumbBoxHeight = 147;
inline constexpr int ThumbCellWidth = 160;
inline constexpr int ThumbCellHeight = 185;
inline constexpr int ThumbPictureAreaHeight = 155;  // the picture is centred in the top of a cell
inline constexpr int ThumbPitchX = 168;
inline constexpr int ThumbPitchY = 193;
inline constexpr int ThumbMargin = 8;
inline constexpr int ThumbBadgeSize = 16;

struct ThumbSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct CellRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// Fits w x h into maxWidth x maxHeight keeping the aspect ratio (enlarging small pictures);
// each side rounded to nearest, ties to even, and at least 1 unless the picture's side is 0.
ThumbSize fitThumbnail(std::int32_t w, std::int32_t h,
                       std::int32_t maxWidth = ThumbBoxWidth, std::int32_t maxHeight = ThumbBoxHeight);

// Columns that fit a scroll box client width; at least one.
int thumbColumns(int clientWidth);

// The cell of index i, in the scroll box.
CellRect thumbCellRect(int index, int columns);

// The picture's place inside its cell for a fitted size.
CellRect thumbPictureRect(ThumbSize fitted);

// The measurement badge's place inside a picture of the given width: its top-right corner.
CellRect thumbBadgePlace(int pictureWidth);

// The scroll extent for count files, failed ones included.
int thumbScrollExtent(int count, int columns);
