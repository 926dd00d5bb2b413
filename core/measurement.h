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

inline constexpr double HitRadius = 12.0;
// The closest zoom: paint-area pixels per image pixel.
inline constexpr double MaxZoomPixels = 32.0;

// The measurement in progress; the main window owns exactly one.
struct MeasurementState {
    std::array<MarkPoint, 4> marks{};  // 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left
    MeasureRect measureRect;
    std::int32_t selectedMark = -1;    // index of the mark being dragged, -1 when none
    double dragOffsetX = 0.0;          // image pixels from pointer to grabbed mark
    double dragOffsetY = 0.0;
    bool imageLoaded = false;
    std::string imagePath;             // UTF-8
    std::string recordPath;
    std::string settingsPath;
    std::int32_t imageWidth = 0;       // upright photo size
    std::int32_t imageHeight = 0;
    ViewFit viewFit;
    std::int32_t lastPointerX = 0;     // paint-area pixels of the last press or move
    std::int32_t lastPointerY = 0;
    // The user's zoom and pan. While not zoomed the view is viewFit itself, so the fitted
    // view maps exactly as it always has; while zoomed, zoomView replaces it.
    bool zoomed = false;
    ViewFit zoomView;
    std::int32_t activeMark = -1;      // the mark the arrow keys move, -1 when none
};

void clearMarks(MeasurementState& state);
void placeDefaultMarks(MeasurementState& state);
void updateMeasureRect(MeasurementState& state);
void fitToView(MeasurementState& state, std::int32_t areaWidth, std::int32_t areaHeight);

ScreenPoint imageToScreen(const ViewFit& fit, double x, double y);
MarkPoint screenToImage(const ViewFit& fit, double sx, double sy);

// The view the photo is shown in: the fit, or the zoomed view while zoomed.
const ViewFit& currentView(const MeasurementState& state);
ScreenPoint imageToScreen(const MeasurementState& state, double x, double y);
MarkPoint screenToImage(const MeasurementState& state, double sx, double sy);

int hitTestMark(const MeasurementState& state, std::int32_t px, std::int32_t py);
// Returns the index of the mark grabbed, or -1.
int beginDrag(MeasurementState& state, std::int32_t px, std::int32_t py,
              std::int32_t areaWidth, std::int32_t areaHeight);
bool dragTo(MeasurementState& state, std::int32_t px, std::int32_t py);
void endDrag(MeasurementState& state);

// Zoom and pan; both return true when the view changed. zoomAt refits to the paint area first
// and does nothing without a loaded photo of positive size. It multiplies the paint-area
// pixels per image pixel by factor, keeping the image point under (px, py) where it is,
// between the fit (the least) and MaxZoomPixels; reaching the fit returns to the fitted view.
// panBy moves the zoomed photo; the fitted view does not pan.
bool zoomAt(MeasurementState& state, double px, double py, double factor,
            std::int32_t areaWidth, std::int32_t areaHeight);
bool panBy(MeasurementState& state, double dx, double dy, std::int32_t areaWidth, std::int32_t areaHeight);
void resetZoom(MeasurementState& state);
// Keeps the zoomed photo over the middle of the paint area along each axis, so that it can
// never be pushed entirely out of view.
void keepPhotoInView(MeasurementState& state, std::int32_t areaWidth, std::int32_t areaHeight);
// Paint-area pixels per image pixel as a percentage (400 when one image pixel is 4 x 4).
double zoomPercent(const MeasurementState& state);

// Moves a mark by (dx, dy) paint-area pixels of the current view and updates the rectangle.
// False when there is no such mark or no usable view.
bool nudgeMark(MeasurementState& state, int mark, double dx, double dy);
