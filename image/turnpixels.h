#pragma once

#include <QtGlobal>

// The pixel moves of a turn, on 32-bit pixels in plain memory, so that a whole image and a
// strip of a few decoded rows are turned by the same code. Every pixel written is opaque.

// Rows of 32-bit pixels: row r starts at bits + r * stride.
struct PixelRows {
    const uchar* bits;
    qsizetype stride;
    int width;
    int rows;
    bool opaque = false;  // every alpha byte is 0xFF already: nothing to force
};

// Places source rows [firstRow, firstRow + rows.rows) of an image of imageHeight rows into
// dest, the image turned a quarter: clockwise, source (x, y) goes to (imageHeight - 1 - y, x);
// counter-clockwise, to (y, rows.width - 1 - x). dest is imageHeight pixels wide and
// rows.width high.
void placeQuarterTurned(const PixelRows& rows, int firstRow, int imageHeight, bool clockwise, uchar* dest,
                        qsizetype destStride);

// Reverses a row of width pixels in place, forcing each opaque: one row of a half turn.
void reverseRowOpaque(uchar* row, int width);
