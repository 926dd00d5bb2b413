/*
 * Converts between image pixels and paint-area pixels, and lets a pointer or keys move four corner
 * marks through that conversion. Marks are stored in image pixels, so zooming, panning or resizing
 * never alters them; drags and nudges convert through the current view and then refresh
 * measureRect. Scales start at zero, so fitToView must succeed before a conversion means anything.
 * A drag is beginDrag, dragTo, then endDrag, with selectedMark and the drag offset carrying it
 * between the calls.
 */
#include "core/measurement.h"

#include <algorithm>
#include <cmath>

void clearMarks(MeasurementState& state)
{
    state.marks = {};
    state.measureRect = {};
}

void placeDefaultMarks(MeasurementState& state)
{
    // Single precision on purpose, so the defaults match those in record files already written;
    // it is exact for every size below 5,592,407 pixels.
    const float w = static_cast<float>(state.imageWidth);
    const float h = static_cast<float>(state.imageHeight);
    const double x1 = w * 0.25f;
    // A 4000 x 3000 photo gets marks at x 1000 and 3000, y 750 and 2250.
    const double x3 = w * 0.75f;
    const double y1 = h * 0.25f;
    const double y3 = h * 0.75f;
    state.marks = {MarkPoint{x1, y1}, MarkPoint{x3, y1}, MarkPoint{x3, y3}, MarkPoint{x1, y3}};
    updateMeasureRect(state);
}

void updateMeasureRect(MeasurementState& state)
{
    const auto& m = state.marks;
    // Opposite sides are averaged, so a slightly skewed set still gives an upright rectangle:
    // marks 0 and 3 at x 100 and 104 give left 102.
    state.measureRect.left = (m[0].x + m[3].x) * 0.5;
    state.measureRect.right = (m[1].x + m[2].x) * 0.5;
    state.measureRect.top = (m[0].y + m[1].y) * 0.5;
    state.measureRect.bottom = (m[2].y + m[3].y) * 0.5;
}

void fitToView(MeasurementState& state, std::int32_t areaWidth, std::int32_t areaHeight)
{
    // Returning here keeps the previous fit, so a momentarily empty paint area does not lose it.
    if (state.imageWidth <= 0 || state.imageHeight <= 0 || areaWidth <= 0 || areaHeight <= 0)
        return;
    const double bw = areaWidth;
    const double bh = areaHeight;
    const double imageAspect = static_cast<double>(state.imageWidth) / state.imageHeight;
    const double areaAspect = bw / bh;
    ViewFit& fit = state.viewFit;
    // The tighter axis fills the area and the other is centred. A 4000 x 3000 photo in a 1000 x
    // 600 area becomes 800 x 600 with offsetX 100 and both scales 5.
    if (areaAspect >= imageAspect) {
        fit.displayHeight = bh;
        fit.displayWidth = bh * imageAspect;
    } else {
        fit.displayWidth = bw;
        fit.displayHeight = bw / imageAspect;
    }
    fit.offsetX = (bw - fit.displayWidth) * 0.5;
    fit.offsetY = (bh - fit.displayHeight) * 0.5;
    fit.scaleX = state.imageWidth / fit.displayWidth;
    fit.scaleY = state.imageHeight / fit.displayHeight;
}

ScreenPoint imageToScreen(const ViewFit& fit, double x, double y)
{
    // Exact inverse of screenToImage apart from rounding. An unset fit has zero scales and yields
    // infinities or NaN here.
    return {x / fit.scaleX + fit.offsetX, y / fit.scaleY + fit.offsetY};
}

MarkPoint screenToImage(const ViewFit& fit, double sx, double sy)
{
    return {(sx - fit.offsetX) * fit.scaleX, (sy - fit.offsetY) * fit.scaleY};
}

const ViewFit& currentView(const MeasurementState& state)
{
    // The result refers into state, so it follows later changes to the view; copy it to keep the
    // old values.
    return state.zoomed ? state.zoomView : state.viewFit;
}

ScreenPoint imageToScreen(const MeasurementState& state, double x, double y)
{
    return imageToScreen(currentView(state), x, y);
}

MarkPoint screenToImage(const MeasurementState& state, double sx, double sy)
{
    return screenToImage(currentView(state), sx, sy);
}

namespace {

// A loaded photo of positive size with a usable view. A zero-size photo never gets a fit,
// and the fit an earlier photo left behind must not be used for it.
bool hasView(const MeasurementState& state)
{
    const ViewFit& view = currentView(state);
    return state.imageLoaded && state.imageWidth > 0 && state.imageHeight > 0 && view.scaleX > 0.0
        && view.scaleY > 0.0;
}

}  // namespace

int hitTestMark(const MeasurementState& state, std::int32_t px, std::int32_t py)
{
    if (!hasView(state))
        return -1;
    // The distance is taken in paint-area pixels, so the grab radius looks the same at every zoom.
    // Where marks overlap, the lowest index wins.
    for (int i = 0; i < 4; ++i) {
        const ScreenPoint p = imageToScreen(state, state.marks[i].x, state.marks[i].y);
        const double distance = std::hypot(px - p.x, py - p.y);
        if (distance < HitRadius)  // NaN compares false: a miss
            return i;
    }
    return -1;
}

int beginDrag(MeasurementState& state, std::int32_t px, std::int32_t py,
              std::int32_t areaWidth, std::int32_t areaHeight)
{
    state.lastPointerX = px;
    state.lastPointerY = py;
    // Refit first, so the hit test and the offset use the present area size.
    fitToView(state, areaWidth, areaHeight);
    const int i = hitTestMark(state, px, py);
    if (i < 0)
        return -1;
    const ViewFit& fit = currentView(state);
    state.selectedMark = i;
    // Keeps the mark from jumping to the pointer: at scale 5, a press 2 pixels right of the mark
    // stores -10 image pixels, which dragTo adds back.
    state.dragOffsetX = state.marks[i].x - (px - fit.offsetX) * fit.scaleX;
    state.dragOffsetY = state.marks[i].y - (py - fit.offsetY) * fit.scaleY;
    return i;
}

bool dragTo(MeasurementState& state, std::int32_t px, std::int32_t py)
{
    state.lastPointerX = px;
    state.lastPointerY = py;
    if (state.selectedMark < 0)
        return false;
    const ViewFit& fit = currentView(state);
    MarkPoint& mark = state.marks[state.selectedMark];
    mark.x = (px - fit.offsetX) * fit.scaleX + state.dragOffsetX;
    mark.y = (py - fit.offsetY) * fit.scaleY + state.dragOffsetY;
    updateMeasureRect(state);
    return true;
}

void endDrag(MeasurementState& state)
{
    state.selectedMark = -1;
}

bool zoomAt(MeasurementState& state, double px, double py, double factor,
            std::int32_t areaWidth, std::int32_t areaHeight)
{
    fitToView(state, areaWidth, areaHeight);
    // Written as a negation so that a NaN factor is refused too.
    if (!hasView(state) || !(factor > 0.0) || !std::isfinite(factor) || !std::isfinite(px)
        || !std::isfinite(py))
        return false;
    const ViewFit& fit = state.viewFit;
    // A copy, because resetZoom and the assignment to zoomView would overwrite what a reference
    // points to.
    const ViewFit current = currentView(state);
    // Zooming in lowers the scale: factor 2 takes 5 to 2.5. A tiny photo whose fit is already
    // closer than MaxZoomPixels ends up at the fit through the next test.
    const double scaleX = std::max(current.scaleX / factor, 1.0 / MaxZoomPixels);
    // At the fit or beyond it (within rounding, so that steps in and out come back to it):
    // the fitted view, exactly.
    if (scaleX >= fit.scaleX * (1.0 - 1e-9)) {
        const bool changed = state.zoomed;
        resetZoom(state);
        return changed;
    }
    if (state.zoomed && scaleX == current.scaleX)
        return false;  // already at the closest zoom
    // Screen distances from the pointer grow by ratio; the image point under it stays put.
    const double ratio = current.scaleX / scaleX;
    ViewFit view;
    view.scaleX = scaleX;
    view.scaleY = current.scaleY / ratio;
    view.displayWidth = state.imageWidth / view.scaleX;
    view.displayHeight = state.imageHeight / view.scaleY;
    // With px 300, offsetX 100 and ratio 2 the new offset is -100. At scale 5 the pointer was over
    // image x 1000, and at 2.5 it still is: (300 + 100) * 2.5.
    view.offsetX = px - (px - current.offsetX) * ratio;
    view.offsetY = py - (py - current.offsetY) * ratio;
    state.zoomView = view;
    // Must be set before keepPhotoInView, which does nothing while not zoomed. Its clamping may
    // still shift the point under the pointer.
    state.zoomed = true;
    keepPhotoInView(state, areaWidth, areaHeight);
    return true;
}

bool panBy(MeasurementState& state, double dx, double dy, std::int32_t areaWidth, std::int32_t areaHeight)
{
    if (!state.zoomed || !std::isfinite(dx) || !std::isfinite(dy))
        return false;
    const ViewFit before = state.zoomView;
    state.zoomView.offsetX += dx;
    state.zoomView.offsetY += dy;
    keepPhotoInView(state, areaWidth, areaHeight);
    // Compared after clamping, so a push against the limit reports no change.
    return state.zoomView.offsetX != before.offsetX || state.zoomView.offsetY != before.offsetY;
}

void resetZoom(MeasurementState& state)
{
    state.zoomed = false;
    state.zoomView = {};
}

void keepPhotoInView(MeasurementState& state, std::int32_t areaWidth, std::int32_t areaHeight)
{
    if (!state.zoomed || areaWidth <= 0 || areaHeight <= 0)
        return;
    ViewFit& view = state.zoomView;
    const double midX = areaWidth * 0.5;
    const double midY = areaHeight * 0.5;
    // The upper bound stops the left edge at the middle, the lower one the right edge. A photo
    // shown 1600 wide in a 1000 area may have offsets from -1100 to 500.
    view.offsetX = std::clamp(view.offsetX, midX - view.displayWidth, midX);
    view.offsetY = std::clamp(view.offsetY, midY - view.displayHeight, midY);
}

double zoomPercent(const MeasurementState& state)
{
    const double scale = currentView(state).scaleX;
    return scale > 0.0 ? 100.0 / scale : 0.0;
}

bool nudgeMark(MeasurementState& state, int mark, double dx, double dy)
{
    // Guards the array index, so an activeMark of -1 can be passed straight in.
    if (mark < 0 || mark > 3 || !hasView(state))
        return false;
    const ViewFit& view = currentView(state);
    // One paint-area pixel is 5 image pixels at scale 5, so nudges get finer as the view zooms in.
    state.marks[mark].x += dx * view.scaleX;
    state.marks[mark].y += dy * view.scaleY;
    updateMeasureRect(state);
    return true;
}
