/*
 * Maps between the photo and the paint area, and moves marks or the view in response to pointer,
 * zoom and nudge input. Conversions go through currentView, which picks the fitted or the zoomed
 * mapping, both holding image pixels per paint-area pixel and an offset. A drag runs from
 * beginDrag through dragTo to endDrag, sharing selectedMark and the drag offset kept in the view.
 * Moving a mark also updates the measured rectangle.
 */
#include "core/markview.h"

#include <algorithm>
#include <cmath>

void fitToView(MarkView& view, const MeasurementState& state, std::int32_t areaWidth,
               std::int32_t areaHeight)
{
    // Without a usable size the earlier fit is left in place, which also keeps the divisions below
    // away from zero.
    if (state.imageWidth <= 0 || state.imageHeight <= 0 || areaWidth <= 0 || areaHeight <= 0)
        return;
    const double bw = areaWidth;
    const double bh = areaHeight;
    const double imageAspect = static_cast<double>(state.imageWidth) / state.imageHeight;
    const double areaAspect = bw / bh;
    ViewFit& fit = view.viewFit;
    // The tighter side fills the area and the other is centred. A 4000 x 3000 photo in a 1000 x
    // 1000 area has aspect 1.33 against 1, so it shows as 1000 x 750 with offsetY 125 and a scale
    // of 4.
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

const ViewFit& currentView(const MarkView& view)
{
    return view.zoomed ? view.zoomView : view.viewFit;
}

ScreenPoint imageToScreen(const MarkView& view, double x, double y)
{
    return imageToScreen(currentView(view), x, y);
}

MarkPoint screenToImage(const MarkView& view, double sx, double sy)
{
    return screenToImage(currentView(view), sx, sy);
}

namespace {

// A loaded photo of positive size with a usable view. A zero-size photo never gets a fit,
// and the fit an earlier photo left behind must not be used for it.
bool hasView(const MeasurementState& state, const MarkView& markView)
{
    const ViewFit& view = currentView(markView);
    return state.imageLoaded && state.imageWidth > 0 && state.imageHeight > 0 && view.scaleX > 0.0
        && view.scaleY > 0.0;
}

}  // namespace

int hitTestMark(const MeasurementState& state, const MarkView& view, std::int32_t px, std::int32_t py)
{
    if (!hasView(state, view))
        return -1;
    // Where several marks lie within reach, the lowest index wins, not the nearest.
    for (int i = 0; i < 4; ++i) {
        const ScreenPoint p = imageToScreen(view, state.marks[i].x, state.marks[i].y);
        const double distance = std::hypot(px - p.x, py - p.y);
        if (distance < HitRadius)  // NaN compares false: a miss
            return i;
    }
    return -1;
}

int beginDrag(MeasurementState& state, MarkView& view, std::int32_t px, std::int32_t py,
              std::int32_t areaWidth, std::int32_t areaHeight)
{
    view.lastPointerX = px;
    view.lastPointerY = py;
    // The fit must match the present area before the hit test, or the press would be compared with
    // outdated mark positions.
    fitToView(view, state, areaWidth, areaHeight);
    const int i = hitTestMark(state, view, px, py);
    if (i < 0)
        return -1;
    const ViewFit& fit = currentView(view);
    view.selectedMark = i;
    // Keeping the gap between pointer and mark stops the mark from jumping to the pointer on the
    // first move.
    view.dragOffsetX = state.marks[i].x - (px - fit.offsetX) * fit.scaleX;
    view.dragOffsetY = state.marks[i].y - (py - fit.offsetY) * fit.scaleY;
    return i;
}

bool dragTo(MeasurementState& state, MarkView& view, std::int32_t px, std::int32_t py)
{
    view.lastPointerX = px;
    view.lastPointerY = py;
    // The pointer position is stored above even when no mark is held.
    if (view.selectedMark < 0)
        return false;
    const ViewFit& fit = currentView(view);
    MarkPoint& mark = state.marks[view.selectedMark];
    mark.x = (px - fit.offsetX) * fit.scaleX + view.dragOffsetX;
    mark.y = (py - fit.offsetY) * fit.scaleY + view.dragOffsetY;
    updateMeasureRect(state);
    return true;
}

void endDrag(MarkView& view)
{
    view.selectedMark = -1;
}

bool zoomAt(MarkView& markView, const MeasurementState& state, double px, double py, double factor,
            std::int32_t areaWidth, std::int32_t areaHeight)
{
    fitToView(markView, state, areaWidth, areaHeight);
    if (!hasView(state, markView) || !(factor > 0.0) || !std::isfinite(factor) || !std::isfinite(px)
        || !std::isfinite(py))
        return false;
    const ViewFit& fit = markView.viewFit;
    const ViewFit current = currentView(markView);
    // A smaller scale is a closer view, so the zoom limit is a lower bound here. A photo so small
    // that its fit already exceeds the limit ends up in the fit branch below and cannot be zoomed.
    const double scaleX = std::max(current.scaleX / factor, 1.0 / MaxZoomPixels);
    // At the fit or beyond it (within rounding, so that steps in and out come back to it):
    // the fitted view, exactly.
    if (scaleX >= fit.scaleX * (1.0 - 1e-9)) {
        const bool changed = markView.zoomed;
        resetZoom(markView);
        return changed;
    }
    // The exact comparison works because the limit is the same constant each time; a factor of 1
    // also ends here.
    if (markView.zoomed && scaleX == current.scaleX)
        return false;  // already at the closest zoom
    // Screen distances from the pointer grow by ratio; the image point under it stays put.
    const double ratio = current.scaleX / scaleX;
    ViewFit view;
    view.scaleX = scaleX;
    view.scaleY = current.scaleY / ratio;
    view.displayWidth = state.imageWidth / view.scaleX;
    view.displayHeight = state.imageHeight / view.scaleY;
    // From scale 4 and offset 0, a factor of 2 at px 300 gives scale 2 and offset 300 - 600 =
    // -300. The image x under the pointer is 1200 both before, 300 * 4, and after, 600 * 2.
    view.offsetX = px - (px - current.offsetX) * ratio;
    view.offsetY = py - (py - current.offsetY) * ratio;
    markView.zoomView = view;
    markView.zoomed = true;
    // Clamping comes last and may shift the point under the pointer when the photo would otherwise
    // leave the middle of the area.
    keepPhotoInView(markView, areaWidth, areaHeight);
    return true;
}

bool panBy(MarkView& view, double dx, double dy, std::int32_t areaWidth, std::int32_t areaHeight)
{
    if (!view.zoomed || !std::isfinite(dx) || !std::isfinite(dy))
        return false;
    const ViewFit before = view.zoomView;
    view.zoomView.offsetX += dx;
    view.zoomView.offsetY += dy;
    keepPhotoInView(view, areaWidth, areaHeight);
    // Compared after clamping, so a pan against the limit reports no change.
    return view.zoomView.offsetX != before.offsetX || view.zoomView.offsetY != before.offsetY;
}

void resetZoom(MarkView& view)
{
    view.zoomed = false;
    view.zoomView = {};
}

void keepPhotoInView(MarkView& markView, std::int32_t areaWidth, std::int32_t areaHeight)
{
    if (!markView.zoomed || areaWidth <= 0 || areaHeight <= 0)
        return;
    ViewFit& view = markView.zoomView;
    const double midX = areaWidth * 0.5;
    const double midY = areaHeight * 0.5;
    // The left edge may not pass the middle, nor the right edge fall short of it: an area 1000
    // wide and a photo shown 2000 wide allow offsets from -1500 to 500.
    view.offsetX = std::clamp(view.offsetX, midX - view.displayWidth, midX);
    view.offsetY = std::clamp(view.offsetY, midY - view.displayHeight, midY);
}

double zoomPercent(const MarkView& view)
{
    const double scale = currentView(view).scaleX;
    return scale > 0.0 ? 100.0 / scale : 0.0;
}

bool nudgeMark(MeasurementState& state, const MarkView& markView, int mark, double dx, double dy)
{
    if (mark < 0 || mark > 3 || !hasView(state, markView))
        return false;
    const ViewFit& view = currentView(markView);
    // Steps are in paint-area pixels, so at scale 4 a nudge of 1 moves the mark 4 image pixels,
    // and closer zoom gives finer steps.
    state.marks[mark].x += dx * view.scaleX;
    state.marks[mark].y += dy * view.scaleY;
    updateMeasureRect(state);
    return true;
}
