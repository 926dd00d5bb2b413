/*
 * Collects clicked image points for one new item and hands them over once, when the item is
 * complete. start opens a placing, click and doubleClick add to it or end it, and both ways of
 * ending go through done, which also resets the state for the next item.
 */
#include "ui/itemplacing.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// A rectangle's corners as its kind has them, clockwise (on the photo, y down) from the one
// nearest the top-left, in whatever order they were clicked.
void orderCorners(std::vector<MarkPoint>& corners)
{
    MarkPoint centre;
    for (const MarkPoint& p : corners) {
        centre.x += p.x / double(corners.size());
        centre.y += p.y / double(corners.size());
    }
    // With y pointing down, a growing atan2 angle runs clockwise. A square from (0, 0) to (10, 10)
    // has its centre at (5, 5), and its corners sort as -135, -45, 45 and 135 degrees.
    std::sort(corners.begin(), corners.end(), [&](const MarkPoint& a, const MarkPoint& b) {
        return std::atan2(a.y - centre.y, a.x - centre.x) < std::atan2(b.y - centre.y, b.x - centre.x);
    });
    const auto topLeft = std::min_element(corners.begin(), corners.end(),
                                          [](const MarkPoint& a, const MarkPoint& b) { return a.x + a.y < b.x + b.y; });
    // Rotating brings the corner with the smallest x + y to the front without disturbing the
    // clockwise order.
    std::rotate(corners.begin(), topLeft, corners.end());
}

}  // namespace

void ItemPlacing::start(ItemKind kind)
{
    kind_ = kind;
    points_.clear();
}

void ItemPlacing::cancel()
{
    kind_.reset();
    points_.clear();
}

std::optional<std::vector<MarkPoint>> ItemPlacing::done()
{
    // The points are moved out and the kind is read before cancel, which clears both.
    std::vector<MarkPoint> points = std::move(points_);
    if (kind_ == ItemKind::Rectangle)
        orderCorners(points);
    cancel();
    return points;
}

std::optional<std::vector<MarkPoint>> ItemPlacing::click(MarkPoint p)
{
    if (!kind_)
        return std::nullopt;
    points_.push_back(p);
    if (hasFixedPointCount(*kind_) && points_.size() >= minimumPoints(*kind_))
        return done();
    return std::nullopt;
}

std::optional<std::vector<MarkPoint>> ItemPlacing::doubleClick(double tolerance)
{
    if (!kind_ || hasFixedPointCount(*kind_))
        return std::nullopt;
    const std::size_t n = points_.size();
    // If too few points remain after this removal, finish returns nothing and the placing goes on
    // without the doubled point.
    if (n >= 2 && std::hypot(points_[n - 1].x - points_[n - 2].x, points_[n - 1].y - points_[n - 2].y) <= tolerance)
        points_.pop_back();
    return finish();
}

std::optional<std::vector<MarkPoint>> ItemPlacing::finish()
{
    if (!kind_ || hasFixedPointCount(*kind_) || points_.size() < minimumPoints(*kind_))
        return std::nullopt;
    return done();
}
