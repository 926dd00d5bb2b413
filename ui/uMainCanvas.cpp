#include "ui/uMain.h"

#include "ui/itemtools.h"
#include "ui/zoomedphoto.h"

#include <QCheckBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace {

const QColor Silver(0xC0, 0xC0, 0xC0);
const QColor White(0xFF, 0xFF, 0xFF);
const QColor Yellow(0xFF, 0xFF, 0x00);
const QColor Black(0x00, 0x00, 0x00);

const QString HintText = QStringLiteral("File > Open Image to load a photo");
constexpr int HintX = 10;
constexpr int HintY = 10;

constexpr int RectPenWidth = 2;
constexpr int QuadPenWidth = 1;
constexpr double HandleRadius = 10.0;
constexpr int HandlePenWidth = 2;
constexpr int SelectedHandlePenWidth = 3;
// The mark the arrow keys move wears a white ring just outside its handle.
constexpr double ActiveRingRadius = 14.0;
constexpr int ActiveRingPenWidth = 2;

// Magnifier: a 180 x 140 frame 8 pixels from the top and right edges, showing a 60 x ~46.7
// window of photo pixels enlarged 3 times.
constexpr int FrameWidth = 180;
constexpr int FrameHeight = 140;
constexpr int FrameMargin = 8;
constexpr int ShadowOffset = 3;
constexpr int FramePenWidth = 2;
constexpr int MagnifierZoom = 3;
constexpr double SourceHalfWidth = 30.0;
// The half-height was always computed in single precision; keeping that value decides
// whether the window is 46 or 47 rows tall for a given pointer position.
constexpr double SourceHalfHeight = static_cast<double>(70.0f / 3.0f);
static_assert(SourceHalfHeight == 23.33333396911621);

// Nearest integer, ties to even (2.5 -> 2, 3.5 -> 4): nearbyint in the default rounding
// mode, which nothing in the program changes.
double roundHalfEven(double v)
{
    return std::nearbyint(v);
}

// For values that are bounded by the paint area or the photo.
int toPixel(double v)
{
    return static_cast<int>(roundHalfEven(v));
}

QPen pen(const QColor& colour, int width)
{
    // Miter joins keep the corner pixels of wide rectangle outlines.
    return QPen(colour, width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
}

// Outlines sit inside the rectangle (l, t, r, b), whose right and bottom are exclusive: a pen
// of width w covers x in [l, l + w) and [r - w, r), as a 1-pixel pen covers the first and
// the last pixel. The corners are taken as given, so crossed corners stay crossed.
QRectF insideOutline(double l, double t, double r, double b, int penWidth)
{
    const double inset = penWidth / 2.0;
    return QRectF(QPointF(l + inset, t + inset), QPointF(r - inset, b - inset));
}

void outlineRect(QPainter& painter, double l, double t, double r, double b, int penWidth)
{
    painter.drawRect(insideOutline(l, t, r, b, penWidth));
}

void outlineEllipse(QPainter& painter, double l, double t, double r, double b, int penWidth)
{
    painter.drawEllipse(insideOutline(l, t, r, b, penWidth));
}

// Device pixels per paint-area pixel of what is being painted: the screen's ratio on screen,
// the target's when the area is rendered into an image. The painter's device transform holds
// it either way; our paint sets no transform of its own.
qreal paintPixelRatio(const QPainter& painter)
{
    const qreal ratio = painter.deviceTransform().m11();
    return ratio > 0.0 ? ratio : 1.0;
}

}  // namespace

void TfrmMain::paintBoxPaint(QPainter& painter)
{
    // Aliased drawing keeps every outline on whole pixels.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);

    const int areaWidth = paintBox->width();
    const int areaHeight = paintBox->height();
    painter.fillRect(QRect(0, 0, areaWidth, areaHeight), Silver);

    const MeasurementState& state = document_->state();
    const QImage& photo = document_->photo();
    if (!state.imageLoaded) {
        painter.setPen(paintBox->palette().color(QPalette::WindowText));
        painter.setFont(paintBox->font());
        painter.drawText(QRect(HintX, HintY, std::max(areaWidth, 1), std::max(areaHeight, 1)),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip,
                         HintText);
        return;
    }

    // The view was fitted to the area when its size, the zoom or the photo last changed.
    const ViewFit& fit = currentView(state);
    // A photo of zero size never gets a fit: there is nothing to place the marks with.
    if (!(fit.scaleX > 0.0) || !(fit.scaleY > 0.0))
        return;

    // The photo is scaled at the device's resolution, so that on a high-density screen it is
    // as sharp as the screen allows; the overlay below keeps its size in paint-area pixels.
    const qreal ratio = paintPixelRatio(painter);
    // The picture of the photo and where it goes; drawn below, or kept with the items over it.
    const QImage* picture = nullptr;
    QRectF pictureRect;            // in paint-area pixels
    bool pictureStretched = false;
    if (state.zoomed) {
        const QSize deviceArea(static_cast<int>(std::ceil(areaWidth * ratio)),
                               static_cast<int>(std::ceil(areaHeight * ratio)));
        // A pan repaints at every pointer move; its end brings the averaged view back.
        picture = &zoomedPhoto_.render(photo, QSize(state.imageWidth, state.imageHeight), fit, deviceArea, ratio, panning_);
        pictureRect = QRectF(0, 0, 0, 0);
    } else {
        // Right and bottom are rounded from the sums, not from rounded offset plus rounded size.
        const int displayLeft = toPixel(fit.offsetX * ratio);
        const int displayTop = toPixel(fit.offsetY * ratio);
        const int displayRight = toPixel((fit.offsetX + fit.displayWidth) * ratio);
        const int displayBottom = toPixel((fit.offsetY + fit.displayHeight) * ratio);
        const QRect deviceRect(displayLeft, displayTop, displayRight - displayLeft,
                               displayBottom - displayTop);
        refreshScaledPhoto(deviceRect, ratio);
        if (!scaledPhoto_.isNull()) {
            picture = &scaledPhoto_;
            // A picture made for another rectangle or photo stands in until the worker's is done.
            pictureStretched = scaledPhotoRect_ != deviceRect;
            pictureRect = QRectF(deviceRect.left() / ratio, deviceRect.top() / ratio,
                                 pictureStretched ? deviceRect.width() / ratio : 0.0,
                                 pictureStretched ? deviceRect.height() / ratio : 0.0);
        }
    }
    const auto drawPhoto = [&](QPainter& on) {
        if (!picture)
            return;
        if (pictureStretched)
            on.drawImage(pictureRect, *picture);
        else
            on.drawImage(pictureRect.topLeft(), *picture);
    };
    if (measuringTools->hasItems())
        // The items lie on the photo: both are kept as one picture while neither changes.
        measuringTools->paintOverPhoto(painter, fit, QSize(areaWidth, areaHeight), ratio,
                                       {picture ? picture->cacheKey() : 0, pictureRect, pictureStretched},
                                       [&](QPainter& on) {
                                           on.fillRect(QRect(0, 0, areaWidth, areaHeight), Silver);
                                           drawPhoto(on);
                                       });
    else
        drawPhoto(painter);

    // Marks may lie far outside the area, so positions stay doubles (holding whole numbers)
    // and the painter clips them.
    QPointF points[4];
    for (int i = 0; i < 4; ++i) {
        const ScreenPoint p = imageToScreen(fit, state.marks[i].x, state.marks[i].y);
        points[i] = QPointF(roundHalfEven(p.x), roundHalfEven(p.y));
    }
    const MeasureRect& m = state.measureRect;
    const ScreenPoint topLeft = imageToScreen(fit, m.left, m.top);
    const ScreenPoint bottomRight = imageToScreen(fit, m.right, m.bottom);

    if (state.activeMark >= 0 && state.activeMark < 4) {
        const QPointF c = points[state.activeMark];
        painter.setBrush(Qt::NoBrush);
        painter.setPen(pen(White, ActiveRingPenWidth));
        outlineEllipse(painter, c.x() - ActiveRingRadius, c.y() - ActiveRingRadius,
                       c.x() + ActiveRingRadius, c.y() + ActiveRingRadius, ActiveRingPenWidth);
    }

    painter.setBrush(Qt::NoBrush);
    painter.setPen(pen(White, RectPenWidth));
    outlineRect(painter, roundHalfEven(topLeft.x), roundHalfEven(topLeft.y),
                roundHalfEven(bottomRight.x), roundHalfEven(bottomRight.y), RectPenWidth);

    painter.setPen(pen(Yellow, QuadPenWidth));
    for (int i = 0; i < 4; ++i)
        painter.drawLine(QLineF(points[i], points[(i + 1) % 4]));

    for (int i = 0; i < 4; ++i) {
        const int width = i == state.selectedMark ? SelectedHandlePenWidth : HandlePenWidth;
        painter.setPen(pen(Yellow, width));
        outlineEllipse(painter, points[i].x() - HandleRadius, points[i].y() - HandleRadius,
                       points[i].x() + HandleRadius, points[i].y() + HandleRadius, width);
    }

    measuringTools->paintPlacing(painter, fit);  // the item being placed, if any
    drawFittedLines(painter, fit);  // for a moment after a fit

    if (state.selectedMark >= 0 || measuringTools->dragging())
        DrawMagnifier(painter);
}

void TfrmMain::refreshScaledPhoto(const QRect& deviceRect, qreal ratio)
{
    // Scaling a 24 MP photo takes far longer than a drag step; it is redone only when the
    // photo or the display rectangle changes.
    const QImage& photo = document_->photo();
    if (photo.isNull() || deviceRect.isEmpty()) {
        scaledPhoto_ = QImage();
        scaledPhotoRect_ = QRect();
        scaledPhotoKey_ = 0;
        return;
    }
    if (!scaledPhoto_.isNull() && scaledPhotoKey_ == photo.cacheKey()
        && scaledPhotoRect_ == deviceRect && scaledPhoto_.devicePixelRatio() == ratio)
        return;
    if (scalePhotoInBackground(deviceRect, ratio))
        return;
    scaledPhoto_ = QImage();  // free the old copy before making the new one
    // A stand-in shows for a moment only: it is stretched, not smoothed.
    scaledPhoto_ = photo.scaled(deviceRect.size(), Qt::IgnoreAspectRatio,
                                document_->showsStandIn() ? Qt::FastTransformation : Qt::SmoothTransformation);
    scaledPhoto_.setDevicePixelRatio(ratio);
    scaledPhotoRect_ = deviceRect;
    scaledPhotoKey_ = photo.cacheKey();
}

void TfrmMain::DrawMagnifier(QPainter& painter)
{
    const MeasurementState& state = document_->state();
    const QImage& photo = document_->photo();
    // The magnifier follows the pointer, not the mark, which keeps its grab offset.
    const MarkPoint centre = screenToImage(state, state.lastPointerX, state.lastPointerY);

    const int areaWidth = paintBox->width();
    const QRect frame(areaWidth - FrameMargin - FrameWidth, FrameMargin, FrameWidth, FrameHeight);

    // The source window in image pixels; 60 wide, 46 or 47 tall by the fraction of cy.
    const double sLeft = roundHalfEven(centre.x - SourceHalfWidth);
    const double sTop = roundHalfEven(centre.y - SourceHalfHeight);
    const double sRight = roundHalfEven(centre.x + SourceHalfWidth);
    const double sBottom = roundHalfEven(centre.y + SourceHalfHeight);

    // Clipped to the photo (doubles until then: the pointer may lie anywhere). NaN fails the
    // test below, so it draws nothing too.
    // A stand-in pictures the whole photo in fewer pixels: each photo pixel reads the one
    // under it.
    const bool standIn = document_->showsStandIn() && state.imageWidth > 0 && state.imageHeight > 0;
    const int photoWidth = standIn ? state.imageWidth : std::min(state.imageWidth, photo.width());
    const int photoHeight = standIn ? state.imageHeight : std::min(state.imageHeight, photo.height());
    const auto photoPixel = [&](int x, int y) {
        if (!standIn)
            return photo.pixel(x, y);
        return photo.pixel(int(qint64(x) * photo.width() / state.imageWidth),
                           int(qint64(y) * photo.height() / state.imageHeight));
    };
    const double cLeft = std::max(sLeft, 0.0);
    const double cTop = std::max(sTop, 0.0);
    const double cRight = std::min(sRight, static_cast<double>(photoWidth));
    const double cBottom = std::min(sBottom, static_cast<double>(photoHeight));
    if (!(cRight > cLeft) || !(cBottom > cTop))
        return;  // no overlap: no magnifier at all, not even its frame

    painter.fillRect(frame.translated(ShadowOffset, ShadowOffset), Black);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(pen(Yellow, FramePenWidth));
    outlineRect(painter, frame.left(), frame.top(), frame.left() + FrameWidth,
                frame.top() + FrameHeight, FramePenWidth);

    // The work image is kept between paints: a drag repaints on every pointer move.
    if (magnifierWork_.size() != QSize(FrameWidth, FrameHeight))
        magnifierWork_ = QImage(FrameWidth, FrameHeight, QImage::Format_RGB32);
    magnifierWork_.fill(Silver);

    // Each photo pixel becomes a uniform 3 x 3 block; the source window's top-left maps to
    // the work image's origin, so what lies past the photo's edge stays silver. The overlap
    // is non-empty here, so the window lies within 60 pixels of the photo and fits an int.
    const int left = static_cast<int>(cLeft);
    const int top = static_cast<int>(cTop);
    const int right = static_cast<int>(cRight);
    const int bottom = static_cast<int>(cBottom);
    const int originX = static_cast<int>(sLeft);
    const int originY = static_cast<int>(sTop);
    for (int y = top; y < bottom; ++y) {
        const int workTop = MagnifierZoom * (y - originY);
        for (int dy = 0; dy < MagnifierZoom; ++dy) {
            const int workY = workTop + dy;
            if (workY < 0 || workY >= FrameHeight)
                continue;  // a 47-row window reaches one row past the work image
            auto* line = reinterpret_cast<QRgb*>(magnifierWork_.scanLine(workY));
            for (int x = left; x < right; ++x) {
                const QRgb colour = overSilver(photoPixel(x, y));
                const int workLeft = MagnifierZoom * (x - originX);
                for (int dx = 0; dx < MagnifierZoom; ++dx) {
                    const int workX = workLeft + dx;
                    if (workX >= 0 && workX < FrameWidth)
                        line[workX] = colour;
                }
            }
        }
    }

    // Into the frame's interior (178 x 138); nearest-neighbour keeps the blocks crisp.
    painter.drawImage(frame.adjusted(1, 1, -1, -1), magnifierWork_);

    // Crosshair over the pointer's position; lines exclude their end points.
    const int crossX = frame.left() + FrameWidth / 2;
    const int crossY = frame.top() + FrameHeight / 2;
    painter.fillRect(QRect(crossX, frame.top() + 1, 1, FrameHeight - 2), Yellow);
    painter.fillRect(QRect(frame.left() + 1, crossY, FrameWidth - 2, 1), Yellow);
}

void TfrmMain::paintBoxMouseDown(QMouseEvent* event)
{
    // While zoomed, the middle button, or any with Space held, pans. In the fitted view there
    // is nothing to pan, and every button grabs marks alike.
    if (spaceHeld_ || (document_->state().zoomed && event->button() == Qt::MiddleButton)) {
        panning_ = true;
        panFrom_ = event->position();
        paintBox->setCursor(Qt::ClosedHandCursor);
        return;
    }
    if (itemsMouseDown(event))
        return;
    // Every button grabs alike; only the position matters.
    const QPoint p = event->position().toPoint();
    document_->beginMarkDrag(p.x(), p.y(), paintBox->width(), paintBox->height());
    paintBox->update();
}

void TfrmMain::paintBoxMouseMove(QMouseEvent* event)
{
    if (panning_) {
        const QPointF to = event->position();
        if (panBy(document_->state(), to.x() - panFrom_.x(), to.y() - panFrom_.y(), paintBox->width(),
                  paintBox->height())) {
            refreshView();
            paintBox->update();
        }
        panFrom_ = to;
        return;
    }
    if (measuringTools->mouseMove(event))
        return;
    // A grabbed mark follows the pointer even with no button held (a missed release).
    const QPoint p = event->position().toPoint();
    document_->dragMarkTo(p.x(), p.y());
}

void TfrmMain::paintBoxMouseUp(QMouseEvent* event)
{
    if (panning_) {
        panning_ = false;
        paintBox->update();
        drawZoomStepsAhead();
        if (spaceHeld_)
            paintBox->setCursor(Qt::OpenHandCursor);
        else
            paintBox->unsetCursor();
        return;
    }
    if (measuringTools->mouseUp(event)) {
        paintBox->update();
        return;
    }
    const int stepsBefore = document_->undoStack()->index();
    document_->endMarkDrag();
    paintBox->update();
    fitEdgesOnRelease(stepsBefore);  // when View > Fit Edges on Release is on
    if (chkAutoCalc->isChecked())
        autoCalculate();
}
