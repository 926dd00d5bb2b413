#pragma once

// The ± of a size counts every number it depends on: the marks' placement, and the camera
// distance and K that come with the photo. Each is an independent error of one standard
// deviation; the solve propagates them to first order.

#include "core/camerainfo.h"
#include "core/cameramodel.h"
#include "core/edgefit.h"
#include "core/exifk.h"
#include "core/perspective.h"

#include <array>

struct InputErrors {
    double distanceM = 0.0;  // the camera distance's error, metres
    // K's error as a fraction of K; where a lens brings its own focal length, that focal
    // length's error as a fraction of it (K is its inverse).
    double kRelative = 0.0;
    // The vertical angle's error, degrees: only the plain formula's height uses the angle.
    double vAngleDeg = 0.0;
};

// Where nothing better is known: a distance read off a tape or a rangefinder, and K as a
// record keeps it, from some calibration of the camera.
inline constexpr double DefaultDistanceErrorM = 0.01;
inline constexpr double DefaultKRelativeError = 0.005;

// K's relative error where K comes from the photo's Exif data: the focal length it rests on is
// stored rounded (FocalLengthIn35mmFilm to whole millimetres, FocalLength to as many decimals
// as it shows, at most two), and the rounding is taken as uniform over its step. 0 where
// the source gives no K.
double exifKRelativeError(const CameraInfo& info, ExifKSource source);

// The photo's camera with K moved by the fraction factor - 1 (the rays' spread across the
// photo scales with it): K itself for the ideal pinhole, the inverse of the lens's focal
// length where it has one. lens may be null; the lens comes back in lensOut.
PerspectiveInput withKScaled(const PerspectiveInput& input, const LensCorrection* lens, double factor,
                             LensCorrection& lensOut);

// solvePerspectiveWithMarkErrors (lens may be null) with the inputs' errors added: the sides'
// errors are the totals, and widthParts and heightParts tell each source's part. The distance
// scales every size in proportion; K enters through the rays and is propagated by a central
// difference.
PerspectiveResult solvePerspectiveWithInputErrors(const PerspectiveInput& input,
                                                  const std::array<PointCovariance, 4>& markCovariance,
                                                  const LensCorrection* lens, const InputErrors& errors);

// Root sum of squares of the parts.
double totalError(const ErrorParts& parts);
