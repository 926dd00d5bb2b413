#pragma once

// The further measurements' words: kinds, default labels, values with their ±, and the
// drawings the canvas and the export paint through OverlayPainter.

#include "app/overlaypainter.h"
#include "core/units.h"

#include <QCoreApplication>
#include <QString>

#include <vector>

// The words of the items' drawings, made here through tr(); the drawing itself is
// OverlayPainter's, which the window and the export share.
class ItemOverlay : public OverlayPainter {
    Q_DECLARE_TR_FUNCTIONS(ItemOverlay)

public:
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
};
