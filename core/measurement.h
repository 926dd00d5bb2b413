#pragma once

#include <array>
#include <cstdint>
#include <string>

// One corner mark, in image pixels of the upright photo.
struct MarkPoint {
    double x = 0.0;
    double y = 0.0;
};

// The measurement rectangle in image pixels: the mean of the two marks on each side.
// Not normalised: left > right when the user crosses the marks over.
struct MeasureRect {
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
};

// How the photo sits in the paint area. Scales are image pixels per paint-area pixel;
// sizes and offsets are paint-area pixels, unrounded.
struct ViewFit {
    double scaleX = 0.0;
    double scaleY = 0.0;
    double displayWidth = 0.0;
    double displayHeight = 0.0;
    double offsetX = 0.0;
    double offsetY = 0.0;
};

// A point in paint-area pixels, unrounded.
struct ScreenPoint {
    double x = 0.0;
    double y = 0.0;
};

// The measurement: the target's marks, its rectangle, the photo's facts and its files.
// How it is shown and pointed at is the canvas's: see core/markview.h.
struct MeasurementState {
    std::array<MarkPoint, 4> marks{};  // 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left
    MeasureRect measureRect;
    bool imageLoaded = false;
    std::string imagePath;             // UTF-8
    std::string recordPath;
    std::string settingsPath;
    std::int32_t imageWidth = 0;       // upright photo size
    std::int32_t imageHeight = 0;
};

void clearMarks(MeasurementState& state);
void placeDefaultMarks(MeasurementState& state);
void updateMeasureRect(MeasurementState& state);

ScreenPoint imageToScreen(const ViewFit& fit, double x, double y);
MarkPoint screenToImage(const ViewFit& fit, double sx, double sy);
