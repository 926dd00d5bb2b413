#include "ui/uMain.h"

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

// Magnifier: a 180 x 140 frame 8 pixels from the top and right edges, showing a 60 x ~46.7
// window of photo pixels enlarged 3 times.
constexpr int FrameWidth = 180;
constexpr int FrameHeight = 140;
constexpr int FrameMargin = 8;
constexpr int ShadowOffset = 3;
constexpr int FramePenWidth = 2;
constexpr int Zoom = 3;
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

// Composites a photo pixel over silver, as the main view draws it over the background.
QRgb overSilver(QRgb c)
{
    const int a = qAlpha(c);
    if (a == 255)
        return c;
    auto mix = [a](int src, int dst) { return (src * a + dst * (255 - a) + 127) / 255; };
    return qRgb(mix(qRed(c), 0xC0), mix(qGreen(c), 0xC0), mix(qBlue(c), 0xC0));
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

    if (!state.imageLoaded) {
        painter.setPen(paintBox->palette().color(QPalette::WindowText));
        painter.setFont(paintBox->font());
        painter.drawText(QRect(HintX, HintY, std::max(areaWidth, 1), std::max(areaHeight, 1)),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip,
                         HintText);
        return;
    }

    fitToView(state, areaWidth, areaHeight);
    const ViewFit& fit = state.viewFit;
    // A photo of zero size never gets a fit: there is nothing to place the marks with.
    if (!(fit.scaleX > 0.0) || !(fit.scaleY > 0.0))
        return;

    // Right and bottom are rounded from the sums, not from rounded offset plus rounded size.
    const int displayLeft = toPixel(fit.offsetX);
    const int displayTop = toPixel(fit.offsetY);
    const int displayRight = toPixel(fit.offsetX + fit.displayWidth);
    const int displayBottom = toPixel(fit.offsetY + fit.displayHeight);
    const QRect displayRect(displayLeft, displayTop, displayRight - displayLeft,
                            displayBottom - displayTop);
    refreshScaledPhoto(displayRect);
    if (!scaledPhoto_.isNull())
        painter.drawImage(displayRect.topLeft(), scaledPhoto_);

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

    if (state.selectedMark >= 0)
        DrawMagnifier(painter);
}

void TfrmMain::refreshScaledPhoto(const QRect& displayRect)
{
    // Scaling a 24 MP photo takes far longer than a drag step; it is redone only when the
    // photo or the display rectangle changes.
    if (photo.isNull() || displayRect.isEmpty()) {
        scaledPhoto_ = QImage();
        scaledPhotoRect_ = QRect();
        scaledPhotoKey_ = 0;
        return;
    }
    if (!scaledPhoto_.isNull() && scaledPhotoKey_ == photo.cacheKey()
        && scaledPhotoRect_ == displayRect)
        return;
    scaledPhoto_ = QImage();  // free the old copy before making the new one
    scaledPhoto_ = photo.scaled(displayRect.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaledPhotoRect_ = displayRect;
    scaledPhotoKey_ = photo.cacheKey();
}

void TfrmMain::DrawMagnifier(QPainter& painter)
{
    const ViewFit& fit = state.viewFit;
    // The magnifier follows the pointer, not the mark, which keeps its grab offset.
    const MarkPoint centre = screenToImage(fit, state.lastPointerX, state.lastPointerY);

    const int areaWidth = paintBox->width();
    const QRect frame(areaWidth - FrameMargin - FrameWidth, FrameMargin, FrameWidth, FrameHeight);

    // The source window in image pixels; 60 wide, 46 or 47 tall by the fraction of cy.
    const double sLeft = roundHalfEven(centre.x - SourceHalfWidth);
    const double sTop = roundHalfEven(centre.y - SourceHalfHeight);
    const double sRight = roundHalfEven(centre.x + SourceHalfWidth);
    const double sBottom = roundHalfEven(centre.y + SourceHalfHeight);

    // Clipped to the photo (doubles until then: the pointer may lie anywhere). NaN fails the
    // test below, so it draws nothing too.
    const int photoWidth = std::min(state.imageWidth, photo.width());
    const int photoHeight = std::min(state.imageHeight, photo.height());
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
        const int workTop = Zoom * (y - originY);
        for (int dy = 0; dy < Zoom; ++dy) {
            const int workY = workTop + dy;
            if (workY < 0 || workY >= FrameHeight)
                continue;  // a 47-row window reaches one row past the work image
            auto* line = reinterpret_cast<QRgb*>(magnifierWork_.scanLine(workY));
            for (int x = left; x < right; ++x) {
                const QRgb colour = overSilver(photo.pixel(x, y));
                const int workLeft = Zoom * (x - originX);
                for (int dx = 0; dx < Zoom; ++dx) {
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
    // Every button grabs alike; only the position matters.
    const QPoint p = event->position().toPoint();
    beginDrag(state, p.x(), p.y(), paintBox->width(), paintBox->height());
    paintBox->update();
}

void TfrmMain::paintBoxMouseMove(QMouseEvent* event)
{
    // A grabbed mark follows the pointer even with no button held (a missed release).
    const QPoint p = event->position().toPoint();
    if (dragTo(state, p.x(), p.y())) {
        paintBox->update();
        updatePerspective();
    }
}

void TfrmMain::paintBoxMouseUp(QMouseEvent* /*event*/)
{
    endDrag(state);
    paintBox->update();
    if (chkAutoCalc->isChecked())
        autoCalculate();
}
