#include "core/measurement.h"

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
    const double x3 = w * 0.75f;
    const double y1 = h * 0.25f;
    const double y3 = h * 0.75f;
    state.marks = {MarkPoint{x1, y1}, MarkPoint{x3, y1}, MarkPoint{x3, y3}, MarkPoint{x1, y3}};
    updateMeasureRect(state);
}

void updateMeasureRect(MeasurementState& state)
{
    const auto& m = state.marks;
    state.measureRect.left = (m[0].x + m[3].x) * 0.5;
    state.measureRect.right = (m[1].x + m[2].x) * 0.5;
    state.measureRect.top = (m[0].y + m[1].y) * 0.5;
    state.measureRect.bottom = (m[2].y + m[3].y) * 0.5;
}

void fitToView(MeasurementState& state, std::int32_t areaWidth, std::int32_t areaHeight)
{
    if (state.imageWidth <= 0 || state.imageHeight <= 0 || areaWidth <= 0 || areaHeight <= 0)
        return;
    const double bw = areaWidth;
    const double bh = areaHeight;
    const double imageAspect = static_cast<double>(state.imageWidth) / state.imageHeight;
    const double areaAspect = bw / bh;
    ViewFit& fit = state.viewFit;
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
    return {x / fit.scaleX + fit.offsetX, y / fit.scaleY + fit.offsetY};
}

MarkPoint screenToImage(const ViewFit& fit, double sx, double sy)
{
    return {(sx - fit.offsetX) * fit.scaleX, (sy - fit.offsetY) * fit.scaleY};
}

int hitTestMark(const MeasurementState& state, std::int32_t px, std::int32_t py)
{
    if (!state.imageLoaded)
        return -1;
    // A photo that never got a fit (zero size) has zero scales; nothing can be grabbed then.
    if (!(state.viewFit.scaleX > 0.0) || !(state.viewFit.scaleY > 0.0))
        return -1;
    for (int i = 0; i < 4; ++i) {
        const ScreenPoint p = imageToScreen(state.viewFit, state.marks[i].x, state.marks[i].y);
        const double distance = std::hypot(px - p.x, py - p.y);
        if (distance < HitRadius)  // NaN compares false: a miss
            return i;
    }
    return -1;
}

void beginDrag(MeasurementState& state, std::int32_t px, std::int32_t py,
               std::int32_t areaWidth, std::int32_t areaHeight)
{
    state.lastPointerX = px;
    state.lastPointerY = py;
    fitToView(state, areaWidth, areaHeight);
    const int i = hitTestMark(state, px, py);
    if (i < 0)
        return;
    const ViewFit& fit = state.viewFit;
    state.selectedMark = i;
    state.dragOffsetX = state.marks[i].x - (px - fit.offsetX) * fit.scaleX;
    state.dragOffsetY = state.marks[i].y - (py - fit.offsetY) * fit.scaleY;
}

bool dragTo(MeasurementState& state, std::int32_t px, std::int32_t py)
{
    state.lastPointerX = px;
    state.lastPointerY = py;
    if (state.selectedMark < 0)
        return false;
    const ViewFit& fit = state.viewFit;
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
