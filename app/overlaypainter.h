#pragma once

// The further measurements drawn over the photo: the canvas draws them in paint-area pixels,
// the annotated export in image pixels, both through this one painter and from the same
// drawings. It draws what it is given; the labels' words are made by the caller.

#include "core/measurement.h"
#include "core/planeitem.h"

#include <QColor>
#include <QRectF>
#include <QStaticText>
#include <QString>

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

    // The colours: items cyan, the active one orange, so that neither reads as the target's.
    static QColor itemColour();
    static QColor activeColour();
};
