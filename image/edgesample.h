#pragma once

// Sampling the photo across a side of the target to find where its edge lies: on many short
// lines across the side, the luminance at full resolution (bilinear), its gradient, and the
// sub-pixel positions of the strongest steps. The line fitting itself is in core/edgefit.

#include "core/edgefit.h"

#include <QImage>

#include <array>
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
    // How far either side of the line the edge is looked for, px. The fine fit looks only
    // this close to where the coarse search put the side, so that a second edge nearby
    // stays out of view.
    double searchBandPx = 5.0;
    // The share of the side left out at each end, where a rounded or hidden corner lies;
    // never less than the band and a little, so the other side's edge stays out of view.
    double endSkip = 0.1;
    double spacingPx = 1.0;  // between sample lines, at least
    int maxLines = 400;      // per side
    // The mix of red, green and blue read as the edge's signal: luminance, or the colour
    // change across the side that the coarse search found.
    std::array<double, 3> weights{0.299, 0.587, 0.114};
};

// How far from the marks' line the coarse search looks for a side: far enough for marks
// dragged at the fitted view of a large photo (20 px off and more), three times the marks'
// placement error where that is more, up to 48 px.
inline constexpr double CoarseSearchBandPx = 24.0;
double searchBandForPlacement(double placementErrorPx);

// Samples the side from mark `from` to mark `to`, both given in the corrected geometry of
// mapping (photo pixels when it is the identity); the pixels are read where mapping puts
// each sample back in the photo. Lines that leave the photo see no edge.
SideSamples sampleSide(const LumaSource& source, MarkPoint from, MarkPoint to, const PointMapping& mapping = {},
                       const EdgeSampleOptions& options = {});

// The colour profiles across the side from `from` to `to` (corrected geometry, as for
// sampleSide) over bandPx either side and the room the coarse search needs beyond, on at
// most maxLines lines, leaving out the ends where the other sides' edges may lie.
SideProfiles sampleSideProfiles(const LumaSource& source, MarkPoint from, MarkPoint to, const PointMapping& mapping,
                                double bandPx, int maxLines = 96);
