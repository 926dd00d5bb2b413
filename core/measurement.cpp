/*
 * Sets the four marks, derives the measured rectangle from them, and converts points between image
 * and paint-area pixels for a given fit.
 */
#include "core/measurement.h"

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
    // The order is top left, top right, bottom right, bottom left, and updateMeasureRect relies on
    // it.
    state.marks = {MarkPoint{x1, y1}, MarkPoint{x3, y1}, MarkPoint{x3, y3}, MarkPoint{x1, y3}};
    updateMeasureRect(state);
}

void updateMeasureRect(MeasurementState& state)
{
    const auto& m = state.marks;
    // Each side is the mean of its two marks: x of 100 and 110 give left 105. Nothing is sorted,
    // so crossed marks can put left beyond right.
    state.measureRect.left = (m[0].x + m[3].x) * 0.5;
    state.measureRect.right = (m[1].x + m[2].x) * 0.5;
    state.measureRect.top = (m[0].y + m[1].y) * 0.5;
    state.measureRect.bottom = (m[2].y + m[3].y) * 0.5;
}

ScreenPoint imageToScreen(const ViewFit& fit, double x, double y)
{
    // Divides by the scale, so the fit must have nonzero scales.
    return {x / fit.scaleX + fit.offsetX, y / fit.scaleY + fit.offsetY};
}

MarkPoint screenToImage(const ViewFit& fit, double sx, double sy)
{
    return {(sx - fit.offsetX) * fit.scaleX, (sy - fit.offsetY) * fit.scaleY};
}
