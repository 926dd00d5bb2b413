#include "ui/photocanvas.h"

#include "app/measurementdocument.h"
#include "app/overlaypainter.h"
#include "ui/itemtools.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QTimer>
#include <QUndoStack>
#include <QWheelEvent>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {


const QColor Silver(0xC0, 0xC0, 0xC0);
const QColor Yellow(0xFF, 0xFF, 0x00);
const QColor Black(0x00, 0x00, 0x00);

const QString HintText = QStringLiteral("File > Open Image to load a photo");
constexpr int HintX = 10;
constexpr int HintY = 10;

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

// Device pixels per paint-area pixel of what is being painted: the screen's ratio on screen,
// the target's when the area is rendered into an image. The painter's device transform holds
// it either way; our paint sets no transform of its own.
qreal paintPixelRatio(const QPainter& painter)
{
    const qreal ratio = painter.deviceTransform().m11();
    return ratio > 0.0 ? ratio : 1.0;
}


// One wheel notch or one Ctrl+plus.
constexpr double ZoomStep = 1.25;
// Shift+arrow moves this many paint-area pixels, a plain arrow one.
constexpr int LongNudge = 10;


bool isArrow(int key)
{
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

// Paint-area pixels left between a mark brought into view and the area's edge: room for its
// ring and some of the photo around it.
constexpr double RevealMargin = 40.0;

// Pans a zoomed view so that the image point (x, y) is in view: by the least that puts it
// RevealMargin inside the area when it shows on the area already, to the middle when it lies
// outside. True when the view moved.
bool panToShow(MarkView& view, double x, double y, int w, int h)
{
    if (!view.zoomed || w <= 0 || h <= 0)
        return false;
    const ScreenPoint p = imageToScreen(view, x, y);
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
        return false;
    const double marginX = std::min(RevealMargin, w * 0.5);
    const double marginY = std::min(RevealMargin, h * 0.5);
    const auto into = [](double v, double low, double high) { return v < low ? low - v : v > high ? high - v : 0.0; };
    const double dx = into(p.x, marginX, w - marginX);
    const double dy = into(p.y, marginY, h - marginY);
    if (dx == 0.0 && dy == 0.0)
        return false;
    const bool onArea = p.x >= 0 && p.x < w && p.y >= 0 && p.y < h;
    if (!onArea)
        return panBy(view, w * 0.5 - p.x, h * 0.5 - p.y, w, h);
    return panBy(view, dx, dy, w, h);
}

// While the paint area has the keyboard, PanelLeft's one-pixel frame around it is drawn in the
// highlight colour: the photo's own pixels stay as they are. Reached with Tab, the area also
// The view as the window shows it in a w x h area: the fit of the moment, and a zoomed photo
// kept in view (the area may have shrunk while zoomed).
void settleView(MarkView& view, const MeasurementState& state, int w, int h)
{
    fitToView(view, state, w, h);
    keepPhotoInView(view, w, h);
}

// Up to this size a photo is scaled to the fit on the window's thread, in a few ms.
constexpr qint64 QuickFitPixels = 4'000'000;

// Long enough to see where the sides were found, short enough not to hide the photo's edge.
constexpr int FittedLinesShownMs = 1500;

}  // namespace

PhotoCanvas::PhotoCanvas(MeasurementDocument& document, QWidget* parent) : QWidget(parent), document_(&document)
{
    document.setView(&view_);
    setMouseTracking(true);  // a grabbed mark follows moves even with no button held
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Clicking the photo gives it the keyboard, and so does Tab.
    setFocusPolicy(Qt::StrongFocus);

    fittedLinesTimer_ = new QTimer(this);
    fittedLinesTimer_->setSingleShot(true);
    fittedLinesTimer_->setInterval(FittedLinesShownMs);
    connect(fittedLinesTimer_, &QTimer::timeout, this, [this] {
        fittedLines_.clear();
        update();
    });
}

PhotoCanvas::~PhotoCanvas()
{
    if (document_ && document_->view() == &view_)
        document_->setView(nullptr);
}

void PhotoCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter);
}

void PhotoCanvas::resizeEvent(QResizeEvent* event)
{
    refreshView();
    QWidget::resizeEvent(event);
}

void PhotoCanvas::mousePressEvent(QMouseEvent* event)
{
    mouseDown(event);
}

void PhotoCanvas::mouseDoubleClickEvent(QMouseEvent* event)
{
    mouseDown(event);
}

void PhotoCanvas::mouseMoveEvent(QMouseEvent* event)
{
    mouseMove(event);
}

void PhotoCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    mouseUp(event);
}

void PhotoCanvas::wheelEvent(QWheelEvent* event)
{
    mouseWheel(event);
}

void PhotoCanvas::keyPressEvent(QKeyEvent* event)
{
    if (!keyDown(event))
        QWidget::keyPressEvent(event);
}

void PhotoCanvas::keyReleaseEvent(QKeyEvent* event)
{
    if (!keyUp(event))
        QWidget::keyReleaseEvent(event);
}

void PhotoCanvas::focusOutEvent(QFocusEvent* event)
{
    focusLeft();
    QWidget::focusOutEvent(event);
}

void PhotoCanvas::paint(QPainter& painter)
{
    // Aliased drawing keeps every outline on whole pixels.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);

    const int areaWidth = width();
    const int areaHeight = height();
    painter.fillRect(QRect(0, 0, areaWidth, areaHeight), Silver);

    const MeasurementState& state = document_->state();
    const QImage& photo = document_->photo();
    if (!state.imageLoaded) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(font());
        painter.drawText(QRect(HintX, HintY, std::max(areaWidth, 1), std::max(areaHeight, 1)),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip,
                         HintText);
        return;
    }

    // The view was fitted to the area when its size, the zoom or the photo last changed.
    const ViewFit& fit = currentView(view_);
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
    if (view_.zoomed) {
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
    if (tools_ && tools_->hasItems())
        // The items lie on the photo: both are kept as one picture while neither changes.
        tools_->paintOverPhoto(painter, fit, QSize(areaWidth, areaHeight), ratio,
                                       {picture ? picture->cacheKey() : 0, pictureRect, pictureStretched},
                                       [&](QPainter& on) {
                                           on.fillRect(QRect(0, 0, areaWidth, areaHeight), Silver);
                                           drawPhoto(on);
                                       });
    else
        drawPhoto(painter);

    OverlayPainter::drawTarget(painter, state.marks, state.measureRect, fit, OverlayPainter::canvasTargetStyle(),
                               view_.activeMark, view_.selectedMark);

    if (tools_)
        tools_->paintPlacing(painter, fit);  // the item being placed, if any
    drawFittedLines(painter, fit);  // for a moment after a fit

    if (view_.selectedMark >= 0 || (tools_ && tools_->dragging()))
        drawMagnifier(painter);
}

void PhotoCanvas::refreshScaledPhoto(const QRect& deviceRect, qreal ratio)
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

void PhotoCanvas::drawMagnifier(QPainter& painter)
{
    const MeasurementState& state = document_->state();
    const QImage& photo = document_->photo();
    // The magnifier follows the pointer, not the mark, which keeps its grab offset.
    const MarkPoint centre = screenToImage(view_, view_.lastPointerX, view_.lastPointerY);

    const int areaWidth = width();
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

void PhotoCanvas::mouseDown(QMouseEvent* event)
{
    // While zoomed, the middle button, or any with Space held, pans. In the fitted view there
    // is nothing to pan, and every button grabs marks alike.
    if (spaceHeld_ || (view_.zoomed && event->button() == Qt::MiddleButton)) {
        panning_ = true;
        panFrom_ = event->position();
        setCursor(Qt::ClosedHandCursor);
        return;
    }
    if (itemsMouseDown(event))
        return;
    // Every button grabs alike; only the position matters.
    const QPoint p = event->position().toPoint();
    document_->beginMarkDrag(p.x(), p.y(), width(), height());
    update();
}

void PhotoCanvas::mouseMove(QMouseEvent* event)
{
    if (panning_) {
        const QPointF to = event->position();
        if (panBy(view_, to.x() - panFrom_.x(), to.y() - panFrom_.y(), width(),
                  height())) {
            refreshView();
            update();
        }
        panFrom_ = to;
        return;
    }
    if (tools_ && tools_->mouseMove(event))
        return;
    // A grabbed mark follows the pointer even with no button held (a missed release).
    const QPoint p = event->position().toPoint();
    document_->dragMarkTo(p.x(), p.y());
}

void PhotoCanvas::mouseUp(QMouseEvent* event)
{
    if (panning_) {
        panning_ = false;
        update();
        drawZoomStepsAhead();
        if (spaceHeld_)
            setCursor(Qt::OpenHandCursor);
        else
            unsetCursor();
        return;
    }
    if (tools_ && tools_->mouseUp(event)) {
        update();
        return;
    }
    const int stepsBefore = document_->undoStack()->index();
    document_->endMarkDrag();
    update();
    emit markDragEnded(stepsBefore);
}

void PhotoCanvas::refreshView()
{
    const MeasurementState& state = document_->state();
    if (state.imageLoaded)
        settleView(view_, state, width(), height());
    emit viewChanged();
}

void PhotoCanvas::resetView()
{
    nudging_ = false;
    nudgePanned_ = false;
    // A pan's quick picture gives way to the averaged one. Otherwise the view stays as it is
    // until the opening photo shows: a paint now would only hold up that one.
    if (std::exchange(panning_, false))
        update();
}

void PhotoCanvas::zoomStep(QPointF at, double factor)
{
    zoomAnchor_ = at;
    if (!zoomAt(view_, document_->state(), at.x(), at.y(), factor, width(), height()))
        return;
    refreshView();
    update();
    drawZoomStepsAhead();
}

void PhotoCanvas::zoomAtCentre(double factor)
{
    zoomStep(QPointF(width() * 0.5, height() * 0.5), factor);
}

void PhotoCanvas::drawZoomStepsAhead()
{
    // Once the window is idle: a burst of steps needs only the last one's neighbours.
    if (zoomAheadQueued_)
        return;
    zoomAheadQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        zoomAheadQueued_ = false;
        drawZoomStepsAheadNow();
    });
}

void PhotoCanvas::drawZoomStepsAheadNow()
{
    // The views one step in and one step out about the last zoom's anchor are drawn on a
    // worker, so that a step at the pace of key presses or wheel notches only shows a picture.
    const MeasurementState& state = document_->state();
    const QImage& photo = document_->photo();
    if (!state.imageLoaded || document_->showsStandIn() || !zoomedPhoto_.hasLevelsFor(photo.cacheKey()))
        return;
    const int w = width();
    const int h = height();
    const qreal ratio = devicePixelRatioF();
    const QSize deviceArea(int(std::ceil(w * ratio)), int(std::ceil(h * ratio)));
    // Keys zoom about the centre, the wheel about the pointer, which stays put between notches.
    const QPointF anchor = zoomAnchor_.value_or(QPointF(w * 0.5, h * 0.5));
    std::vector<ZoomedPhotoCache::Job> jobs;
    std::vector<ZoomedPhotoCache::Key> keys;
    for (const double factor : {ZoomStep, 1.0 / ZoomStep}) {
        // The view the step would give: zoomAt, then settled as refreshView settles it.
        MarkView next = view_;
        if (!zoomAt(next, state, anchor.x(), anchor.y(), factor, w, h))
            continue;
        settleView(next, state, w, h);
        if (!next.zoomed)
            continue;  // the fitted view keeps its own picture
        jobs.push_back(zoomedPhoto_.jobFor(photo, QSize(state.imageWidth, state.imageHeight), currentView(next),
                                           deviceArea, ratio));
        jobs.back().canvas = zoomedPhoto_.takeSpare();
        keys.push_back(jobs.back().key);
    }
    if (jobs.empty())
        return;
    const int run = ++zoomAheadRun_;
    auto* watcher = new QFutureWatcher<std::vector<QImage>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, keys, run] {
        watcher->deleteLater();
        if (run != zoomAheadRun_)
            return;  // drawn for a view left since
        // Taken, not copied: the pictures are drawn on again as spares.
        std::vector<QImage> pictures = watcher->future().takeResult();
        for (std::size_t i = 0; i < keys.size() && i < pictures.size(); ++i)
            zoomedPhoto_.offer(keys[i], std::move(pictures[i]));
    });
    // The worker alone holds the canvases and the photo, so that it draws on their pages and
    // the photo's may serve the next.
    watcher->setFuture(QtConcurrent::run(&fitPool_, [jobs = std::move(jobs)]() mutable {
        std::vector<QImage> pictures;
        for (ZoomedPhotoCache::Job& job : jobs)
            pictures.push_back(ZoomedPhotoCache::draw(std::move(job)));
        return pictures;
    }));
}

void PhotoCanvas::zoomIn()
{
    zoomAtCentre(ZoomStep);
}

void PhotoCanvas::zoomOut()
{
    zoomAtCentre(1.0 / ZoomStep);
}

void PhotoCanvas::zoomFit()
{
    if (!view_.zoomed)
        return;
    resetZoom(view_);
    refreshView();
    update();
    drawZoomStepsAhead();
}

void PhotoCanvas::mouseWheel(QWheelEvent* event)
{
    // A notch is 120; finer wheels and touchpads send parts of one.
    const int delta = event->angleDelta().y();
    if (delta == 0)
        return;
    zoomStep(event->position(), std::pow(ZoomStep, delta / 120.0));
}

bool PhotoCanvas::keyDown(QKeyEvent* event)
{
    if (tools_ && tools_->keyDown(event))  // Enter and Esc while an item is placed
        return true;
    const MeasurementState& state = document_->state();
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (key == Qt::Key_Space) {
        if (!event->isAutoRepeat()) {
            spaceHeld_ = true;
            if (!panning_)
                setCursor(Qt::OpenHandCursor);
        }
        return true;
    }
    if (key >= Qt::Key_1 && key <= Qt::Key_4 && modifiers == Qt::NoModifier) {
        if (state.imageLoaded && view_.selectedMark < 0) {
            document_->setActiveMark(key - Qt::Key_1);
            if (revealActiveMark())
                drawZoomStepsAhead();
            update();
        }
        return true;
    }
    if (!isArrow(key))
        return false;
    // Taken whatever happens, so that arrows never move the focus away from the photo.
    if ((modifiers & ~Qt::ShiftModifier) != Qt::NoModifier || view_.selectedMark >= 0 || panning_)
        return true;
    const double step = modifiers & Qt::ShiftModifier ? LongNudge : 1;
    const double dx = key == Qt::Key_Left ? -step : key == Qt::Key_Right ? step : 0.0;
    const double dy = key == Qt::Key_Up ? -step : key == Qt::Key_Down ? step : 0.0;
    if (document_->nudgeActiveMark(dx, dy)) {
        nudging_ = true;
        // The steps drawn ahead wait for the burst's end.
        if (revealActiveMark())
            nudgePanned_ = true;
    }
    return true;
}

bool PhotoCanvas::revealActiveMark()
{
    const MeasurementState& state = document_->state();
    const int mark = view_.activeMark;
    if (mark < 0 || mark > 3
        || !panToShow(view_, state.marks[mark].x, state.marks[mark].y, width(), height()))
        return false;
    refreshView();
    update();
    return true;
}

bool PhotoCanvas::keyUp(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Space) {
        if (!event->isAutoRepeat()) {
            spaceHeld_ = false;
            if (!panning_)
                unsetCursor();
        }
        return true;
    }
    if (!isArrow(key))
        return key >= Qt::Key_1 && key <= Qt::Key_4;
    // Held keys repeat as release and press pairs; the burst ends with the real release.
    if (!event->isAutoRepeat())
        endNudgeBurst();
    return true;
}

void PhotoCanvas::endNudgeBurst()
{
    if (!nudging_)
        return;
    nudging_ = false;
    if (std::exchange(nudgePanned_, false))
        drawZoomStepsAhead();
    emit nudgeEnded();
}

void PhotoCanvas::focusLeft()
{
    // The keys' releases go elsewhere once the focus has gone.
    spaceHeld_ = false;
    if (!panning_)
        unsetCursor();
    endNudgeBurst();
}

void PhotoCanvas::buildZoomLevels()
{
    levelsWanted_ = false;
    if (!document_->hasPhoto() || document_->showsStandIn())
        return;
    const QImage photo = document_->photo();
    // In the fitted view the photo's fitted picture comes first: the levels would take the
    // cores it is made on. Its worker starts them when done.
    if (opensInBackground_ && qint64(photo.width()) * photo.height() > QuickFitPixels
        && !view_.zoomed) {
        levelsWanted_ = true;
        return;
    }
    zoomLevelsNow();
}

void PhotoCanvas::zoomLevelsNow()
{
    const QImage photo = document_->photo();
    const qint64 key = photo.cacheKey();
    // The zoomed view's picture, of the area's size, is made there too, its pages touched.
    const qreal ratio = devicePixelRatioF();
    const QSize deviceArea(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)));
    struct Made {
        std::vector<QImage> levels;
        QImage canvas;
    };
    auto* watcher = new QFutureWatcher<Made>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, key] {
        watcher->deleteLater();
        // Levels of a photo no longer shown are dropped.
        if (document_->photo().cacheKey() != key)
            return;
        Made made = watcher->result();
        zoomedPhoto_.setLevels(key, std::move(made.levels), std::move(made.canvas));
        if (view_.zoomed)
            update();
        drawZoomStepsAhead();
    });
    watcher->setFuture(QtConcurrent::run([photo, deviceArea] {
        Made made{ZoomedPhotoCache::makeLevels(photo), QImage(deviceArea, QImage::Format_RGB32)};
        made.canvas.fill(0);
        return made;
    }));
}

bool PhotoCanvas::scalePhotoInBackground(const QRect& deviceRect, qreal ratio)
{
    // Scaling 24 MP takes 30 to 60 ms, more than a frame: while the window opens photos in the
    // background it is done on a worker, with the same scaling, so the pixels are the same.
    const QImage& photo = document_->photo();
    if (!opensInBackground_ || qint64(photo.width()) * photo.height() <= QuickFitPixels)
        return false;
    const qint64 key = photo.cacheKey();
    if (fitting_ && fittingKey_ == key && fittingRect_ == deviceRect && fittingRatio_ == ratio)
        return true;
    if (fitting_) {
        fitting_->disconnect(this);
        fitting_->deleteLater();  // its result is not wanted; the worker ends on its own
    }
    fitting_ = new QFutureWatcher<QImage>(this);
    fittingKey_ = key;
    fittingRect_ = deviceRect;
    fittingRatio_ = ratio;
    QFutureWatcher<QImage>* watcher = fitting_;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        fitting_ = nullptr;
        if (document_->photo().cacheKey() != fittingKey_)
            return;  // another photo came in meanwhile
        scaledPhoto_ = watcher->result();
        scaledPhoto_.setDevicePixelRatio(fittingRatio_);
        scaledPhotoRect_ = fittingRect_;
        scaledPhotoKey_ = fittingKey_;
        update();
        if (levelsWanted_) {
            levelsWanted_ = false;
            zoomLevelsNow();
        }
    });
    const QSize size = deviceRect.size();
    watcher->setFuture(QtConcurrent::run(&fitPool_,
        [photo, size] { return photo.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation); }));
    return true;
}

bool PhotoCanvas::showsFittedPhoto() const
{
    return document_->hasPhoto() && !document_->showsStandIn() && scaledPhotoKey_ == document_->photo().cacheKey();
}

bool PhotoCanvas::itemsMouseDown(QMouseEvent* event)
{
    // The target's marks are grabbed first; the items take what misses them.
    const QPoint p = event->position().toPoint();
    if (!tools_)
        return false;
    if (!tools_->placing().placing() && hitTestMark(document_->state(), view_, p.x(), p.y()) >= 0)
        return false;
    if (!tools_->mouseDown(event))
        return false;
    update();
    return true;
}

void PhotoCanvas::showFittedLines(std::vector<QLineF> lines)
{
    fittedLines_ = std::move(lines);
    if (!fittedLines_.empty())
        fittedLinesTimer_->start();
    else
        fittedLinesTimer_->stop();
    update();
}

void PhotoCanvas::drawFittedLines(QPainter& painter, const ViewFit& fit) const
{
    if (fittedLines_.empty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen thin(QColor(0, 255, 255));
    thin.setWidthF(1.0);
    thin.setCosmetic(true);
    painter.setPen(thin);
    for (const QLineF& line : fittedLines_) {
        const ScreenPoint a = imageToScreen(fit, line.x1(), line.y1());
        const ScreenPoint b = imageToScreen(fit, line.x2(), line.y2());
        painter.drawLine(QLineF(a.x, a.y, b.x, b.y));
    }
    painter.restore();
}
