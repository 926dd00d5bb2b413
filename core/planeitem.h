#pragma once

// Measurements on the target's plane: lengths and areas of any points the user places on the
// plane that the target's four marks solve in perspective.

#include "core/cameramodel.h"
#include "core/edgefit.h"
#include "core/inputerror.h"
#include "core/markerror.h"
#include "core/perspective.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

enum class ItemKind {
    Target,     // the four marks that give the plane: 0 top-left, clockwise
    Segment,    // two points: a length
    Polyline,   // two points or more: the length along them
    Polygon,    // three points or more: the area and the perimeter
    Rectangle,  // four corners, clockwise from the top-left: width, height and area
};

// Whether kind holds exactly this many points, or at least this many.
std::size_t minimumPoints(ItemKind kind);
bool hasFixedPointCount(ItemKind kind);

// One measurement, as a value: its points in image pixels of the upright photo, and how well
// each was placed (the covariance of its error, image pixels squared; a point without one
// counts as placed by hand).
struct MeasurementItem {
    ItemKind kind = ItemKind::Segment;
    std::string label;
    std::vector<MarkPoint> points;
    std::vector<PointCovariance> pointErrors;

    PointCovariance pointError(std::size_t i) const;
};

enum class ItemStatus {
    Ok,
    NoPlane,       // the target's marks give no plane: no K or distance, or no rectangle
    TooFewPoints,  // fewer points than the kind needs
    OffPlane,      // a point's ray meets the plane behind the camera, or not at all
};

// What an item measures; the numbers its kind has are set, the others stay 0. Errors are
// two standard deviations from the item's points' errors, the target's marks' errors (the
// plane's own uncertainty) and the distance's and K's errors, taken as independent; infinite
// where a point moved that little leaves the plane.
struct ItemResult {
    ItemStatus status = ItemStatus::NoPlane;
    double lengthCm = 0.0;  // segment and polyline: the length; polygon and rectangle: perimeter
    double lengthErrorCm = 0.0;
    double widthCm = 0.0;   // rectangle: the mean of its top and bottom sides
    double widthErrorCm = 0.0;
    double heightCm = 0.0;  // rectangle: the mean of its left and right sides
    double heightErrorCm = 0.0;
    double areaCm2 = 0.0;   // polygon and rectangle
    double areaErrorCm2 = 0.0;
    bool crossesItself = false;  // a polygon or rectangle whose sides cross: its area is no area

    bool ok() const { return status == ItemStatus::Ok; }
};

// The plane an item is measured on: the target as solvePerspective takes it, the lens (null
// for the ideal pinhole) and the target marks' errors.
struct ItemPlane {
    PerspectiveInput target;
    std::array<PointCovariance, 4> targetErrors{PointCovariance{1, 0, 1}, PointCovariance{1, 0, 1},
                                                 PointCovariance{1, 0, 1}, PointCovariance{1, 0, 1}};
    const LensCorrection* lens = nullptr;
    InputErrors inputErrors{};  // none by default
};

// A plane solved once, with the planes its target's marks give when each of them moves a
// little, for the errors: measuring an item on it costs only projections of its points.
class SolvedPlane {
public:
    // forErrors false: only measureGeometry is wanted, and the neighbours are not solved.
    explicit SolvedPlane(const ItemPlane& plane, bool forErrors = true);

    ItemResult measure(const MeasurementItem& item) const;
    ItemResult measureGeometry(const MeasurementItem& item) const;

    struct Geometry {
        bool ok = false;
        CameraPoint normal;   // unit
        double offset = 0.0;  // the plane is dot(normal, p) = offset, metres
    };
    static Geometry geometryOf(const PerspectiveInput& target, const LensCorrection* lens);

private:
    ItemPlane plane_;
    Geometry centre_;
    std::array<Geometry, 16> shifted_{};  // target coordinate c (2 * mark + axis) moved by +step (2c), -step (2c + 1)
    // The camera with K one step up (0) and down (1), and the plane it gives.
    std::array<PerspectiveInput, 2> kTarget_{};
    std::array<LensCorrection, 2> kLens_{};
    std::array<Geometry, 2> kShifted_{};
};

// An item's numbers in metres (square metres for the area), without errors.
struct PlaneNumbers {
    ItemStatus status = ItemStatus::NoPlane;
    double length = 0.0;
    double width = 0.0;
    double height = 0.0;
    double area = 0.0;

    bool ok() const { return status == ItemStatus::Ok; }
};

// The numbers of points of the photo on this plane, seen by this camera (lens may be null).
PlaneNumbers planeNumbers(ItemKind kind, const std::vector<MarkPoint>& points, const SolvedPlane::Geometry& plane,
                          const PerspectiveInput& camera, const LensCorrection* lens);

// Whether a closed outline's sides cross (neighbours touching at their corner do not).
// Projective maps keep it for points in front of the camera: the photo tells.
bool outlineCrossesItself(const std::vector<MarkPoint>& points);

// The numbers of points already on a plane of this unit normal, metres; as many as kind takes.
PlaneNumbers planeNumbersOf(ItemKind kind, const std::vector<CameraPoint>& onPlane, CameraPoint normal);

// The item's numbers on the plane, with their errors.
ItemResult measureItem(const MeasurementItem& item, const ItemPlane& plane);

// The same without the errors: what a drag frame needs.
ItemResult measureItemGeometry(const MeasurementItem& item, const ItemPlane& plane);

// A reference of known size (see core/reference.h).
// What a reference's sides are known to, one standard deviation: a part measured with a rule,
// and a sheet of paper as ISO 216 and ANSI cut them (±2 mm).
inline constexpr double DefaultReferenceToleranceCm = 0.1;
inline constexpr double PaperReferenceToleranceCm = 0.2;

struct PlaneReference {
    // -1: the target's four marks; else the index among PlaneSolveInput::items of a rectangle.
    int item = -1;
    double widthCm = 0.0;   // along the rectangle's top side (corner 0 to corner 1)
    double heightCm = 0.0;  // along its left side (corner 0 to corner 3)
    double toleranceCm = DefaultReferenceToleranceCm;  // each side's, one standard deviation

    bool usable() const;  // sides above zero and finite, a tolerance not below zero
    bool operator==(const PlaneReference&) const = default;
};

// How the reference and K × distance stand to each other.
enum class ReferenceAgreement {
    None,          // no reference
    Unusable,      // the reference's corners give no plane (crossed, in line, a side of 0)
    Alone,         // no K or no distance: the reference alone gives the scale
    Agrees,        // both agree within their ±: the results combine them
    Disagrees,     // they differ beyond their ±: the results are the reference's alone
    Swapped,       // as Disagrees, but the reference fits with width and height swapped
};

struct ReferenceCheck {
    ReferenceAgreement agreement = ReferenceAgreement::None;
    // With K and distance: the reference's sides as they give them, and the largest gap
    // from the reference's own sides that their ± allow (the sum of both ±).
    double measuredWidthCm = 0.0;
    double measuredHeightCm = 0.0;
    double widthDifferenceErrorCm = 0.0;
    double heightDifferenceErrorCm = 0.0;
};

// Everything one photo's plane is solved from: the target's marks with their errors, the
// camera (K, or the lens's own focal length), the distance, and the further items.
struct PlaneSolveInput {
    PerspectiveInput target;
    // The marks' error covariances; empty: each mark's markPrecision along both axes.
    std::optional<std::array<PointCovariance, 4>> targetErrors;
    const LensCorrection* lens = nullptr;  // null: the ideal pinhole
    std::vector<MeasurementItem> items;
    InputErrors inputErrors{};  // the distance's and K's; none by default
    bool measureTarget = false;  // also measure the target as an item (PlaneSolve::targetItem)
    // A rectangle of known size on the plane: where set, its corners give the plane's metric.
    std::optional<PlaneReference> reference;
    // True: the items are given only for the reference among them, and are not measured
    // (each comes back NoPlane): what a drag of the target's marks needs.
    bool itemsForReferenceOnly = false;
};

struct PlaneSolve {
    // The true size of the target: solvePerspectiveWithInputErrors with targetErrors (else
    // each mark's markPrecision) and inputErrors.
    PerspectiveResult target;
    std::vector<ItemResult> items;  // one per item, NoPlane each where the target has none
    ItemResult targetItem;          // with measureTarget: the target as an item, its perimeter and area too
    ReferenceCheck reference;       // with a reference: how it and K × distance agree
};

// The one solve of a photo's measurements that the window and the report share.
PlaneSolve solvePlane(const PlaneSolveInput& input);

// The items alone, on a plane whose target is known to solve: what a change of the items
// needs, without solving the target again.
std::vector<ItemResult> measureItems(const PlaneSolveInput& input);
