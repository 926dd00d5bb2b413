#pragma once

// Placing a new item by clicks on the photo: which kind, the points so far, and when it is
// done. A segment is done at its second point and a rectangle at its fourth; a polyline or a
// polygon when the user finishes it (a double click or Enter), with enough points.

#include "core/measurement.h"
#include "core/planeitem.h"

#include <optional>
#include <vector>

class ItemPlacing {
public:
    bool placing() const { return kind_.has_value(); }
    ItemKind kind() const { return kind_.value_or(ItemKind::Segment); }
    const std::vector<MarkPoint>& points() const { return points_; }

    void start(ItemKind kind);
    void cancel();

    // A click at p (image pixels): the finished item's points when this click ends it.
    std::optional<std::vector<MarkPoint>> click(MarkPoint p);
    // A double click: the points when the item may end here, else nothing and it goes on.
    // Its presses placed the last point, maybe twice: a last point within tolerance (image
    // pixels) of the one before is the same point.
    std::optional<std::vector<MarkPoint>> doubleClick(double tolerance);
    // Enter: the points when there are enough for the kind, else nothing and it goes on.
    std::optional<std::vector<MarkPoint>> finish();

private:
    std::optional<std::vector<MarkPoint>> done();

    std::optional<ItemKind> kind_;
    std::vector<MarkPoint> points_;
};
