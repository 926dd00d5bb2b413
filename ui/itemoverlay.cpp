/*
 * Makes the text that stands beside a measurement and in its table row. A result and the state of
 * the target's plane go into valueText, which gives a number with its error or the reason there is
 * none; drawings then joins that value to the item's label and points. The functions keep no
 * state, so the caller passes the unit, the number format and the active index each time.
 */
#include "ui/itemoverlay.h"

#include <algorithm>

namespace {

QString lengthText(double cm, double errorCm, LengthUnit unit, const NumberFormat& format)
{
    return QString::fromStdString(formatLength(cm, errorCm, unit, format));
}

}  // namespace

QString ItemOverlay::kindName(ItemKind kind)
{
    switch (kind) {
    case ItemKind::Segment: return tr("Segment");
    case ItemKind::Polyline: return tr("Polyline");
    case ItemKind::Polygon: return tr("Polygon");
    case ItemKind::Rectangle: return tr("Rectangle");
    case ItemKind::Target: break;
    }
    return tr("Target");
}

QString ItemOverlay::defaultLabel(ItemKind kind, const std::vector<MeasurementItem>& items)
{
    // Tries numbers from 1 and ends because the list is finite. With "Segment 1" and "Segment 3"
    // present the answer is "Segment 2": a freed number is used again. The comparison is with the
    // translated text.
    for (int n = 1;; ++n) {
        const std::string label = tr("%1 %2").arg(kindName(kind)).arg(n).toStdString();
        if (std::none_of(items.begin(), items.end(), [&](const MeasurementItem& i) { return i.label == label; }))
            return QString::fromStdString(label);
    }
}

QString ItemOverlay::valueText(const MeasurementItem& item, const ItemResult& result, PlaneState plane,
                               LengthUnit unit, const NumberFormat& format)
{
    // The status comes before the kind, so the figures of a result that is not Ok are not
    // formatted.
    switch (result.status) {
    case ItemStatus::Ok: break;
    case ItemStatus::TooFewPoints: return tr("too few points");
    case ItemStatus::OffPlane: return tr("off the target's plane");
    case ItemStatus::NoPlane:
        switch (plane) {
        case PlaneState::NoPhoto: return tr("no photo");
        case PlaneState::MarksNotPlaced: return tr("no value: the target's marks are not placed");
        case PlaneState::NoCamera: return tr("no value: the target gives no plane (K and distance?)");
        case PlaneState::Solved: break;
        }
        return tr("no value: the target gives no plane");
    }
    switch (item.kind) {
    case ItemKind::Segment:
    case ItemKind::Polyline:
        return lengthText(result.lengthCm, result.lengthErrorCm, unit, format);
    case ItemKind::Polygon:
        // A polygon whose sides cross has nothing else to show, while a crossed rectangle below
        // still gives its width and height.
        if (result.crossesItself)
            return tr("sides cross: no area");
        return QString::fromStdString(formatArea(result.areaCm2, result.areaErrorCm2, unit, format));
    case ItemKind::Rectangle: {
        const QString size = tr("%1 × %2").arg(lengthText(result.widthCm, result.widthErrorCm, unit, format),
                                               lengthText(result.heightCm, result.heightErrorCm, unit, format));
        if (result.crossesItself)
            return tr("%1, sides cross: no area").arg(size);
        return tr("%1, %2").arg(size, QString::fromStdString(formatArea(result.areaCm2, result.areaErrorCm2, unit, format)));
    }
    case ItemKind::Target: break;
    }
    return lengthText(result.lengthCm, result.lengthErrorCm, unit, format);
}

QString ItemOverlay::labelText(const MeasurementItem& item, const QString& value)
{
    if (item.label.empty())
        return value;
    // Both texts go into one arg call, which fills the two places in a single pass. With chained
    // calls a label containing "%1" would be taken for a place to fill.
    return tr("%1: %2").arg(QString::fromStdString(item.label), value);
}

std::vector<ItemDrawing> ItemOverlay::drawings(const std::vector<MeasurementItem>& items,
                                               const std::vector<QString>& values, int active)
{
    std::vector<ItemDrawing> out(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        out[i].kind = items[i].kind;
        out[i].points = items[i].points;
        // Values are matched to items by index; an item beyond the end of values gets an empty
        // one.
        out[i].text = labelText(items[i], i < values.size() ? values[i] : QString());
        out[i].active = int(i) == active;
    }
    return out;
}
