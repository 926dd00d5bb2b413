#pragma once

// How a measurement is shown and pointed at: the fit, the zoom and pan, the mark grabbed and
// the one the arrow keys move. The canvas owns it; the measurement knows nothing of it.

#include "core/measurement.h"

#include <cstdint>

// Paint-area pixels from a point within which a press grabs it.
inline constexpr double HitRadius = 12.0;
// The closest zoom: paint-area pixels per image pixel.
inline constexpr double MaxZoomPixels = 32.0;

struct MarkView {
    ViewFit viewFit;
    std::int32_t lastPointerX = 0;     // paint-area pixels of the last press or move
    std::int32_t lastPointerY = 0;
    // The user's zoom and pan. While not zoomed the view is viewFit itself, so the fitted
    // view maps exactly as it always has; while zoomed, zoomView replaces it.
    bool zoomed = false;
    ViewFit zoomView;
    std::int32_t selectedMark = -1;    // index of the mark being dragged, -1 when none
    double dragOffsetX = 0.0;          // image pixels from pointer to grabbed mark
    double dragOffsetY = 0.0;
    std::int32_t activeMark = -1;      // the mark the arrow keys move, -1 when none
};

void fitToView(MarkView& view, const MeasurementState& state, std::int32_t areaWidth,
               std::int32_t areaHeight);

// The view the photo is shown in: the fit, or the zoomed view while zoomed.
const ViewFit& currentView(const MarkView& view);
ScreenPoint imageToScreen(const MarkView& view, double x, double y);
MarkPoint screenToImage(const MarkView& view, double sx, double sy);

int hitTestMark(const MeasurementState& state, const MarkView& view, std::int32_t px, std::int32_t py);
// Returns the index of the mark grabbed, or -1.
int beginDrag(MeasurementState& state, MarkView& view, std::int32_t px, std::int32_t py,
              std::int32_t areaWidth, std::int32_t areaHeight);
bool dragTo(MeasurementState& state, MarkView& view, std::int32_t px, std::int32_t py);
void endDrag(MarkView& view);

// Zoom and pan; both return true when the view changed. zoomAt refits to the paint area first
// and does nothing without a loaded photo of positive size. It multiplies the paint-area
// pixels per image pixel by factor, keeping the image point under (px, py) where it is,
// between the fit (the least) and MaxZoomPixels; reaching the fit returns to the fitted view.
// panBy moves the zoomed photo; the fitted view does not pan.
bool zoomAt(MarkView& view, const MeasurementState& state, double px, double py, double factor,
            std::int32_t areaWidth, std::int32_t areaHeight);
bool panBy(MarkView& view, double dx, double dy, std::int32_t areaWidth, std::int32_t areaHeight);
void resetZoom(MarkView& view);
// Keeps the zoomed photo over the middle of the paint area along each axis, so that it can
// never be pushed entirely out of view.
void keepPhotoInView(MarkView& view, std::int32_t areaWidth, std::int32_t areaHeight);
// Paint-area pixels per image pixel as a percentage (400 when one image pixel is 4 x 4).
double zoomPercent(const MarkView& view);

// Moves a mark by (dx, dy) paint-area pixels of the current view and updates the rectangle.
// False when there is no such mark or no usable view.
bool nudgeMark(MeasurementState& state, const MarkView& view, int mark, double dx, double dy);
