#pragma once

// The further measurements drawn over the photo: the canvas draws them in paint-area pixels,
// the annotated export in image pixels, both from the same drawings.

#include "core/measurement.h"
#include "core/planeitem.h"
#include "core/units.h"

#include <QColor>
#include <QCoreApplication>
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

class ItemOverlay {
    Q_DECLARE_TR_FUNCTIONS(ItemOverlay)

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

    // "Segment", "Polyline", "Polygon", "Rectangle".
    static QString kindName(ItemKind kind);
    // "Segment 3": the first number of kind no item in items is labelled with yet.
    static QString defaultLabel(ItemKind kind, const std::vector<MeasurementItem>& items);
    // What the item measures in unit, with its ±; a rectangle's width × height and area. Where
    // there is no value, why: plane is what the window knows of the target.
    enum class PlaneState { Solved, MarksNotPlaced, NoCamera, NoPhoto };
    static QString valueText(const MeasurementItem& item, const ItemResult& result, PlaneState plane,
                             LengthUnit unit, const NumberFormat& format);
    // "label: value", or the value alone for an unlabelled item.
    static QString labelText(const MeasurementItem& item, const QString& value);

    // The drawings of items for the window and the export.
    static std::vector<ItemDrawing> drawings(const std::vector<MeasurementItem>& items,
                                             const std::vector<QString>& values, int active);

    // The colours: items cyan, the active one orange, so that neither reads as the target's.
    static QColor itemColour();
    static QColor activeColour();
};
