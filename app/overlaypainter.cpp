#include "app/overlaypainter.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace {

const QColor ItemCyan(0x00, 0xE5, 0xFF);
const QColor ActiveOrange(0xFF, 0x8C, 0x00);
const QColor TextShade(0, 0, 0, 170);  // behind a label, so that it reads on any photo
const QColor LabelText(0xFF, 0xFF, 0xFF);
const QColor TargetWhite(0xFF, 0xFF, 0xFF);
const QColor TargetYellow(0xFF, 0xFF, 0x00);

QPointF mapped(const ViewFit& view, const MarkPoint& p)
{
    const ScreenPoint s = imageToScreen(view, p.x, p.y);
    return {s.x, s.y};
}

bool closedKind(ItemKind kind) { return kind == ItemKind::Polygon || kind == ItemKind::Rectangle; }

// Where an item's label goes: beside the middle of its first side for a line, the middle of
// its points for a closed shape; the label's top-left sits just off it.
QPointF labelAnchor(const ItemDrawing& item, const QPolygonF& screen)
{
    if (closedKind(item.kind) && screen.size() >= 3) {
        QPointF sum;
        for (const QPointF& p : screen)
            sum += p;
        return sum / double(screen.size());
    }
    if (screen.size() >= 2)
        return (screen[0] + screen[1]) / 2.0;
    return screen.isEmpty() ? QPointF() : screen[0];
}

QPen linePen(const QColor& colour, double width)
{
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void drawShape(QPainter& painter, const QPolygonF& screen, bool closed)
{
    if (screen.size() >= 2) {
        if (closed && screen.size() >= 3)
            painter.drawPolygon(screen);
        else
            painter.drawPolyline(screen);
    }
}

void drawHandles(QPainter& painter, const QPolygonF& screen, double half)
{
    for (const QPointF& p : screen)
        painter.drawRect(QRectF(p.x() - half, p.y() - half, 2 * half, 2 * half));
}

// Square ends and mitred corners keep the corner pixels of wide outlines.
QPen squarePen(const QColor& colour, double width)
{
    return QPen(colour, width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
}

// An outline of the box (l, t, r, b) on whole pixels sits inside it, its right and bottom
// exclusive: a pen of width w covers x in [l, l + w) and [r - w, r), as a 1-pixel pen covers
// the first and the last pixel. The corners are taken as given, so crossed corners stay crossed.
QRectF insideOutline(double l, double t, double r, double b, double penWidth)
{
    const double inset = penWidth / 2.0;
    return QRectF(QPointF(l + inset, t + inset), QPointF(r - inset, b - inset));
}

// Where the canvas or the export draws a circle of radius r round p with a pen of width w.
QRectF circleBox(QPointF p, double r, double w, bool wholePixels)
{
    if (wholePixels)
        return insideOutline(p.x() - r, p.y() - r, p.x() + r, p.y() + r, w);
    return QRectF(p.x() - r, p.y() - r, 2 * r, 2 * r);
}

}  // namespace

OverlayPainter::TargetStyle OverlayPainter::canvasTargetStyle()
{
    return TargetStyle{};
}

OverlayPainter::TargetStyle OverlayPainter::exportTargetStyle(double line)
{
    TargetStyle s;
    s.wholePixels = false;
    s.rectLine = line;
    s.quadLine = line;
    s.handleRadius = line * 3;
    s.handleLine = line;
    s.grabbedLine = line;
    s.ringRadius = line * 4;
    s.ringLine = line;
    return s;
}

void OverlayPainter::drawTarget(QPainter& painter, const std::array<MarkPoint, 4>& marks, const MeasureRect& rect,
                                const ViewFit& view, const TargetStyle& style, int activeMark, int grabbedMark)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, !style.wholePixels);
    painter.setBrush(Qt::NoBrush);
    // Marks may lie far outside what is painted, so positions stay doubles (on the canvas
    // holding whole numbers, rounded half to even) and the painter clips them.
    const auto place = [&](double x, double y) {
        const ScreenPoint s = imageToScreen(view, x, y);
        return style.wholePixels ? QPointF(std::nearbyint(s.x), std::nearbyint(s.y)) : QPointF(s.x, s.y);
    };
    std::array<QPointF, 4> points;
    for (std::size_t i = 0; i < 4; ++i)
        points[i] = place(marks[i].x, marks[i].y);
    const QPointF topLeft = place(rect.left, rect.top);
    const QPointF bottomRight = place(rect.right, rect.bottom);

    if (activeMark >= 0 && activeMark < 4) {
        painter.setPen(squarePen(TargetWhite, style.ringLine));
        painter.drawEllipse(circleBox(points[std::size_t(activeMark)], style.ringRadius, style.ringLine, style.wholePixels));
    }

    painter.setPen(squarePen(TargetWhite, style.rectLine));
    if (style.wholePixels)
        painter.drawRect(insideOutline(topLeft.x(), topLeft.y(), bottomRight.x(), bottomRight.y(), style.rectLine));
    else
        painter.drawRect(QRectF(topLeft, bottomRight).normalized());

    if (style.wholePixels) {
        painter.setPen(squarePen(TargetYellow, style.quadLine));
        for (std::size_t i = 0; i < 4; ++i)
            painter.drawLine(QLineF(points[i], points[(i + 1) % 4]));
    } else {
        painter.setPen(linePen(TargetYellow, style.quadLine));
        painter.drawPolygon(QPolygonF({points[0], points[1], points[2], points[3]}));
    }

    for (std::size_t i = 0; i < 4; ++i) {
        const double width = int(i) == grabbedMark ? style.grabbedLine : style.handleLine;
        painter.setPen(style.wholePixels ? squarePen(TargetYellow, width) : linePen(TargetYellow, width));
        painter.drawEllipse(circleBox(points[i], style.handleRadius, width, style.wholePixels));
    }
    painter.restore();
}

OverlayPainter::Style OverlayPainter::canvasStyle()
{
    return Style{};
}

OverlayPainter::Style OverlayPainter::exportStyle(int textPixels, double line)
{
    Style s;
    s.line = line;
    s.activeLine = line;  // an export has no active item
    s.handle = line * 2.5;
    s.textPixels = textPixels;
    s.antialias = true;
    s.cacheText = false;
    return s;
}

QColor OverlayPainter::itemColour() { return ItemCyan; }
QColor OverlayPainter::activeColour() { return ActiveOrange; }

void OverlayPainter::draw(QPainter& painter, const std::vector<ItemDrawing>& items, const ViewFit& view, const Style& style,
                       const QRectF& bounds, const std::vector<QRectF>& avoid)
{
    if (items.empty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, style.antialias);
    painter.setBrush(Qt::NoBrush);
    QFont font = painter.font();
    font.setPixelSize(std::max(1, style.textPixels));
    font.setBold(true);
    painter.setFont(font);

    QPolygonF screen;  // reused for every item
    std::vector<QRectF> taken = avoid;  // the labels' boxes so far
    taken.reserve(avoid.size() + items.size());
    // The active item last, so that it lies over the others.
    const auto drawOne = [&](const ItemDrawing& item) {
        screen.resize(qsizetype(item.points.size()));
        for (std::size_t i = 0; i < item.points.size(); ++i)
            screen[qsizetype(i)] = mapped(view, item.points[i]);
        const QColor& colour = item.active ? ActiveOrange : ItemCyan;
        painter.setBrush(Qt::NoBrush);
        painter.setPen(linePen(colour, item.active ? style.activeLine : style.line));
        drawShape(painter, screen, closedKind(item.kind));
        painter.setPen(linePen(colour, style.line));
        drawHandles(painter, screen, style.handle);

        if (item.text.isEmpty() || screen.isEmpty())
            return;
        // The canvas keeps each label's layout with the item; the export lays it out once.
        std::optional<QStaticText> fresh;
        QStaticText* text = style.cacheText ? &item.laidOut : &fresh.emplace();
        if (!style.cacheText || item.laidOutPixels != font.pixelSize()) {
            text->setText(item.text);
            text->setTextFormat(Qt::PlainText);
            text->setPerformanceHint(style.cacheText ? QStaticText::AggressiveCaching : QStaticText::ModerateCaching);
            text->prepare(QTransform(), font);
            if (style.cacheText)
                item.laidOutPixels = font.pixelSize();
        }
        const QSizeF size = text->size();
        const double pad = std::max(2.0, style.textPixels * 0.2);
        const QPointF anchor = labelAnchor(item, screen);
        QRectF box = QRectF(QPointF(anchor.x() + style.handle + pad, anchor.y() - size.height() - style.handle - pad), size)
                         .adjusted(-pad, -pad / 2, pad, pad / 2);
        // Inside the bounds where it fits, the right and bottom edges first.
        const auto keepInside = [&] {
            box.moveRight(std::min(box.right(), bounds.right()));
            box.moveBottom(std::min(box.bottom(), bounds.bottom()));
            box.moveLeft(std::max(box.left(), bounds.left()));
            box.moveTop(std::max(box.top(), bounds.top()));
        };
        keepInside();
        // Below a label it would cover, a few times at most.
        for (int tries = 0; tries < 8; ++tries) {
            const auto over = std::find_if(taken.begin(), taken.end(), [&](const QRectF& r) { return r.intersects(box); });
            if (over == taken.end())
                break;
            box.moveTop(over->bottom() + 1);
            keepInside();
        }
        taken.push_back(box);
        painter.fillRect(box, TextShade);
        painter.setPen(item.active ? ActiveOrange : LabelText);
        painter.drawStaticText(box.topLeft() + QPointF(pad, pad / 2), *text);
    };
    const ItemDrawing* active = nullptr;
    for (const ItemDrawing& item : items) {
        if (item.active)
            active = &item;
        else
            drawOne(item);
    }
    if (active)
        drawOne(*active);
    painter.restore();
}

void OverlayPainter::drawPlacing(QPainter& painter, ItemKind kind, const std::vector<MarkPoint>& points,
                              const std::optional<MarkPoint>& pointer, const ViewFit& view, const Style& style)
{
    if (points.empty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, style.antialias);
    painter.setBrush(Qt::NoBrush);
    QPolygonF screen;
    for (const MarkPoint& p : points)
        screen << mapped(view, p);
    if (pointer)
        screen << mapped(view, *pointer);
    painter.setPen(QPen(ActiveOrange, style.line, Qt::DashLine, Qt::RoundCap, Qt::RoundJoin));
    drawShape(painter, screen, closedKind(kind) && screen.size() >= 3);
    painter.setPen(linePen(ActiveOrange, style.line));
    screen.resize(qsizetype(points.size()));
    drawHandles(painter, screen, style.handle);
    painter.restore();
}
