#pragma once

// Fits the four marks to the target's edges in the photo: each side sampled across
// (image/edgesample), fitted as a straight line and the corners put where adjacent sides
// meet (core/edgefit).

#include "core/edgefit.h"
#include "image/edgesample.h"

#include <QImage>

#include <array>
#include <string>

struct MarkFitOptions {
    EdgeSampleOptions sampling;
    EdgeFitOptions fitting;
    // Where a lens correction applies: the sides are fitted where they are straight.
    PointMapping mapping;
};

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
