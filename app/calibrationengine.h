#pragma once

#include "app/calibration.h"

#include <string>
#include <vector>

// What calibrating needs of OpenCV, in a module of its own that is loaded on first use: OpenCV
// and the libraries it brings take longer to load than the whole window takes to start.

// The camera fitted to the pattern's points found in each photo.
struct CameraFit {
    bool fitted = false;
    std::string error;  // OpenCV's reason, when it failed
    double rms = 0.0;   // over every photo given, not only those fitted
    // The fit's standard deviation of the focal length, pixels: how well the views pin it down.
    double focalDeviation = 0.0;
    // The largest angle between the board's normals in two of the views, degrees: without
    // tilt among them the views cannot tell the focal length from the board's distance.
    double normalSpreadDeg = 0.0;
    double focalLength = 0.0;
    double principalX = 0.0;
    double principalY = 0.0;
    double k1 = 0.0, k2 = 0.0, p1 = 0.0, p2 = 0.0, k3 = 0.0;
    std::vector<double> perPhotoRms;  // in the order of the photos given
};

// Neither call throws: OpenCV's exceptions end at the module's edge, in error.
struct CalibrationEngine {
    // The points found, or none; error tells why the search itself failed.
    std::vector<MarkPoint> (*findPattern)(const GrayView& picture, CalibrationPattern pattern, int columns, int rows,
                                          std::string& error);
    // Fits the camera to the views listed in fitted (indices into found), then places every
    // view, fitted or not, with that camera for its own error.
    CameraFit (*fitCamera)(const std::vector<std::vector<MarkPoint>>& found, const std::vector<std::size_t>& fitted,
                           CalibrationPattern pattern, int columns, int rows, double spacing, int width, int height);
};

// The module's one entry point.
extern "C" const CalibrationEngine* mirelta_calibration_engine();
inline constexpr const char* CalibrationEngineSymbol = "mirelta_calibration_engine";
