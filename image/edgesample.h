#pragma once

// Sampling the photo across a side of the target to find where its edge lies: on many short
// lines across the side, the luminance at full resolution (bilinear), its gradient, and the
// sub-pixel positions of the strongest steps. The line fitting itself is in core/edgefit.

#include "core/edgefit.h"

#include <QImage>

#include <cstdint>

// The photo's pixels as the sampling reads them, without a copy.
struct LumaSource {
    enum class Layout {
        Gray8,   // one byte of luminance per pixel
        Rgb32,   // 0xAARRGGBB words, as QImage keeps RGB32 and ARGB32
    };
    const std::uint8_t* bits = nullptr;
    int width = 0;
    int height = 0;
    qsizetype bytesPerLine = 0;
    Layout layout = Layout::Gray8;

    bool valid() const { return bits && width > 1 && height > 1; }
};

// A view of image for sampling: RGB32, ARGB32 (also premultiplied) and Grayscale8 are read
// where they are; any other format is converted into holder first.
LumaSource lumaSource(const QImage& image, QImage& holder);

struct EdgeSampleOptions {
    // How far either side of the marks' line the edge is looked for, px: enough for how
    // roughly the marks were placed (about three times their placement error), not much
    // more, or a second edge nearby comes into view.
    double searchBandPx = 10.0;
    // The share of the side left out at each end, where a rounded or hidden corner lies;
    // never less than the band and a little, so the other side's edge stays out of view.
    double endSkip = 0.1;
    double spacingPx = 1.0;  // between sample lines, at least
    int maxLines = 400;      // per side
};

// A band of searchBandPx around the marks' placement error: three times it, within 4..12 px.
double searchBandForPlacement(double placementErrorPx);

// The band for marks of unknown placement, as a record gives them: the sampling's default.
inline constexpr double UnknownPlacementBandPx = EdgeSampleOptions{}.searchBandPx;

// Samples the side from mark `from` to mark `to`, both given in the corrected geometry of
// mapping (photo pixels when it is the identity); the pixels are read where mapping puts
// each sample back in the photo. Lines that leave the photo see no edge.
SideSamples sampleSide(const LumaSource& source, MarkPoint from, MarkPoint to, const PointMapping& mapping = {},
                       const EdgeSampleOptions& options = {});
