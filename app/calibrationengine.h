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
    double rms = 0.0;
    double focalLength = 0.0;
    double principalX = 0.0;
    double principalY = 0.0;
    double k1 = 0.0, k2 = 0.0, p1 = 0.0, p2 = 0.0, k3 = 0.0;
    std::vector<double> perPhotoRms;  // in the order of the photos given
};

struct CalibrationEngine {
    std::vector<MarkPoint> (*findPattern)(const GrayView& picture, CalibrationPattern pattern, int columns, int rows);
    CameraFit (*fitCamera)(const std::vector<std::vector<MarkPoint>>& found, CalibrationPattern pattern, int columns,
                           int rows, double spacing, int width, int height);
};

// The module's one entry point.
extern "C" const CalibrationEngine* mirelta_calibration_engine();
inline constexpr const char* CalibrationEngineSymbol = "mirelta_calibration_engine";
