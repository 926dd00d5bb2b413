#pragma once

// The target's marks and rectangle and the further measurements drawn over the photo: the
// canvas draws them in paint-area pixels, the annotated export in image pixels, both through
// this one painter and from the same drawings. It draws what it is given; the labels' words
// are made by the caller.

#include "core/measurement.h"
#include "core/planeitem.h"

#include <QColor>
#include <QRectF>
#include <QStaticText>
#include <QString>

#include <array>
#include <optional>
#include <vector>

class QPainter;

// One item as it is drawn: where its points are (image pixels) and what its label says. The
// window makes these when the items, their results or the unit change, so that a paint only
// draws.
struct ItemDrawing {
    ItemKind kind = ItemKind::Segment;
    std::vector<MarkPoint> points;
    QString text;  // "Segment 1: 12.3 ± 0.2 cm"
    bool active = false;
    // The text laid out once; drawn as it is on every paint.
    mutable QStaticText laidOut;
    mutable int laidOutPixels = 0;  // the font size it was laid out for; 0: not yet
};

class OverlayPainter {
public:
    // Sizes of the drawing, in the pixels of what it is drawn on.
    struct Style {
        double line = 1.0;         // the item's lines
        double activeLine = 2.0;   // the active item's
        double handle = 4.0;       // the half-size of a point's square
        int textPixels = 12;       // the label's font
        bool antialias = false;
        // Keep each label's layout in its drawing (the canvas's repaints); else lay it out
        // afresh, as an export on a worker does.
        bool cacheText = true;
    };
    static Style canvasStyle();
    // In proportion to the exported photo's text.
    static Style exportStyle(int textPixels, double line);

    // Draws every item, mapped by view (image pixels to the painter's pixels). Labels stay
    // inside bounds (the painter's pixels) and off avoid and the labels drawn before them.
    // Nothing at all is drawn for no items; the painter's state is left as it was.
    static void draw(QPainter& painter, const std::vector<ItemDrawing>& items, const ViewFit& view, const Style& style,
                     const QRectF& bounds, const std::vector<QRectF>& avoid = {});

    // The item being placed: its points so far and a line on to the pointer (image pixels).
    static void drawPlacing(QPainter& painter, ItemKind kind, const std::vector<MarkPoint>& points,
                            const std::optional<MarkPoint>& pointer, const ViewFit& view, const Style& style);

    // How the target is drawn. The canvas puts every point on a whole pixel and every outline
    // inside its box, aliased, with square ends; the export draws the exact points smoothed,
    // its quadrilateral and circles with round ends.
    struct TargetStyle {
        bool wholePixels = true;
        double rectLine = 2.0;        // the rectangle's white outline
        double quadLine = 1.0;        // the quadrilateral's yellow sides
        double handleRadius = 10.0;   // the circle round each mark
        double handleLine = 2.0;
        double grabbedLine = 3.0;     // the circle of the mark being dragged
        double ringRadius = 14.0;     // the white ring round the mark the keys move
        double ringLine = 2.0;
    };
    static TargetStyle canvasTargetStyle();
    static TargetStyle exportTargetStyle(double line);

    // Draws the target: the ring round activeMark (-1: none), the rectangle, the quadrilateral
    // through the marks and their circles, grabbedMark's (-1: none) thicker. marks and rect
    // are image pixels, mapped by view. The painter's state is left as it was.
    static void drawTarget(QPainter& painter, const std::array<MarkPoint, 4>& marks, const MeasureRect& rect,
                           const ViewFit& view, const TargetStyle& style, int activeMark = -1, int grabbedMark = -1);

    // The colours: items cyan, the active one orange, so that neither reads as the target's.
    static QColor itemColour();
    static QColor activeColour();
};
