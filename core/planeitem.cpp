/*
 * Measures items drawn on the photo in the plane of the target. The target's marks are solved into
 * a plane in camera coordinates, each item point's ray is cut with that plane, and lengths and
 * areas are taken from the resulting 3D points. SolvedPlane holds the plane together with copies
 * solved from slightly moved marks and K, so that measure can difference against them for every
 * item without solving again. Work is in metres until toResult; input with a reference is handed
 * to solvePlaneWithReference instead.
 */
#include "core/planeitem.h"

#include "core/reference.h"

#include <cmath>
#include <limits>
#include <optional>

namespace {

CameraPoint operator-(CameraPoint a, CameraPoint b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
CameraPoint operator*(double s, CameraPoint a) { return {s * a.x, s * a.y, s * a.z}; }
double dot(CameraPoint a, CameraPoint b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
CameraPoint cross(CameraPoint a, CameraPoint b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double norm(CameraPoint a) { return std::sqrt(dot(a, a)); }

// For these kinds the last point joins back to the first, so length is a perimeter and there is an
// area.
bool isClosed(ItemKind kind)
{
    return kind == ItemKind::Polygon || kind == ItemKind::Rectangle || kind == ItemKind::Target;
}

bool hasSides(ItemKind kind) { return kind == ItemKind::Rectangle || kind == ItemKind::Target; }

// Whether segments ab and cd cross at a point inside both (touching ends do not count).
bool segmentsCross(MarkPoint a, MarkPoint b, MarkPoint c, MarkPoint d)
{
    // Twice the signed area of triangle p, q, r: the sign tells on which side of line pq the point
    // r lies, and 0 means on the line.
    const auto side = [](MarkPoint p, MarkPoint q, MarkPoint r) {
        return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
    };
    const double d1 = side(a, b, c);
    const double d2 = side(a, b, d);
    const double d3 = side(c, d, a);
    const double d4 = side(c, d, b);
    // Each segment's ends must lie strictly on opposite sides of the other's line, so a zero never
    // counts. For (0,0)-(2,2) against (0,2)-(2,0) the four values are 4, -4, -4, 4: they cross.
    return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

}  // namespace

bool outlineCrossesItself(const std::vector<MarkPoint>& p)
{
    // Tests each pair of sides once, side i running from point i to the next, with the last
    // wrapping to point 0. Four points leave only the pairs 0-2 and 1-3; a triangle has neighbours
    // only and so cannot cross itself.
    const std::size_t n = p.size();
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) {
            if (j == i + 1 || (i == 0 && j == n - 1))
                continue;  // neighbours share a corner
            if (segmentsCross(p[i], p[(i + 1) % n], p[j], p[(j + 1) % n]))
                return true;
        }
    return false;
}

namespace {

using Numbers = PlaneNumbers;

}  // namespace

SolvedPlane::Geometry SolvedPlane::geometryOf(const PerspectiveInput& target, const LensCorrection* lens)
{
    Geometry g;
    const std::optional<std::array<CameraPoint, 4>> corners = solveTargetCorners(target, lens);
    if (!corners)
        return g;
    const CameraPoint origin = (*corners)[0];
    // The edges from corner 0 to corners 1 and 3 span the plane, which is then all X with
    // dot(normal, X) = offset, in metres. Mirrored marks flip the normal and the offset together,
    // so the ray's t in planeNumbers is unchanged.
    const CameraPoint normal = cross((*corners)[1] - origin, (*corners)[3] - origin);
    g.normal = (1.0 / norm(normal)) * normal;
    g.offset = dot(g.normal, origin);
    // A degenerate cross product divides by zero above and ends here as a non-finite offset.
    g.ok = std::isfinite(g.offset);
    return g;
}

namespace {

Numbers evaluate(ItemKind kind, const std::vector<MarkPoint>& points, const SolvedPlane::Geometry& plane,
                 const PerspectiveInput& camera, const LensCorrection* lens)
{
    return planeNumbers(kind, points, plane, camera, lens);
}

ItemResult toResult(const Numbers& numbers)
{
    // Metres to centimetres, hence 100 for lengths and 100 * 100 for the area. The errors are left
    // for measure to fill in.
    ItemResult result;
    result.status = numbers.status;
    result.lengthCm = 100.0 * numbers.length;
    result.widthCm = 100.0 * numbers.width;
    result.heightCm = 100.0 * numbers.height;
    result.areaCm2 = 10000.0 * numbers.area;
    return result;
}

}  // namespace

std::size_t minimumPoints(ItemKind kind)
{
    switch (kind) {
    case ItemKind::Segment:
    case ItemKind::Polyline:
        return 2;
    case ItemKind::Polygon:
        return 3;
    case ItemKind::Target:
    case ItemKind::Rectangle:
        return 4;
    }
    return 2;
}

bool hasFixedPointCount(ItemKind kind) { return kind != ItemKind::Polyline && kind != ItemKind::Polygon; }

PointCovariance MeasurementItem::pointError(std::size_t i) const
{
    // The error list may be shorter than the points; a point without an entry counts one pixel
    // along x and y, uncorrelated.
    return i < pointErrors.size() ? pointErrors[i] : PointCovariance{1.0, 0.0, 1.0};
}

namespace {

// A hundredth of a pixel is far inside the region where the numbers are linear in the
// points, and far above rounding.
constexpr double Step = 0.01;
// The same for K, as a fraction of it.
constexpr double KStep = 1e-4;

// The functions that index points 0 to 3 for a target or rectangle rely on this check having
// passed.
bool hasRightCount(const MeasurementItem& item)
{
    const std::size_t need = minimumPoints(item.kind);
    return item.points.size() >= need && (!hasFixedPointCount(item.kind) || item.points.size() == need);
}

// The target's marks with one coordinate moved: 2 * mark + axis, by delta pixels.
PerspectiveInput shiftedTarget(PerspectiveInput target, std::size_t coordinate, double delta)
{
    // Coordinate 5, for example, is mark 2's y.
    MarkPoint& m = target.marks[coordinate / 2];
    (coordinate % 2 == 0 ? m.x : m.y) += delta;
    return target;
}

PerspectiveInput withMarks(PerspectiveInput target, const std::vector<MarkPoint>& points)
{
    for (std::size_t i = 0; i < 4; ++i)
        target.marks[i] = points[i];
    return target;
}

}  // namespace

SolvedPlane::SolvedPlane(const ItemPlane& plane, bool forErrors)
    : plane_(plane)
    , centre_(geometryOf(plane.target, plane.lens))
{
    // Without forErrors only the central plane is solved, which is enough for measureGeometry but
    // not for measure.
    if (!centre_.ok || !forErrors)
        return;
    // Index layout: 2 * coordinate + sign, where sign 0 is +Step and 1 is -Step. Mark 2's y is
    // coordinate 5, so its planes are at 10 and 11; measure reads them back by the same formula.
    for (std::size_t c = 0; c < 8; ++c)
        for (int sign = 0; sign < 2; ++sign)
            shifted_[2 * c + std::size_t(sign)] =
                geometryOf(shiftedTarget(plane.target, c, sign == 0 ? Step : -Step), plane.lens);
    for (std::size_t s = 0; s < 2; ++s) {
        // K changes the rays as well as the plane, so the scaled camera and lens are kept along
        // with the plane solved from them.
        kTarget_[s] = withKScaled(plane.target, plane.lens, s == 0 ? 1 + KStep : 1 - KStep, kLens_[s]);
        kShifted_[s] = geometryOf(kTarget_[s], plane.lens ? &kLens_[s] : nullptr);
    }
}

ItemResult SolvedPlane::measureGeometry(const MeasurementItem& item) const
{
    if (!hasRightCount(item)) {
        ItemResult result;
        result.status = ItemStatus::TooFewPoints;
        return result;
    }
    // The target's own points are the plane: they move it with them.
    const Geometry plane = item.kind == ItemKind::Target ? geometryOf(withMarks(plane_.target, item.points), plane_.lens)
                                                         : centre_;
    // plane_.target serves here only as the camera: the rays use its image size and K, not its
    // marks, so it also fits a target item whose points differ from them.
    ItemResult result = toResult(evaluate(item.kind, item.points, plane, plane_.target, plane_.lens));
    if (result.ok() && isClosed(item.kind))
        result.crossesItself = outlineCrossesItself(item.points);
    return result;
}

ItemResult SolvedPlane::measure(const MeasurementItem& item) const
{
    ItemResult result = measureGeometry(item);
    if (!result.ok())
        return result;

    // First-order propagation with central differences over every coordinate the numbers
    // depend on: the item's points, and the target's marks through the plane they solve.
    const bool isTarget = item.kind == ItemKind::Target;
    double variance[4] = {0, 0, 0, 0};  // length, width, height, area
    // Adds the share of one point or mark to the variances. moved is indexed by axis, then by sign
    // with the plus step first; the differences give metres (square metres for area) per pixel.
    const auto add = [&](const Numbers moved[2][2], const PointCovariance& c) {
        double d[4][2];
        for (int axis = 0; axis < 2; ++axis) {
            d[0][axis] = (moved[axis][0].length - moved[axis][1].length) / (2 * Step);
            d[1][axis] = (moved[axis][0].width - moved[axis][1].width) / (2 * Step);
            d[2][axis] = (moved[axis][0].height - moved[axis][1].height) / (2 * Step);
            d[3][axis] = (moved[axis][0].area - moved[axis][1].area) / (2 * Step);
        }
        // The covariance carried through the two slopes, including the cross term for errors
        // correlated between x and y. Slopes of 0.002 and 0.001 m per pixel with unit variances
        // give 5e-6, which is about 0.45 cm at two sigma.
        for (int q = 0; q < 4; ++q)
            variance[q] += d[q][0] * d[q][0] * c.xx + 2 * d[q][0] * d[q][1] * c.xy + d[q][1] * d[q][1] * c.yy;
    };
    const auto ok = [](const Numbers moved[2][2]) {
        for (int axis = 0; axis < 2; ++axis)
            for (int sign = 0; sign < 2; ++sign)
                if (moved[axis][sign].status != ItemStatus::Ok)
                    return false;
        return true;
    };

    // Turns false as soon as one shifted evaluation fails; the remaining shares are then skipped
    // and the errors come out infinite.
    bool bounded = true;
    std::vector<MarkPoint> points = item.points;
    for (std::size_t i = 0; i < points.size() && bounded; ++i) {
        Numbers moved[2][2];
        for (int axis = 0; axis < 2; ++axis)
            for (int sign = 0; sign < 2; ++sign) {
                double& coordinate = axis == 0 ? points[i].x : points[i].y;
                // The saved value is put back rather than the step subtracted, so rounding leaves
                // no drift in the point.
                const double kept = coordinate;
                coordinate += sign == 0 ? Step : -Step;
                const Geometry plane =
                    isTarget ? geometryOf(withMarks(plane_.target, points), plane_.lens) : centre_;
                moved[axis][sign] = evaluate(item.kind, points, plane, plane_.target, plane_.lens);
                coordinate = kept;
            }
        bounded = ok(moved);
        if (bounded)
            add(moved, item.pointError(i));
    }
    // Here the item's points stay and the plane moves. A target item skips this, since its own
    // points defined the plane in the loop above and would be counted twice.
    for (std::size_t mark = 0; mark < 4 && bounded && !isTarget; ++mark) {
        Numbers moved[2][2];
        for (int axis = 0; axis < 2; ++axis)
            for (int sign = 0; sign < 2; ++sign)
                moved[axis][sign] = evaluate(item.kind, item.points, shifted_[2 * (2 * mark + std::size_t(axis)) + std::size_t(sign)],
                                             plane_.target, plane_.lens);
        bounded = ok(moved);
        if (bounded)
            add(moved, plane_.targetErrors[mark]);
    }

    // Every length is proportional to the distance, an area to its square.
    const double distanceShare = plane_.inputErrors.distanceM / plane_.target.distance;
    // The result is converted back to metres because the variances are kept in metres.
    if (bounded && distanceShare != 0) {
        const double values[4] = {result.lengthCm / 100, result.widthCm / 100, result.heightCm / 100,
                                  result.areaCm2 / 10000};
        for (int q = 0; q < 4; ++q) {
            // An error of 0.05 m at 5 m is a share of 0.01: a 2 m length gets 0.02 m, and a 3
            // square metre area gets 0.06.
            const double d = (q == 3 ? 2.0 : 1.0) * values[q] * distanceShare;
            variance[q] += d * d;
        }
    }
    if (bounded && plane_.inputErrors.kRelative > 0) {
        Numbers moved[2];
        for (std::size_t s = 0; s < 2 && bounded; ++s) {
            const LensCorrection* lens = plane_.lens ? &kLens_[s] : nullptr;
            const Geometry plane = isTarget ? geometryOf(withMarks(kTarget_[s], item.points), lens) : kShifted_[s];
            moved[s] = evaluate(item.kind, item.points, plane, kTarget_[s], lens);
            bounded = moved[s].status == ItemStatus::Ok;
        }
        if (bounded) {
            // Scales the difference between the two K steps to one standard deviation of K. With
            // kRelative 0.01 the factor is 50, so lengths of 2.0002 and 1.9998 m give 0.02 m.
            const double e = plane_.inputErrors.kRelative / (2 * KStep);
            const double d[4] = {(moved[0].length - moved[1].length) * e, (moved[0].width - moved[1].width) * e,
                                 (moved[0].height - moved[1].height) * e, (moved[0].area - moved[1].area) * e};
            for (int q = 0; q < 4; ++q)
                variance[q] += d[q] * d[q];
        }
    }

    const auto twoSigma = [&](int q, double scale) {
        // The max keeps a variance that rounding has pushed just below zero from becoming NaN
        // under the root.
        return bounded ? 2.0 * scale * std::sqrt(std::max(variance[q], 0.0)) : std::numeric_limits<double>::infinity();
    };
    result.lengthErrorCm = twoSigma(0, 100.0);
    if (hasSides(item.kind)) {
        result.widthErrorCm = twoSigma(1, 100.0);
        result.heightErrorCm = twoSigma(2, 100.0);
    }
    if (isClosed(item.kind))
        result.areaErrorCm2 = twoSigma(3, 10000.0);
    return result;
}

ItemResult measureItemGeometry(const MeasurementItem& item, const ItemPlane& plane)
{
    // Passing false spares the 18 shifted solves, which only the errors need.
    return SolvedPlane(plane, false).measureGeometry(item);
}

ItemResult measureItem(const MeasurementItem& item, const ItemPlane& plane) { return SolvedPlane(plane).measure(item); }

namespace {

// The plane the items of input are measured on: the target's marks' covariances, else each
// mark's precision along both axes.
ItemPlane itemPlaneFor(const PlaneSolveInput& input)
{
    ItemPlane plane{input.target, {}, input.lens, input.inputErrors};
    for (std::size_t i = 0; i < 4; ++i) {
        // markPrecision is a standard deviation, so it is squared into a variance: 0.5 pixel
        // becomes 0.25.
        const double p = input.target.markPrecision[i];
        plane.targetErrors[i] = input.targetErrors ? (*input.targetErrors)[i] : PointCovariance{p * p, 0, p * p};
    }
    return plane;
}

}  // namespace

std::vector<ItemResult> measureItems(const PlaneSolveInput& input)
{
    std::vector<ItemResult> results;
    if (input.items.empty())
        return results;
    if (input.reference)
        return solvePlaneWithReference(input).items;
    // One solved plane serves all items, so the shifted solves are paid for once rather than per
    // item.
    const SolvedPlane solved(itemPlaneFor(input));
    results.reserve(input.items.size());
    for (const MeasurementItem& item : input.items)
        results.push_back(solved.measure(item));
    return results;
}

PlaneSolve solvePlane(const PlaneSolveInput& input)
{
    if (input.reference)
        return solvePlaneWithReference(input);
    PlaneSolve solve;
    const ItemPlane plane = itemPlaneFor(input);
    solve.target = solvePerspectiveWithInputErrors(input.target, plane.targetErrors, input.lens, input.inputErrors);
    if (!solve.target.ok()) {
        // Even without a plane there is one result per input item, so the indices still match.
        solve.items.resize(input.items.size());
        solve.targetItem.status = ItemStatus::NoPlane;
        return solve;
    }
    solve.items = measureItems(input);
    if (input.measureTarget) {
        // The target measured as an item of its own, with its marks as the points and their
        // covariances as the point errors.
        const MeasurementItem target{ItemKind::Target, {}, {input.target.marks.begin(), input.target.marks.end()},
                                     {plane.targetErrors.begin(), plane.targetErrors.end()}};
        solve.targetItem = SolvedPlane(plane).measure(target);
    }
    return solve;
}

PlaneNumbers planeNumbers(ItemKind kind, const std::vector<MarkPoint>& points, const SolvedPlane::Geometry& plane,
                          const PerspectiveInput& camera, const LensCorrection* lens)
{
    PlaneNumbers numbers;
    if (!plane.ok)
        return numbers;
    std::vector<CameraPoint> onPlane;
    onPlane.reserve(points.size());
    for (const MarkPoint& point : points) {
        const std::optional<CameraPoint> ray = rayThroughPixel(camera, lens, point);
        if (!ray) {
            numbers.status = ItemStatus::OffPlane;
            return numbers;
        }
        // The point t * ray lies on the plane when t * dot(normal, ray) equals the offset. For a
        // plane square to the axis at 5 m, the ray (0.1, 0, 1) gives t = 5 and the point (0.5, 0,
        // 5).
        const double t = plane.offset / dot(plane.normal, *ray);
        // Beyond the plane's horizon the ray meets it behind the camera.
        if (!(t > 0) || !std::isfinite(t)) {
            // A ray parallel to the plane gives an infinite t and is rejected as well. One such
            // point fails the whole item.
            numbers.status = ItemStatus::OffPlane;
            return numbers;
        }
        onPlane.push_back(t * *ray);
    }
    return planeNumbersOf(kind, onPlane, plane.normal);
}

PlaneNumbers planeNumbersOf(ItemKind kind, const std::vector<CameraPoint>& onPlane, CameraPoint normal)
{
    PlaneNumbers numbers;
    const std::size_t n = onPlane.size();
    // Needs at least one point, as n - 1 is unsigned. An open line has one side fewer than points;
    // a closed outline has as many.
    const std::size_t sides = isClosed(kind) ? n : n - 1;
    for (std::size_t i = 0; i < sides; ++i)
        numbers.length += norm(onPlane[(i + 1) % n] - onPlane[i]);
    if (isClosed(kind)) {
        // The cross products of successive corners sum to twice the area along the normal,
        // wherever the origin lies. Taking the absolute value makes the winding irrelevant, but
        // parts of a self-crossing outline that wind opposite ways cancel.
        CameraPoint twiceArea{};
        for (std::size_t i = 0; i < n; ++i) {
            const CameraPoint c = cross(onPlane[i], onPlane[(i + 1) % n]);
            twiceArea = {twiceArea.x + c.x, twiceArea.y + c.y, twiceArea.z + c.z};
        }
        numbers.area = 0.5 * std::fabs(dot(normal, twiceArea));
    }
    if (hasSides(kind)) {
        // Opposite sides are averaged, because a drawn rectangle's four points need not form an
        // exact one on the plane.
        numbers.width = 0.5 * (norm(onPlane[1] - onPlane[0]) + norm(onPlane[2] - onPlane[3]));
        numbers.height = 0.5 * (norm(onPlane[3] - onPlane[0]) + norm(onPlane[2] - onPlane[1]));
    }
    numbers.status = ItemStatus::Ok;
    return numbers;
}
