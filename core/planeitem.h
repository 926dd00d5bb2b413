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

// The item's numbers on the plane, with their errors.
ItemResult measureItem(const MeasurementItem& item, const ItemPlane& plane);

// The same without the errors: what a drag frame needs.
ItemResult measureItemGeometry(const MeasurementItem& item, const ItemPlane& plane);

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
};

struct PlaneSolve {
    // The true size of the target: solvePerspectiveWithInputErrors with targetErrors (else
    // each mark's markPrecision) and inputErrors.
    PerspectiveResult target;
    std::vector<ItemResult> items;  // one per item, NoPlane each where the target has none
    ItemResult targetItem;          // with measureTarget: the target as an item, its perimeter and area too
};

// The one solve of a photo's measurements that the window and the report share.
PlaneSolve solvePlane(const PlaneSolveInput& input);

// The items alone, on a plane whose target is known to solve: what a change of the items
// needs, without solving the target again.
std::vector<ItemResult> measureItems(const PlaneSolveInput& input);
