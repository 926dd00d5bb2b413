/*
 * Scales a photo's plane from a rectangle of known size and measures the target and further items
 * on it. A reference that is not usable, or whose corners give no plane, sends the whole solve
 * back to the plain one. Otherwise the reference is first measured both ways, by its own corners
 * and by K × distance, and only where the two agree does the camera contribute to later results.
 * Each estimate is a function of one Sources value, differentiated numerically over a shared list
 * of coordinates. Those gradients give the errors, and the weights that mix the two estimates.
 */
#include "core/reference.h"

#include "core/inputerror.h"

#include <algorithm>
#include <cmath>
#include <limits>

bool PlaneReference::usable() const
{
    // The comparisons fail for NaN and isfinite turns away infinity, so later divisions and steps
    // start from real lengths. A tolerance of 0 passes: the sides then count as exact and add
    // nothing to the errors.
    return widthCm > 0 && heightCm > 0 && std::isfinite(widthCm) && std::isfinite(heightCm) && toleranceCm >= 0
           && std::isfinite(toleranceCm);
}

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference. Each preset puts the longer side first, as the width; a sheet whose top side is the
// short one needs the two exchanged, or the check against the camera can come out as Swapped.
const std::array<ReferencePreset, 4>& referencePresets()
{
    static const std::array<ReferencePreset, 4> presets{{
        {ReferencePresetId::A4, 29.7, 21.0, PaperReferenceToleranceCm},
        {ReferencePresetId::A3, 42.0, 29.7, PaperReferenceToleranceCm},
        {ReferencePresetId::USLetter, 27.94, 21.59, PaperReferenceToleranceCm},
        {ReferencePresetId::BankCard, 8.560, 5.398, DefaultReferenceToleranceCm},
    }};
    return presets;
}

namespace {

// The projective map of the unit square onto the reference's corners in the (undistorted)
// photo, (u, v) -> (a u + b v + c, d u + e v + f) / (g u + h v + 1), and its adjugate, which
// takes a pixel back to the square.
struct SquareMap {
    // Row by row, acting on (x, y, 1). It is the inverse times det, and that factor cancels once
    // the first two results are divided by the third, so no division by det is made.
    std::array<double, 9> adjugate{};
    double det = 0.0;
};

// Corner 0 goes to (0, 0), 1 to (1, 0), 2 to (1, 1) and 3 to (0, 1), so the order of q decides
// which side is the width. Nothing is returned where the corners allow no such map with a positive
// depth at each corner.
std::optional<SquareMap> squareMapOf(const std::array<MarkPoint, 4>& q)
{
    const double sx = q[0].x - q[1].x + q[2].x - q[3].x;
    const double sy = q[0].y - q[1].y + q[2].y - q[3].y;
    const double dx1 = q[1].x - q[2].x;
    const double dx2 = q[3].x - q[2].x;
    const double dy1 = q[1].y - q[2].y;
    const double dy2 = q[3].y - q[2].y;
    // The cross product of the two sides that meet at corner 2: zero when corners 1, 2 and 3 lie
    // in line. The test below is written as a negated comparison so that NaN fails it too.
    const double den = dx1 * dy2 - dx2 * dy1;
    if (!(std::fabs(den) > 0) || !std::isfinite(den))
        return std::nullopt;
    // g and h carry the perspective. For a parallelogram sx and sy are 0, so both vanish and the
    // map is affine: (0, 0), (10, 0), (10, 10), (0, 10) gives sx = 0 - 10 + 10 - 0 = 0.
    const double g = (sx * dy2 - dx2 * sy) / den;
    const double h = (dx1 * sy - sx * dy1) / den;
    // Each corner's depth is proportional to its w; one behind the others (a crossed or
    // concave outline) is no rectangle seen by a camera.
    if (!(1 + g > 0 && 1 + h > 0 && 1 + g + h > 0))
        return std::nullopt;
    const double a = q[1].x - q[0].x + g * q[1].x;
    const double b = q[3].x - q[0].x + h * q[3].x;
    const double c = q[0].x;
    const double d = q[1].y - q[0].y + g * q[1].y;
    const double e = q[3].y - q[0].y + h * q[3].y;
    const double f = q[0].y;
    SquareMap map;
    map.adjugate = {e - f * h, c * h - b, b * f - c * e,  //
                    f * g - d, a - c * g, c * d - a * f,  //
                    d * h - e * g, b * g - a * h, a * e - b * d};
    // Expanded along the first row. Its sign depends on the winding of the corners, so it is kept
    // for the horizon test in onReferencePlane.
    map.det = a * (e - f * h) - b * (d - f * g) + c * (d * h - e * g);
    if (!(std::fabs(map.det) > 0) || !std::isfinite(map.det))
        return std::nullopt;
    return map;
}

// Moves p in place to where an ideal pinhole would see it. Without a lens, or with one that has no
// undistort function, p stays as it is and counts as a success; false means that the lens could
// not map it.
bool undistorted(const LensCorrection* lens, MarkPoint& p)
{
    return !(lens && lens->undistort) || lens->undistort(p);
}

// Which points of Sources are being measured. The target and the reference have roles of their own
// so that their points are read from the same storage that defines the plane, and a moved corner
// changes plane and item together.
enum class Role { Target, Reference, Other };

// Every number one item's results depend on, as one point of the space the errors are
// propagated over.
struct Sources {
    std::array<MarkPoint, 4> target{};
    std::vector<MarkPoint> reference;  // the reference item's corners, when it is an item
    std::vector<MarkPoint> item;       // the measured item's points, when it is neither
    double widthCm = 0.0;
    double heightCm = 0.0;
    double distance = 0.0;
    // Multiplies K, with 1 for K as given; the error of K is relative, so it is propagated through
    // this factor.
    double kFactor = 1.0;
};

// The values index Spread::byGroup, so a new group needs a larger array there.
enum class Group { Marks, Reference, Distance, K };

// One coordinate of Sources with its error: a point's x or y (its covariance with its
// partner, the same point's other axis), or a scalar.
struct Coordinate {
    enum class Kind { Target, ReferencePoint, ItemPoint, Width, Height, Distance, KFactor } kind;
    std::size_t index = 0;
    int axis = 0;
    // How far linearise moves the coordinate to each side, in the coordinate's own unit; variance
    // is in that unit squared.
    double step = 0.0;
    double variance = 0.0;
    double covariance = 0.0;  // with the next coordinate (axis 0 only)
    Group group = Group::Marks;
};

// Gives linearise one way to reach any coordinate for writing. The result refers into s, so it is
// valid only while s lives and its vectors keep their size.
double& at(Sources& s, const Coordinate& c)
{
    const auto axis = [&](MarkPoint& p) -> double& { return c.axis == 0 ? p.x : p.y; };
    switch (c.kind) {
    case Coordinate::Kind::Target:
        return axis(s.target[c.index]);
    case Coordinate::Kind::ReferencePoint:
        return axis(s.reference[c.index]);
    case Coordinate::Kind::ItemPoint:
        return axis(s.item[c.index]);
    case Coordinate::Kind::Width:
        return s.widthCm;
    case Coordinate::Kind::Height:
        return s.heightCm;
    case Coordinate::Kind::Distance:
        return s.distance;
    case Coordinate::Kind::KFactor:
        break;
    }
    return s.kFactor;
}

// Image pixels. The gradient is a difference over twice this step, so it has to be small against
// the outline yet large enough to stand clear of rounding.
constexpr double PixelStep = 0.01;
// Relative to the value moved: a distance of 5 m is stepped by 0.0005 m, and the factor on K goes
// to 1.0001 and 0.9999.
constexpr double RelativeStep = 1e-4;

class ReferenceSolver {
public:
    // Keeps references to both arguments, so they must outlive the solver. A reference that is an
    // item must already be known to be a rectangle of four points, since the methods index its
    // corners unchecked.
    ReferenceSolver(const PlaneSolveInput& input, const PlaneReference& reference)
        : input_(input)
        , reference_(reference)
    {
        for (std::size_t i = 0; i < 4; ++i) {
            const double p = input.target.markPrecision[i];
            // Without given covariances a mark's precision is one standard deviation along each
            // axis, and the axes are uncorrelated: 2 pixels become a variance of 4 in x and in y.
            targetErrors_[i] = input.targetErrors ? (*input.targetErrors)[i] : PointCovariance{p * p, 0, p * p};
        }
        // A lens with a positive focal length takes precedence over kValue, and an infinite one
        // makes the camera unknown even where kValue is set.
        const bool focal = input.lens && input.lens->focalLength > 0 ? std::isfinite(input.lens->focalLength)
                                                                      : input.target.kValue > 0;
        cameraKnown_ = focal && input.target.distance > 0;
    }

    bool referenceIsTarget() const { return reference_.item < 0; }
    bool cameraKnown() const { return cameraKnown_; }

    // The centre point for linearise. It must fill the same vectors that coordinatesFor lists for
    // this role, because at() indexes them without a check.
    Sources sourcesFor(Role role, const MeasurementItem* item) const
    {
        Sources s;
        s.target = input_.target.marks;
        if (!referenceIsTarget())
            s.reference = input_.items[std::size_t(reference_.item)].points;
        if (role == Role::Other && item)
            s.item = item->points;
        s.widthCm = reference_.widthCm;
        s.heightCm = reference_.heightCm;
        s.distance = input_.target.distance;
        return s;
    }

    // The coordinates the numbers of an item in this role move with, and their errors.
    std::vector<Coordinate> coordinatesFor(Role role, const MeasurementItem* item) const
    {
        std::vector<Coordinate> list;
        // Pushes x and then y of one point. spreadOf looks for the partner of an x in the next
        // entry, so nothing may come between the two; the covariance is stored with x alone, so
        // that it counts once.
        const auto point = [&](Coordinate::Kind kind, std::size_t i, const PointCovariance& c) {
            list.push_back({kind, i, 0, PixelStep, c.xx, c.xy, Group::Marks});
            list.push_back({kind, i, 1, PixelStep, c.yy, 0.0, Group::Marks});
        };
        // The target's marks are listed even where the reference is another item. The reference's
        // estimate does not move with them then, but the camera's does, and both estimates need
        // gradients over one list to be combined.
        for (std::size_t i = 0; i < 4; ++i)
            point(Coordinate::Kind::Target, i, targetErrors_[i]);
        if (!referenceIsTarget()) {
            const MeasurementItem& ref = input_.items[std::size_t(reference_.item)];
            for (std::size_t i = 0; i < ref.points.size(); ++i)
                point(Coordinate::Kind::ReferencePoint, i, ref.pointError(i));
        }
        if (role == Role::Other && item)
            for (std::size_t i = 0; i < item->points.size(); ++i)
                point(Coordinate::Kind::ItemPoint, i, item->pointError(i));
        const double t2 = reference_.toleranceCm * reference_.toleranceCm;
        // Both sides take the step of the longer one: for 29.7 × 21.0 it is 0.00297 cm. A side no
        // longer than that step would reach zero or less when moved down, which onReferencePlane
        // refuses, and the errors become unbounded.
        const double sideStep = 1e-4 * std::max(reference_.widthCm, reference_.heightCm);
        list.push_back({Coordinate::Kind::Width, 0, 0, sideStep, t2, 0.0, Group::Reference});
        list.push_back({Coordinate::Kind::Height, 0, 0, sideStep, t2, 0.0, Group::Reference});
        // Without a known camera no estimate reads the distance or K, so their coordinates are
        // left out.
        if (cameraKnown_) {
            const double d = input_.inputErrors.distanceM;
            list.push_back({Coordinate::Kind::Distance, 0, 0, RelativeStep * input_.target.distance, d * d, 0.0,
                            Group::Distance});
            const double k = input_.inputErrors.kRelative;
            list.push_back({Coordinate::Kind::KFactor, 0, 0, RelativeStep, k * k, 0.0, Group::K});
        }
        return list;
    }

    // Returns a reference either into s or to scratch, which is filled from the target's fixed
    // array. The caller must keep both alive, and scratch unchanged, while it uses the points.
    static const std::vector<MarkPoint>& pointsOf(const Sources& s, Role role, std::vector<MarkPoint>& scratch,
                                                  bool referenceIsTarget)
    {
        switch (role) {
        case Role::Target:
            scratch.assign(s.target.begin(), s.target.end());
            return scratch;
        case Role::Reference:
            if (referenceIsTarget) {
                scratch.assign(s.target.begin(), s.target.end());
                return scratch;
            }
            return s.reference;
        case Role::Other:
            break;
        }
        return s.item;
    }

    // The points of role on the reference's plane, metres in its own frame (x along its top
    // side, y down its left side); NoPlane where the corners give no plane, OffPlane where a
    // point lies beyond its horizon.
    ItemStatus onReferencePlane(const Sources& s, Role role, std::vector<CameraPoint>& onPlane) const
    {
        std::array<MarkPoint, 4> corners;
        for (std::size_t i = 0; i < 4; ++i) {
            // The corners come from the moved Sources and not from the input, so that a nudged
            // corner bends the plane during differentiation.
            corners[i] = referenceIsTarget() ? s.target[i] : s.reference[i];
            if (!undistorted(input_.lens, corners[i]))
                return ItemStatus::NoPlane;
        }
        if (!(s.widthCm > 0 && s.heightCm > 0))
            return ItemStatus::NoPlane;
        const std::optional<SquareMap> map = squareMapOf(corners);
        if (!map)
            return ItemStatus::NoPlane;
        std::vector<MarkPoint> scratch;
        const std::vector<MarkPoint>& points = pointsOf(s, role, scratch, referenceIsTarget());
        onPlane.clear();
        onPlane.reserve(points.size());
        // A pixel's third coordinate comes out as det divided by its depth factor. That factor is
        // positive at the corners, so points on the camera's side of the horizon share the sign of
        // det, whichever way the corners wind.
        const double sign = map->det > 0 ? 1.0 : -1.0;
        const auto& m = map->adjugate;
        for (MarkPoint p : points) {
            if (!undistorted(input_.lens, p))
                return ItemStatus::OffPlane;
            const double u = m[0] * p.x + m[1] * p.y + m[2];
            const double v = m[3] * p.x + m[4] * p.y + m[5];
            const double w = m[6] * p.x + m[7] * p.y + m[8];
            // Beyond the plane's horizon the point lies behind the camera.
            if (!(w * sign > 0) || !std::isfinite(u / w) || !std::isfinite(v / w))
                return ItemStatus::OffPlane;
            // u and v are fractions of the reference's sides, and the sides are in centimetres: u
            // = 0.5 on a width of 29.7 gives 0.1485 m. Points outside the reference get fractions
            // below 0 or above 1 and are just as valid.
            onPlane.push_back({u / w * s.widthCm / 100, v / w * s.heightCm / 100, 0.0});
        }
        return ItemStatus::Ok;
    }

    // The numbers from the reference's corners alone.
    PlaneNumbers byReference(const Sources& s, Role role, ItemKind kind) const
    {
        std::vector<CameraPoint> onPlane;
        const ItemStatus status = onReferencePlane(s, role, onPlane);
        if (status != ItemStatus::Ok) {
            PlaneNumbers numbers;
            numbers.status = status;
            return numbers;
        }
        // The points have z = 0 in the reference's frame, so the plane's unit normal is the z
        // axis.
        return planeNumbersOf(kind, onPlane, {0, 0, 1});
    }

    // The numbers from K and the distance, on the plane the target's marks solve.
    PlaneNumbers byCamera(const Sources& s, Role role, ItemKind kind) const
    {
        // Marks, distance and K are all replaced by those of s before the plane is solved, so a
        // step in any of them reaches both the plane and the projection of the points onto it.
        PerspectiveInput target = input_.target;
        target.marks = s.target;
        target.distance = s.distance;
        // withKScaled fills this copy, which has to live until planeNumbers returns. It is passed
        // on only where the input has a lens; else the null pointer keeps the ideal pinhole.
        LensCorrection lens;
        target = withKScaled(target, input_.lens, s.kFactor, lens);
        const LensCorrection* lensPtr = input_.lens ? &lens : nullptr;
        std::vector<MarkPoint> scratch;
        const std::vector<MarkPoint>& points = pointsOf(s, role, scratch, referenceIsTarget());
        return planeNumbers(kind, points, SolvedPlane::geometryOf(target, lensPtr), target, lensPtr);
    }

    const PlaneSolveInput& input() const { return input_; }
    const PlaneReference& reference() const { return reference_; }

private:
    const PlaneSolveInput& input_;
    const PlaneReference& reference_;
    std::array<PointCovariance, 4> targetErrors_{};
    bool cameraKnown_ = false;
};

// The four numbers of PlaneNumbers as an array: length, width, height, area.
std::array<double, 4> valuesOf(const PlaneNumbers& n) { return {n.length, n.width, n.height, n.area}; }

// One estimate of an item's numbers and their gradient over the coordinates.
struct Linearised {
    PlaneNumbers value;
    // One entry per coordinate, in the order of the list, with the four quantities of valuesOf
    // inside. It is empty without errors and only partly filled where bounded is false, so bounded
    // must be tested before it is read.
    std::vector<std::array<double, 4>> gradient;
    bool bounded = true;  // every moved coordinate still measured the item
};

// Central differences: each coordinate costs two full estimates besides the one at the centre. A
// target used as the reference without a camera has 8 mark coordinates and 2 sides, so 21
// estimates in all.
template <class Estimate>
Linearised linearise(const Sources& centre, const std::vector<Coordinate>& coordinates, Estimate estimate,
                     bool withErrors)
{
    Linearised lin;
    lin.value = estimate(centre);
    if (lin.value.status != ItemStatus::Ok || !withErrors)
        return lin;
    lin.gradient.resize(coordinates.size());
    for (std::size_t i = 0; i < coordinates.size(); ++i) {
        const Coordinate& c = coordinates[i];
        Sources plus = centre;
        Sources minus = centre;
        at(plus, c) += c.step;
        at(minus, c) -= c.step;
        const PlaneNumbers p = estimate(plus);
        const PlaneNumbers m = estimate(minus);
        // If a small step already loses the plane or the item, no finite slope describes the
        // error. The value at the centre stays usable; only the errors become unknown.
        if (p.status != ItemStatus::Ok || m.status != ItemStatus::Ok) {
            lin.bounded = false;
            return lin;
        }
        const auto pv = valuesOf(p);
        const auto mv = valuesOf(m);
        for (int q = 0; q < 4; ++q)
            lin.gradient[i][std::size_t(q)] = (pv[std::size_t(q)] - mv[std::size_t(q)]) / (2 * c.step);
    }
    return lin;
}

// The variance of a linear form with these coefficients over the coordinates, and each
// group's share of it.
struct Spread {
    double total = 0.0;
    // Indexed by Group. The shares are variances, so they sum to total, while the ± values made
    // from them do not: parts of 3 and 4 give 5 together.
    std::array<double, 4> byGroup{};
};

// coefficient(i) is the gradient of one quantity over coordinate i, or a mix of two estimates'
// gradients. Mixing before squaring is what keeps errors shared by both estimates correctly
// correlated.
template <class Coefficient>
Spread spreadOf(const std::vector<Coordinate>& coordinates, Coefficient coefficient)
{
    Spread s;
    for (std::size_t i = 0; i < coordinates.size(); ++i) {
        const Coordinate& c = coordinates[i];
        const double g = coefficient(i);
        double v = g * g * c.variance;
        // The cross term of a point's correlated x and y. It is added at x only, and y adds just
        // its own square when its turn comes.
        if (c.axis == 0 && c.covariance != 0 && i + 1 < coordinates.size()) {
            const double gy = coefficient(i + 1);
            v += 2 * g * gy * c.covariance;
        }
        s.byGroup[std::size_t(c.group)] += v;
        s.total += v;
    }
    return s;
}

// One item's numbers, combined: value, the total variance and its groups', per quantity.
struct Combined {
    ItemStatus status = ItemStatus::NoPlane;
    std::array<double, 4> value{};
    std::array<Spread, 4> spread{};
    bool bounded = true;
};

// camera may be null. The status is the reference's: where it cannot measure the item there is no
// fall back on the camera, but where only the camera fails, the reference's numbers stand alone.
Combined combine(const Linearised& ref, const Linearised* camera, const std::vector<Coordinate>& coordinates,
                 bool withErrors)
{
    Combined out;
    out.status = ref.value.status;
    if (!ref.value.ok())
        return out;
    const auto r = valuesOf(ref.value);
    const bool both = camera && camera->value.status == ItemStatus::Ok;
    // Without a camera estimate c repeats r, so the mix below leaves the reference's value
    // unchanged.
    const auto c = both ? valuesOf(camera->value) : r;
    out.bounded = ref.bounded && (!both || camera->bounded);
    // Each quantity gets its own weight, so a combined area need not equal the combined width
    // times the combined height.
    for (std::size_t q = 0; q < 4; ++q) {
        double w = 1.0;  // the reference's share
        if (both && withErrors && out.bounded) {
            // The least-variance mix of two estimates that share sources (the marks).
            const Spread v1 = spreadOf(coordinates, [&](std::size_t i) { return ref.gradient[i][q]; });
            const Spread v2 = spreadOf(coordinates, [&](std::size_t i) { return camera->gradient[i][q]; });
            const Spread vd = spreadOf(coordinates,
                                       [&](std::size_t i) { return ref.gradient[i][q] - camera->gradient[i][q]; });
            // From var(a - b) = var(a) + var(b) - 2 cov(a, b). Taking it from the gradients'
            // difference counts the marks that both estimates depend on.
            const double cov = 0.5 * (v1.total + v2.total - vd.total);
            const double den = v1.total + v2.total - 2 * cov;
            // With variances 4 for the reference and 1 for the camera and no covariance, w = 1 /
            // 5, so the better estimate gets 0.8. The clamp stops strongly correlated estimates
            // from giving a value outside the two, and where their difference has no variance the
            // weights are equal.
            w = den > 0 ? std::clamp((v2.total - cov) / den, 0.0, 1.0) : 0.5;
        } else if (both) {
            // Variances are not to be had here, so the two count equally.
            w = 0.5;
        }
        out.value[q] = w * r[q] + (1 - w) * c[q];
        if (withErrors && out.bounded)
            out.spread[q] = spreadOf(coordinates, [&](std::size_t i) {
                return w * ref.gradient[i][q] + (both ? (1 - w) * camera->gradient[i][q] : 0.0);
            });
    }
    return out;
}

// The variance is in metres to the power of the quantity, squared, and scale turns metres into
// centimetres, or square metres into square centimetres. A variance of 0.000004 m² with scale 100
// gives 0.4 cm. The max keeps a slightly negative rounding result away from the square root.
double twoSigmaCm(double variance, double scale) { return 2.0 * scale * std::sqrt(std::max(variance, 0.0)); }

// closed lets the area through and sides the width and height; what the kind lacks stays 0. An
// unbounded result keeps its values but gets infinite errors.
ItemResult toItemResult(const Combined& c, bool closed, bool sides)
{
    ItemResult result;
    result.status = c.status;
    if (!result.ok())
        return result;
    result.lengthCm = 100 * c.value[0];
    result.widthCm = sides ? 100 * c.value[1] : 0.0;
    result.heightCm = sides ? 100 * c.value[2] : 0.0;
    result.areaCm2 = closed ? 10000 * c.value[3] : 0.0;
    const double inf = std::numeric_limits<double>::infinity();
    result.lengthErrorCm = c.bounded ? twoSigmaCm(c.spread[0].total, 100) : inf;
    if (sides) {
        result.widthErrorCm = c.bounded ? twoSigmaCm(c.spread[1].total, 100) : inf;
        result.heightErrorCm = c.bounded ? twoSigmaCm(c.spread[2].total, 100) : inf;
    }
    if (closed)
        result.areaErrorCm2 = c.bounded ? twoSigmaCm(c.spread[3].total, 10000) : inf;
    return result;
}

bool marksInside(const PerspectiveInput& input)
{
    // In pixels, so a mark at x = 4000.4 still counts as inside a photo 4000 wide.
    constexpr double Slack = 0.5;
    return std::all_of(input.marks.begin(), input.marks.end(), [&](const MarkPoint& m) {
        return m.x >= -Slack && m.x <= input.imageWidth + Slack && m.y >= -Slack && m.y <= input.imageHeight + Slack;
    });
}

bool counterClockwise(const std::array<MarkPoint, 4>& marks)
{
    // Twice the signed area. With y pointing down, marks running clockwise as seen give a positive
    // sum: (0, 0), (10, 0), (10, 10), (0, 10) gives 200.
    double area = 0.0;
    for (std::size_t i = 0; i < 4; ++i)
        area += marks[i].x * marks[(i + 1) % 4].y - marks[(i + 1) % 4].x * marks[i].y;
    return area < 0;
}

}  // namespace

// input.reference must be set, as it is read without a check. The order matters: the reference is
// judged first, and that verdict decides for the target and all items whether K × distance takes
// part.
PlaneSolve solvePlaneWithReference(const PlaneSolveInput& input)
{
    const PlaneReference& reference = *input.reference;
    // The size is compared before the item is read, so an index past the end ends in the plain
    // solve. Any negative index means the target.
    const bool itemUsable = reference.item < 0
                            || (std::size_t(reference.item) < input.items.size()
                                && input.items[std::size_t(reference.item)].kind == ItemKind::Rectangle
                                && input.items[std::size_t(reference.item)].points.size() == 4);
    const auto withoutReference = [&]() {
        // The copy drops the reference so that solvePlane takes K and the distance alone; the
        // agreement then tells the caller that the reference was not used.
        PlaneSolveInput plain = input;
        plain.reference.reset();
        PlaneSolve solve = solvePlane(plain);
        solve.reference.agreement = ReferenceAgreement::Unusable;
        return solve;
    };
    if (!reference.usable() || !itemUsable)
        return withoutReference();

    const ReferenceSolver solver(input, reference);
    // The errors are wanted on every solve: a drag's frame shows the target's ± too.
    const bool withErrors = true;

    // The reference itself first: it tells whether the corners give a plane, and how it and
    // K × distance agree.
    const Role refRole = solver.referenceIsTarget() ? Role::Target : Role::Reference;
    const MeasurementItem* refItem =
        solver.referenceIsTarget() ? nullptr : &input.items[std::size_t(reference.item)];
    const std::vector<Coordinate> refCoordinates = solver.coordinatesFor(refRole, refItem);
    const Sources refSources = solver.sourcesFor(refRole, refItem);
    const ItemKind refKind = solver.referenceIsTarget() ? ItemKind::Target : ItemKind::Rectangle;
    // Measured by its own corners the reference gives back its given sides, so their error is the
    // tolerance alone: 0.2 cm of standard deviation becomes ±0.4 cm.
    const Linearised refByReference = linearise(
        refSources, refCoordinates, [&](const Sources& s) { return solver.byReference(s, refRole, refKind); }, withErrors);
    if (!refByReference.value.ok())
        return withoutReference();

    PlaneSolve solve;
    ReferenceCheck& check = solve.reference;
    // Stays false unless the reference and the camera agree; a camera at odds with the reference
    // must not be averaged into any result.
    bool useCamera = false;
    if (!solver.cameraKnown()) {
        check.agreement = ReferenceAgreement::Alone;
    } else {
        const Linearised refByCamera = linearise(
            refSources, refCoordinates, [&](const Sources& s) { return solver.byCamera(s, refRole, refKind); },
            withErrors);
        // Without finite errors on both sides there is no interval to compare, so this counts as
        // disagreement and the measured sides in the check remain 0.
        if (!refByCamera.value.ok() || !refByCamera.bounded || !refByReference.bounded) {
            check.agreement = ReferenceAgreement::Disagrees;
        } else {
            check.measuredWidthCm = 100 * refByCamera.value.width;
            check.measuredHeightCm = 100 * refByCamera.value.height;
            // Whether a side of the one lies within the ± of a side of the other: their
            // intervals of two standard deviations overlap.
            const auto fits = [&](int cameraSide, int referenceSide, double& gapCm) {
                const auto cv = valuesOf(refByCamera.value);
                const auto rv = valuesOf(refByReference.value);
                const Spread c = spreadOf(refCoordinates, [&](std::size_t i) {
                    return refByCamera.gradient[i][std::size_t(cameraSide)];
                });
                const Spread r = spreadOf(refCoordinates, [&](std::size_t i) {
                    return refByReference.gradient[i][std::size_t(referenceSide)];
                });
                gapCm = twoSigmaCm(c.total, 100) + twoSigmaCm(r.total, 100);
                return 100 * std::fabs(cv[std::size_t(cameraSide)] - rv[std::size_t(referenceSide)]) <= gapCm;
            };
            // The swapped comparison runs only after the direct one has failed, so a nearly square
            // reference that fits both ways is reported as agreeing. With 29.7 × 21.0 given, a
            // camera reading of 21.1 × 29.6 and gaps of 1 cm, both direct tests fail and both
            // swapped ones pass. Its gaps are not passed on: the check keeps the direct ones.
            double wErr = 0, hErr = 0, swapW = 0, swapH = 0;
            const bool widthFits = fits(1, 1, wErr);
            const bool heightFits = fits(2, 2, hErr);
            check.widthDifferenceErrorCm = wErr;
            check.heightDifferenceErrorCm = hErr;
            if (widthFits && heightFits) {
                check.agreement = ReferenceAgreement::Agrees;
                useCamera = true;
            } else if (fits(1, 2, swapW) && fits(2, 1, swapH)) {
                check.agreement = ReferenceAgreement::Swapped;
            } else {
                check.agreement = ReferenceAgreement::Disagrees;
            }
        }
    }

    // One coordinate list and one centre serve both estimates, because combine pairs their
    // gradients by index.
    const auto measure = [&](Role role, const MeasurementItem* item, ItemKind kind) {
        const std::vector<Coordinate> coordinates = solver.coordinatesFor(role, item);
        const Sources centre = solver.sourcesFor(role, item);
        const Linearised byRef = linearise(
            centre, coordinates, [&](const Sources& s) { return solver.byReference(s, role, kind); }, withErrors);
        if (!useCamera)
            return combine(byRef, nullptr, coordinates, withErrors);
        const Linearised byCam = linearise(
            centre, coordinates, [&](const Sources& s) { return solver.byCamera(s, role, kind); }, withErrors);
        return combine(byRef, &byCam, coordinates, withErrors);
    };

    // The target: its true size, with its errors' parts.
    const Combined target = measure(Role::Target, nullptr, ItemKind::Target);
    PerspectiveResult& result = solve.target;
    // Whatever kept the target from being measured, such as a mark beyond the reference's horizon,
    // is reported with this one status.
    if (target.status != ItemStatus::Ok) {
        result.status = PerspectiveStatus::NotRectangle;
    } else {
        result.status = PerspectiveStatus::Ok;
        result.widthCm = 100 * target.value[1];
        result.heightCm = 100 * target.value[2];
        const auto parts = [&](const Spread& s) {
            ErrorParts p;
            p.marks = twoSigmaCm(s.byGroup[std::size_t(Group::Marks)], 100);
            p.reference = twoSigmaCm(s.byGroup[std::size_t(Group::Reference)], 100);
            p.distance = twoSigmaCm(s.byGroup[std::size_t(Group::Distance)], 100);
            p.k = twoSigmaCm(s.byGroup[std::size_t(Group::K)], 100);
            return p;
        };
        // Gradients exist for every coordinate only here, so the parts and totals are filled only
        // in this case.
        if (target.bounded) {
            result.widthParts = parts(target.spread[1]);
            result.heightParts = parts(target.spread[2]);
            result.widthErrorCm = twoSigmaCm(target.spread[1].total, 100);
            result.heightErrorCm = twoSigmaCm(target.spread[2].total, 100);
        } else {
            setErrorUnknown(result, errorUnknownCause(input.target.marks));
        }
        result.marksMirrored = counterClockwise(input.target.marks);
        result.marksOutsidePhoto = !marksInside(input.target);
        // The camera's solve tells the corners' squareness and the plane's angles where K
        // is known; the reference's own outline is square by its definition.
        const PerspectiveResult camera =
            solver.cameraKnown()
                ? (input.lens ? solvePerspectiveGeometry(input.target, *input.lens) : solvePerspectiveGeometry(input.target))
                : PerspectiveResult{};
        if (camera.ok()) {
            result.squarenessDeg = camera.squarenessDeg;
            result.impliedVAngleDeg = camera.impliedVAngleDeg;
            result.impliedHAngleDeg = camera.impliedHAngleDeg;
        } else {
            // Without K the reference's metric still tells the target's corner 0.
            std::vector<CameraPoint> p;
            if (solver.onReferencePlane(solver.sourcesFor(Role::Target, nullptr), Role::Target, p) == ItemStatus::Ok) {
                // The two sides that leave corner 0, towards corners 1 and 3. Their angle less 90
                // degrees is the squareness: (0.2, 0) and (0.01, 0.2) meet at 87.14 degrees,
                // giving -2.86. The absolute cross product makes the winding irrelevant. This path
                // also serves a known camera whose own solve failed.
                const double ux = p[1].x - p[0].x, uy = p[1].y - p[0].y;
                const double vx = p[3].x - p[0].x, vy = p[3].y - p[0].y;
                result.squarenessDeg =
                    std::atan2(std::fabs(ux * vy - uy * vx), ux * vx + uy * vy) * 57.29577951308232 - 90.0;
            }
            // The plane's angles need the focal length, not the distance: the corners' rays
            // fix the plane's normal whatever its scale, so any distance gives the same angles.
            const bool focal = input.lens && input.lens->focalLength > 0 ? std::isfinite(input.lens->focalLength)
                                                                         : input.target.kValue > 0;
            // Cleared first and set again only once a solve has given the angles.
            result.anglesKnown = false;
            if (focal) {
                PerspectiveInput scaled = input.target;
                scaled.distance = 1.0;
                const PerspectiveResult angles = input.lens ? solvePerspectiveGeometry(scaled, *input.lens)
                                                            : solvePerspectiveGeometry(scaled);
                if (angles.ok()) {
                    result.impliedVAngleDeg = angles.impliedVAngleDeg;
                    result.impliedHAngleDeg = angles.impliedHAngleDeg;
                    result.anglesKnown = true;
                }
            }
        }
    }
    // Uses the combined numbers from above, so the target as an item agrees with solve.target.
    if (input.measureTarget) {
        solve.targetItem = toItemResult(target, true, true);
        if (solve.targetItem.ok())
            solve.targetItem.crossesItself =
                outlineCrossesItself({input.target.marks.begin(), input.target.marks.end()});
    }

    if (input.itemsForReferenceOnly) {
        // Default results have the status NoPlane, and there is still one for each item.
        solve.items.resize(input.items.size());
        return solve;
    }
    solve.items.reserve(input.items.size());
    for (std::size_t i = 0; i < input.items.size(); ++i) {
        const MeasurementItem& item = input.items[i];
        const std::size_t need = minimumPoints(item.kind);
        // Kinds with a fixed count also refuse surplus points, under the same status. A
        // placeholder is pushed before going on, so that results keep the indices of their items.
        if (item.points.size() < need || (hasFixedPointCount(item.kind) && item.points.size() != need)) {
            ItemResult tooFew;
            tooFew.status = ItemStatus::TooFewPoints;
            solve.items.push_back(tooFew);
            continue;
        }
        // The reference must not be measured as Other: its corners would then appear twice in the
        // coordinates, and their errors would count as those of independent points instead of
        // moving with the plane.
        const bool isReference = int(i) == reference.item;
        const Combined c = measure(isReference ? Role::Reference : Role::Other, &item, item.kind);
        const bool closed = item.kind == ItemKind::Polygon || item.kind == ItemKind::Rectangle;
        ItemResult r = toItemResult(c, closed, item.kind == ItemKind::Rectangle);
        // Projective maps keep which sides cross: the photo tells.
        if (r.ok() && closed)
            r.crossesItself = outlineCrossesItself(item.points);
        solve.items.push_back(r);
    }
    return solve;
}
