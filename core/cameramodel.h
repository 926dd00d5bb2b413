#pragma once

#include "core/measurement.h"

#include <functional>
#include <optional>

// A camera as OpenCV's calibration describes it: a pinhole with its focal length in pixels and
// its principal point, and the Brown-Conrady distortion (radial k1, k2, k3, tangential p1, p2).
// A point (x, y) in normalised coordinates of the ideal pinhole lands, with r2 = x2 + y2, at
//   x' = x (1 + k1 r2 + k2 r4 + k3 r6) + 2 p1 x y + p2 (r2 + 2 x2)
//   y' = y (1 + k1 r2 + k2 r4 + k3 r6) + p1 (r2 + 2 y2) + 2 p2 x y
// and in the photo at (f x' + cx, f y' + cy).
struct CameraModel {
    double focalLength = 0.0;  // pixels
    double principalX = 0.0;   // pixels of the upright photo
    double principalY = 0.0;
    double k1 = 0.0;
    double k2 = 0.0;
    double k3 = 0.0;
    double p1 = 0.0;
    double p2 = 0.0;

    bool hasDistortion() const { return k1 != 0 || k2 != 0 || k3 != 0 || p1 != 0 || p2 != 0; }
};

// Today's ideal camera: focal length 1 / K, principal point at the photo's centre, no distortion.
CameraModel pinholeCamera(double kValue, double imageWidth, double imageHeight);

// Where the ideal pinhole's pixel lands in the photo through the lens.
MarkPoint distortPoint(const CameraModel& camera, MarkPoint ideal);

// The ideal pinhole's pixel that the lens moved to the photo's pixel, to 1e-6 pixels. Empty
// where no such pixel is found in a bounded number of steps, or where the one found lies
// beyond the fold of the distortion (where the lens maps outward points back inward), so
// that a point is never pulled onto the wrong branch.
std::optional<MarkPoint> undistortPoint(const CameraModel& camera, MarkPoint photo);

// What the perspective solve needs to know about the lens: how a mark in the photo maps to a
// pixel of the undistorted photo, and that photo's pinhole.
struct LensCorrection {
    // Photo pixels to undistorted pixels in place; false where the point has no image. Empty:
    // the photo is taken as undistorted.
    std::function<bool(MarkPoint&)> undistort;
    // The undistorted photo's focal length in pixels and principal point. A focal length of 0
    // keeps the record's K and the photo's centre.
    double focalLength = 0.0;
    double principalX = 0.0;
    double principalY = 0.0;
};

// The correction that a calibrated camera gives: its own undistortion, focal length and
// principal point.
LensCorrection lensCorrectionFor(const CameraModel& camera);
