#pragma once

// The true size in perspective for marks of different precision: a corner fitted to the
// photo's edges is known to a few hundredths of a pixel, a mark placed by hand to about one.

#include "core/edgefit.h"
#include "core/perspective.h"

#include <array>

// A mark placed by hand: an independent error of 1 image pixel in each coordinate, as
// solvePerspective assumes for every mark.
inline constexpr PointCovariance HandPlacedMark{1.0, 0.0, 1.0};

// As solvePerspective, with the width and height errors (two standard deviations) from each
// mark's own covariance in image pixels squared.
PerspectiveResult solvePerspectiveWithMarkErrors(const PerspectiveInput& input,
                                                 const std::array<PointCovariance, 4>& markCovariance);

// The same through a lens (see solvePerspective(input, LensCorrection)); lens may be null for
// the ideal pinhole.
PerspectiveResult solvePerspectiveWithMarkErrors(const PerspectiveInput& input,
                                                 const std::array<PointCovariance, 4>& markCovariance,
                                                 const LensCorrection* lens);
