#pragma once

// Fitting the target's sides to the photo's edges, and its corners where the sides meet.
//
// The pixel work (image/edgesample) finds, on many short lines across each side, where the
// luminance steps. Here those positions become one straight line per side, fitted so that
// samples on an obstruction, a reflection or another edge do not pull it, and the corners
// become the intersections of adjacent lines, each with the covariance its two lines give.
//
// Geometry: marks 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left. Side k joins mark
// k and mark k + 1 (mod 4). Each side has a frame: origin at mark k, `along` towards mark
// k + 1, `offset` along the normal (dirY, -dirX), which points out of a clockwise target.

#include "core/measurement.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Maps points between photo pixels and a corrected geometry in which the target's sides are
// straight (a lens correction). Without both functions the photo's own pixels are used.
struct PointMapping {
    std::function<MarkPoint(MarkPoint)> toCorrected;
    std::function<MarkPoint(MarkPoint)> toPhoto;

    bool identity() const { return !toCorrected || !toPhoto; }
    MarkPoint corrected(MarkPoint p) const { return identity() ? p : toCorrected(p); }
    MarkPoint photo(MarkPoint p) const { return identity() ? p : toPhoto(p); }
};

// Why a side was not fitted. Each names what the photo showed, so that the user knows what
// to change: move the marks, fit another way, or place the marks by hand.
enum class EdgeFitStatus {
    Ok,
    TooLittleContrast,  // an edge is there, too faint against the noise to place it
    TooFewKept,         // most of the side is hidden or shows something else
    Ambiguous,          // two edges of similar strength, nothing tells which one is meant
    NoEdge,             // nothing like an edge anywhere in the search band
    NotStraight,        // the edge found bends: no straight line fits it
    LeavesPhoto,        // too much of the side lies beyond the photo's edge
};

// "too little contrast", "too few samples kept", "two edges of similar strength", "no edge in
// the search band", "side not straight", "side leaves the photo"; empty for Ok. The report's
// words; the window words the status itself.
std::string edgeFitStatusText(EdgeFitStatus status);

// One edge seen on one sample line: its sub-pixel offset from the marks' line (corrected
// pixels) and its strength, the luminance gradient along the normal (levels per pixel,
// signed: positive where it grows outwards).
struct EdgeCandidate {
    double offset = 0.0;
    double strength = 0.0;
};

inline constexpr int MaxEdgeCandidates = 3;

// One line across a side: the strongest edges on it, strongest first.
struct EdgeSampleLine {
    double along = 0.0;
    int count = 0;
    std::array<EdgeCandidate, MaxEdgeCandidates> candidates{};
};

// What the sampling saw across one side.
struct SideSamples {
    MarkPoint origin;        // the side's first mark, corrected pixels
    double dirX = 1.0;       // unit vector towards the second mark
    double dirY = 0.0;
    double length = 0.0;     // between the marks
    std::vector<EdgeSampleLine> lines;  // every line sampled, also those that saw no edge
    int linesInPhoto = 0;               // lines that lay wholly inside the photo
    double gradientNoise = 0.0;         // typical gradient of the noise alone, levels per pixel
    // Where the coarse search failed already, why; the side is then not fitted.
    EdgeFitStatus searchStatus = EdgeFitStatus::Ok;
};



// The colour profiles across one side over the whole search band, for the coarse search: at
// each of many lines across the side, the photo's colour 1 px apart.
struct SideProfiles {
    MarkPoint origin;        // the side's first mark, corrected pixels
    double dirX = 1.0;       // unit vector towards the second mark
    double dirY = 0.0;
    double length = 0.0;
    int reach = 0;           // offsets -reach..reach along the normal
    std::vector<double> along;
    // Per line, per offset, red, green and blue (0..255).
    std::vector<float> colour;
    std::vector<std::uint8_t> inside;  // the line lay wholly inside the photo
    int linesInPhoto = 0;

    int width() const { return 2 * reach + 1; }
    const float* at(std::size_t line, int offset) const
    {
        return colour.data() + (line * std::size_t(width()) + std::size_t(offset + reach)) * 3;
    }
};

// Where the coarse search put a side: offset = a + b * along in the profiles' frame, and the
// mix of red, green and blue in which its edge shows best (summing to 1 in magnitude).
struct SideSearch {
    EdgeFitStatus status = EdgeFitStatus::NoEdge;
    double a = 0.0;
    double b = 0.0;
    std::array<double, 3> weights{1.0 / 3, 1.0 / 3, 1.0 / 3};
    double widthPx = 0.0;  // how wide the edge's step is

    bool ok() const { return status == EdgeFitStatus::Ok; }
};

struct SideSearchOptions {
    double bandPx = 24.0;  // how far either side of the marks' line a side is looked for
    // A line of edges stands out of the noise by this many of its standard deviations.
    double significance = 7.0;
    double ambiguityRatio = 0.6;
    // Of two similar edges, the one nearer the marks is taken when it is nearer by this.
    double nearerByPx = 6.0;
    // Marks on or just outside a sign's outline: its outline is taken over the inner edge
    // of its frame when it lies no farther out than this beyond the marks.
    double outlineBeyondMarksPx = 4.0;
    // The fine fit reads brightness where its step is at least this share of the step in
    // the colour mix that shows the edge best, else that mix.
    double brightnessShare = 0.8;
    // Where the marks' placement is known to be this close (px, 0: not known), an edge this
    // close to them at both ends is taken over any farther one.
    double preferWithinPx = 0.0;
};

// Finds the straight edge that the side's marks mean among those in the search band: sharp
// edges win over soft ones (a shadow's), the outline of a sign over the inner edge of its
// frame, a strong edge over a weak one, and of two alike the one nearer the marks.
SideSearch searchSide(const SideProfiles& profiles, const SideSearchOptions& options = {});
// "side 2–3" for side 1: sides are named by the marks they join, counted from 1.
std::string sideName(int side);

struct PointCovariance {
    double xx = 0.0;
    double xy = 0.0;
    double yy = 0.0;
};

// A fitted side in its frame: offset = a + b * along, with the covariance of (a, b).
struct SideFit {
    EdgeFitStatus status = EdgeFitStatus::TooFewKept;
    int lines = 0;              // sample lines across the side
    int kept = 0;               // lines whose edge the line goes through
    double keptShare = 0.0;     // kept / lines
    double residualPx = 0.0;    // root mean square distance of the kept edges from the line
    double contrast = 0.0;      // median edge strength along the line, levels per pixel
    double a = 0.0;
    double b = 0.0;
    double caa = 0.0;
    double cab = 0.0;
    double cbb = 0.0;
    // The fitted line where it was sampled, photo pixels; for drawing.
    MarkPoint from;
    MarkPoint to;
    // The kept edges, photo pixels: what the lens's judgment weighs (core/lensstraightness).
    std::vector<MarkPoint> keptEdges;

    bool ok() const { return status == EdgeFitStatus::Ok; }
};

struct EdgeFitOptions {
    double inlierTolerancePx = 1.0;    // how far an edge may lie from a line hypothesis
    double minContrast = 3.0;          // levels per pixel, whatever the noise
    double minContrastToNoise = 4.0;   // edge strength over the noise's gradient
    double minKeptShare = 0.5;
    int minKept = 8;
    // A side whose edge follows a curve bending this far from its chord is not straight.
    double maxBendPx = 1.5;
    // A second line at least this strong, relative to the first, makes the side ambiguous.
    double ambiguityRatio = 0.6;
    // A corner farther than this from its mark (corrected pixels) is not moved.
    double maxCornerShiftPx = 30.0;
};

struct EdgeFitResult {
    std::array<MarkPoint, 4> marks{};              // fitted where cornerFitted, else as given
    std::array<bool, 4> cornerFitted{};
    std::array<PointCovariance, 4> cornerCovariance{};  // photo pixels squared; fitted corners only
    std::array<SideFit, 4> sides{};

    bool ok() const { return cornerFitted[0] && cornerFitted[1] && cornerFitted[2] && cornerFitted[3]; }
    // "side 2–3: too little contrast": the first side that failed, or the first corner that
    // could not be placed; empty when everything fitted.
    std::string firstFailure() const;
    // The first side that failed (-1: none), else the first corner not placed (-1: none).
    int firstFailedSide() const;
    int firstUnplacedCorner() const;
    // The largest residual of the fitted sides, px.
    double worstResidualPx() const;
};

// Fits one side from its samples.
SideFit fitSide(const SideSamples& samples, const EdgeFitOptions& options = {});
// How much neighbouring residuals along a side move together: blur and JPEG blocks make
// adjacent sample lines share their noise, so n lines count as n / this many independent ones.
double correlationInflation(const std::vector<double>& residuals);

// Fits four sides and puts the corners where adjacent sides meet. marks are photo pixels;
// samples are in the corrected geometry of mapping.
EdgeFitResult fitCorners(const std::array<MarkPoint, 4>& marks, const std::array<SideSamples, 4>& samples,
                         const PointMapping& mapping = {}, const EdgeFitOptions& options = {});
