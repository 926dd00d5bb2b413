#pragma once

// Fits the four marks to the target's edges in the photo: each side sampled across
// (image/edgesample), fitted as a straight line and the corners put where adjacent sides
// meet (core/edgefit).

#include "core/cameramodel.h"
#include "core/edgefit.h"
#include "image/edgesample.h"

#include <QImage>

#include <array>
#include <optional>
#include <string>

struct MarkFitOptions {
    // The coarse search for each side over a wide band around the marks' line first, then
    // the fine fit close to the line it found.
    SideSearchOptions search;
    EdgeSampleOptions sampling;
    // The samples are linear light, in which a dark edge's step is a few levels where the
    // eye sees tens: the least contrast is lower than for encoded levels, the noise decides.
    EdgeFitOptions fitting{.minContrast = 1.5};
    // Where a lens correction applies: the sides are fitted where they are straight.
    PointMapping mapping;
};

// The options every fit of a photo's marks uses, in the window and the report alike: a
// search band wide enough to reach the edge from marks dragged at the fitted view, or from
// the least precisely placed mark where its error asks for more (placementErrorPx, one
// standard deviation; empty where some mark's placement is unknown, as a record's marks are)
// and, through a lens (null for none), the sides fitted where they are straight.
MarkFitOptions markFitOptions(std::optional<double> placementErrorPx, const LensCorrection* lens);

// marks in photo pixels, 0 top-left then clockwise. The result's marks are photo pixels:
// fitted where both of a mark's sides were found, as given elsewhere.
EdgeFitResult fitMarksToEdges(const QImage& image, const std::array<MarkPoint, 4>& marks,
                              const MarkFitOptions& options = {});
EdgeFitResult fitMarksToEdges(const LumaSource& source, const std::array<MarkPoint, 4>& marks,
                              const MarkFitOptions& options = {});

// Decodes the photo at path upright (PhotoDecoder) and fits marks, given in its upright
// pixels, to its edges: what the folder report needs per record. Throws std::runtime_error
// when the photo cannot be decoded.
EdgeFitResult fitPhotoMarksToEdges(const std::string& path, const std::array<MarkPoint, 4>& marks,
                                   const MarkFitOptions& options = {});
