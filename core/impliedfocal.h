#pragma once

// The focal length that the target's own corners imply. The images of a rectangle's two pairs
// of opposite sides meet in two vanishing points, whose rays from the camera are the
// rectangle's two perpendicular directions; with square pixels and a known principal point
// that perpendicularity fixes the focal length. A view in which a pair of sides stays
// parallel in the photo (the target frontal, or tilted about one of its own axes only)
// implies none.

#include "core/edgefit.h"
#include "core/measurement.h"
#include "core/planeitem.h"

#include <array>
#include <optional>

enum class ImpliedFocalStatus {
    Implied,
    NotOblique,   // a pair of sides nearly parallel in the photo: any focal length fits
    NotPossible,  // the sides' directions cannot be perpendicular for any focal length
    TooUncertain, // oblique, but the marks' errors leave the focal length loose
};

struct ImpliedFocal {
    ImpliedFocalStatus status = ImpliedFocalStatus::NotOblique;
    double focalLength = 0.0;  // pixels
    double error = 0.0;        // two standard deviations, pixels
    bool implied() const { return status == ImpliedFocalStatus::Implied; }
};

// A focal length looser than this share of itself (two standard deviations) is not offered:
// it would warn of nothing and the linearised ± stops being a fair account of it.
inline constexpr double MaxImpliedFocalRelativeError = 0.1;

// The focal length that marks (corners 0 top-left, clockwise, in pixels of an undistorted
// photo) imply about the principal point (principalX, principalY), with its ± from each
// mark's covariance (pixels squared), propagated to first order.
ImpliedFocal impliedFocalLength(const std::array<MarkPoint, 4>& marks, const std::array<PointCovariance, 4>& covariance,
                                double principalX, double principalY);

// True when two focal lengths (or two K values) lie further apart than their ± together
// allow: the difference beyond the root sum of squares of both (each two standard deviations).
bool focalLengthsDisagree(double a, double aError, double b, double bError);

// The focal length that the target of a solve's input implies, as the window and the report
// show it: the marks undistorted through the input's lens, about its principal point where
// it gives a focal length (else the photo's centre), each mark's error its covariance (else
// its markPrecision along both axes). Nothing where a mark has no undistorted image.
std::optional<ImpliedFocal> impliedFocalOfTarget(const PlaneSolveInput& in);
