/*
 * Checks measureItem against planar geometry worked out independently of the solver. A scene
 * describes camera and target; test points are given in metres on the target's plane, projected to
 * pixels through a plain pinhole, and handed to the measuring code together with the target's
 * projected marks. The expected sizes come straight from the plane points, so projection and
 * measurement must cancel out. Further tests compare the claimed errors with a random simulation,
 * and check the refusals, the crossing flag and the lens correction. The helpers assume a target
 * with square corners, since the expected lengths treat right and down as perpendicular axes.
 */
#include "core/markerror.h"
#include "core/planeitem.h"

#include "perspectivescene.h"

#include <QTest>

#include <cmath>
#include <limits>
#include <random>

using testsupport::PerspectiveScene;
using testsupport::sceneCorners;
using testsupport::sceneMarks;
using testsupport::scenemath::V3;

// A point on the target's plane in the target's own frame: metres right of and below its
// top-left corner (negative or beyond its size: on the plane outside the target).
struct PlanePoint {
    double right;
    double down;
};
using PlanePoints = std::vector<PlanePoint>;

// Qt Test carries table values by metatype, so a type used in addColumn and QFETCH has to be
// declared here, at global scope and before its first use.
Q_DECLARE_METATYPE(PerspectiveScene)
Q_DECLARE_METATYPE(PlanePoints)
Q_DECLARE_METATYPE(ItemKind)
Q_DECLARE_METATYPE(ItemStatus)

namespace {

PerspectiveInput inputFor(const PerspectiveScene& s)
{
    return {sceneMarks(s), double(s.imageWidth), double(s.imageHeight), s.kValue, s.distance};
}

// Corners 1 and 3 are the neighbours of corner 0 along the top and the left side. Both directions
// are scaled to unit length, so the offsets stay in metres whatever the target's size.
V3 onPlane(const PerspectiveScene& s, PlanePoint p)
{
    using namespace testsupport::scenemath;
    const auto c = sceneCorners(s);
    const V3 right = unit(c[1] - c[0]);
    const V3 down = unit(c[3] - c[0]);
    return c[0] + p.right * right + p.down * down;
}

// Pinhole projection with the optical axis at the image centre; 1 / kValue acts as the focal
// length in pixels. With kValue 1/4800, a point 0.1 m right of the axis at 2 m depth lands 0.1 /
// (2 / 4800) = 240 pixels right of the centre. The depth p.z and kValue must not be zero.
MarkPoint pixelOf(const PerspectiveScene& s, V3 p)
{
    return {s.imageWidth / 2.0 + p.x / (p.z * s.kValue), s.imageHeight / 2.0 + p.y / (p.z * s.kValue)};
}

// The point order is kept, because sides and corners are taken from it. No point errors are filled
// in here; a test that needs its own sets them afterwards.
MeasurementItem itemFor(const PerspectiveScene& s, ItemKind kind, const PlanePoints& points)
{
    MeasurementItem item;
    item.kind = kind;
    for (const PlanePoint& p : points)
        item.points.push_back(pixelOf(s, onPlane(s, p)));
    return item;
}

// The truth, from the plane points alone.
struct Truth {
    double length = 0;  // cm
    double area = 0;    // cm²
    double width = 0;
    double height = 0;
};

// For closed kinds the length is the perimeter, including the side from the last point back to the
// first. A closed kind needs at least one point, as n - 1 would wrap around for an empty list.
Truth truthOf(ItemKind kind, const PlanePoints& p)
{
    Truth t;
    const bool closed = kind != ItemKind::Segment && kind != ItemKind::Polyline;
    const std::size_t n = p.size();
    const auto dist = [&](std::size_t a, std::size_t b) {
        // Plane points are in metres, results in centimetres.
        return 100 * std::hypot(p[b].right - p[a].right, p[b].down - p[a].down);
    };
    for (std::size_t i = 0; i + 1 < n; ++i)
        t.length += dist(i, i + 1);
    if (closed) {
        t.length += dist(n - 1, 0);
        double twice = 0;
        // Shoelace sum, twice the signed area. For corners (0.2, 0.1), (0.7, 0.1), (0.7, 0.6),
        // (0.2, 0.6) the terms are -0.05, 0.35, 0.30 and -0.10, giving 0.5, so the area is 10000 *
        // 0.5 / 2 = 2500 cm², a 50 cm square. The absolute value below makes the winding direction
        // irrelevant.
        for (std::size_t i = 0; i < n; ++i)
            twice += p[i].right * p[(i + 1) % n].down - p[(i + 1) % n].right * p[i].down;
        t.area = 10000 * std::fabs(twice) / 2;
    }
    if (kind == ItemKind::Rectangle || kind == ItemKind::Target) {
        // Each size is the mean of two opposite sides, which relies on corners listed around the
        // outline from the top left: top and bottom for the width, left and right for the height.
        t.width = (dist(0, 1) + dist(3, 2)) / 2;
        t.height = (dist(0, 3) + dist(1, 2)) / 2;
    }
    return t;
}

PerspectiveScene scene(double v, double h, double offRight, double offDown)
{
    PerspectiveScene s;
    s.vAngleDeg = v;
    s.hAngleDeg = h;
    s.offRightDeg = offRight;
    s.offDownDeg = offDown;
    return s;
}

// Marks "leave the last point alone" in the refusal table; it has to be tested with isnan, as NaN
// compares unequal even to itself.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Relative tolerance with a floor: below 1 the expected value counts as 1, so the test becomes
// absolute. At 1e-9, an expected 2500 allows 2.5e-6, and an expected 0 (a segment's area) allows
// 1e-9 instead of demanding equality. A NaN result fails.
bool close(double actual, double expected, double relative)
{
    return std::fabs(actual - expected) <= relative * std::max(std::fabs(expected), 1.0);
}

// Twelve significant digits, so that a failure near the 1e-9 tolerance is visible in the message.
QString numbers(const ItemResult& r)
{
    return QStringLiteral("length %1, area %2, width %3, height %4")
        .arg(r.lengthCm, 0, 'g', 12)
        .arg(r.areaCm2, 0, 'g', 12)
        .arg(r.widthCm, 0, 'g', 12)
        .arg(r.heightCm, 0, 'g', 12);
}

}  // namespace

class TestPlaneItem : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls the slot with the _data suffix first and then runs the test once for each row
    // it added, so the two names must stay paired.
    void measuresOnThePlane_data();
    void measuresOnThePlane();
    void measuresThroughTheLens();
    void targetItemIsThePerspectiveSolve();
    void errorMatchesMonteCarlo_data();
    void errorMatchesMonteCarlo();
    void refusesWhatCannotBeMeasured_data();
    void refusesWhatCannotBeMeasured();
    void tellsOfCrossedSides_data();
    void tellsOfCrossedSides();
};

void TestPlaneItem::measuresOnThePlane_data()
{
    // Column names and types must match the QFETCH lines of the test, which look them up by name
    // at run time.
    QTest::addColumn<PerspectiveScene>("scene");
    QTest::addColumn<ItemKind>("kind");
    QTest::addColumn<PlanePoints>("points");

    const PlanePoints door{{0.1, 0.1}, {0.9, 0.15}};
    const PlanePoints pipe{{-0.2, 0.6}, {0.3, 0.65}, {0.5, 0.1}, {1.3, 0.2}};
    const PlanePoints wall{{0, 0}, {1.2, 0}, {1.2, 0.5}, {0.6, 0.5}, {0.6, 0.8}, {0, 0.8}};  // an L
    const PlanePoints window{{0.2, 0.1}, {0.7, 0.1}, {0.7, 0.6}, {0.2, 0.6}};
    const PlanePoints beside{{1.4, -0.1}, {2.0, -0.1}, {2.0, 0.5}, {1.4, 0.5}};  // off the target

    struct View {
        const char* name;
        PerspectiveScene scene;
    };
    PerspectiveScene portrait = scene(20, 10, 5, -15);
    portrait.imageWidth = 4000;
    portrait.imageHeight = 6000;
    const View views[] = {
        {"head-on", scene(0, 0, 0, 0)},
        {"oblique, tilted 30 and turned -35, off-centre", scene(30, -35, 12, -8)},
        {"portrait photo, off-centre", portrait},
    };
    for (const View& v : views) {
        QTest::addRow("%s: segment", v.name) << v.scene << ItemKind::Segment << door;
        QTest::addRow("%s: polyline leaving the target", v.name) << v.scene << ItemKind::Polyline << pipe;
        QTest::addRow("%s: L-shaped polygon", v.name) << v.scene << ItemKind::Polygon << wall;
        QTest::addRow("%s: rectangle inside", v.name) << v.scene << ItemKind::Rectangle << window;
        QTest::addRow("%s: rectangle beside the target", v.name) << v.scene << ItemKind::Rectangle << beside;
    }
}

void TestPlaneItem::measuresOnThePlane()
{
    QFETCH(PerspectiveScene, scene);
    QFETCH(ItemKind, kind);
    QFETCH(PlanePoints, points);
    const ItemPlane plane{inputFor(scene)};
    const ItemResult r = measureItem(itemFor(scene, kind, points), plane);
    QVERIFY(r.ok());
    QVERIFY(!r.crossesItself);
    const Truth t = truthOf(kind, points);
    QVERIFY2(close(r.lengthCm, t.length, 1e-9), qPrintable(numbers(r)));
    QVERIFY2(close(r.areaCm2, t.area, 1e-9), qPrintable(numbers(r)));
    QVERIFY2(close(r.widthCm, t.width, 1e-9), qPrintable(numbers(r)));
    QVERIFY2(close(r.heightCm, t.height, 1e-9), qPrintable(numbers(r)));
    // The numbers it has carry an error; the others none.
    QVERIFY(r.lengthErrorCm > 0 && std::isfinite(r.lengthErrorCm));
    // A kind without an area or width must not claim an error for it: a segment has t.area 0, so
    // its area error may not be positive.
    QCOMPARE(r.areaErrorCm2 > 0, t.area > 0);
    QCOMPARE(r.widthErrorCm > 0, t.width > 0);
    // Needed beside the comparisons above: an infinite error would pass as positive, and a NaN
    // would pass as "not positive".
    QVERIFY(std::isfinite(r.areaErrorCm2) && std::isfinite(r.widthErrorCm));
}

// Points where the lens put them: the correction gives the truth back, the plain pinhole not.
void TestPlaneItem::measuresThroughTheLens()
{
    CameraModel camera;
    camera.focalLength = 4800;
    camera.principalX = 3020;
    camera.principalY = 1985;
    camera.k1 = -0.12;
    camera.k2 = 0.05;
    camera.p1 = 0.001;
    PerspectiveScene s = scene(25, 20, -15, 10);
    // Must be set before any projection, so that the pinhole pixels have the same focal length as
    // the camera model that distorts them.
    s.kValue = 1.0 / camera.focalLength;
    // The pinhole pixels are centred on the image, while the camera has its own principal point.
    // The shift moves the axis there before distortion; without it the points would not fit the
    // model that the correction undoes.
    const auto throughLens = [&](MarkPoint m) {
        return distortPoint(camera, {m.x - s.imageWidth / 2.0 + camera.principalX,
                                     m.y - s.imageHeight / 2.0 + camera.principalY});
    };
    PerspectiveInput target = inputFor(s);
    for (MarkPoint& m : target.marks)
        m = throughLens(m);
    const PlanePoints points{{-0.3, 0.2}, {0.4, 0.9}, {1.5, 0.4}};
    MeasurementItem item = itemFor(s, ItemKind::Polygon, points);
    for (MarkPoint& m : item.points)
        m = throughLens(m);

    // Kept in a named variable because the plane below is given its address.
    const LensCorrection lens = lensCorrectionFor(camera);
    const ItemResult corrected = measureItem(item, ItemPlane{target, {}, &lens});
    QVERIFY(corrected.ok());
    const Truth t = truthOf(ItemKind::Polygon, points);
    QVERIFY2(close(corrected.areaCm2, t.area, 1e-6), qPrintable(numbers(corrected)));
    QVERIFY2(close(corrected.lengthCm, t.length, 1e-6), qPrintable(numbers(corrected)));
    const ItemResult plain = measureItem(item, ItemPlane{target});
    // Guards the test itself: if the distortion were too weak to matter, the corrected result
    // would prove nothing. Either a refusal or an area more than 0.1 % off counts.
    QVERIFY(!plain.ok() || std::fabs(plain.areaCm2 / t.area - 1) > 1e-3);
}

// The target measured as an item is the perspective solve itself, errors included.
void TestPlaneItem::targetItemIsThePerspectiveSolve()
{
    const PerspectiveScene s = scene(30, 20, -12, 8);
    const PerspectiveInput input = inputFor(s);
    // Covariances in square pixels, ordered xx, xy, yy: 0.04 and 0.09 mean standard deviations of
    // 0.2 and 0.3 pixels. They differ between marks so that a mix-up of corners or axes would
    // show.
    std::array<PointCovariance, 4> errors{PointCovariance{1, 0, 1}, PointCovariance{0.04, 0.01, 0.09},
                                          PointCovariance{4, -1, 2}, PointCovariance{1, 0, 1}};
    MeasurementItem target;
    target.kind = ItemKind::Target;
    target.points.assign(input.marks.begin(), input.marks.end());
    target.pointErrors.assign(errors.begin(), errors.end());
    const ItemResult r = measureItem(target, ItemPlane{input, errors});
    const PerspectiveResult solved = solvePerspectiveWithMarkErrors(input, errors);
    QVERIFY(r.ok() && solved.ok());
    QVERIFY(close(r.widthCm, solved.widthCm, 1e-9));
    QVERIFY(close(r.heightCm, solved.heightCm, 1e-9));
    // Looser than for the sizes. For an error under 1 cm the floor in close makes this an absolute
    // 1e-4 cm.
    QVERIFY2(close(r.widthErrorCm, solved.widthErrorCm, 1e-4), qPrintable(QString::number(r.widthErrorCm)));
    QVERIFY2(close(r.heightErrorCm, solved.heightErrorCm, 1e-4), qPrintable(QString::number(r.heightErrorCm)));
    QVERIFY(close(r.areaCm2, s.widthCm * s.heightCm, 1e-9));
}

void TestPlaneItem::errorMatchesMonteCarlo_data()
{
    QTest::addColumn<PerspectiveScene>("scene");
    QTest::addColumn<ItemKind>("kind");
    QTest::addColumn<PlanePoints>("points");

    PerspectiveScene far = scene(0, 0, 0, 0);
    far.distance = 10;
    PerspectiveScene oblique = scene(35, -25, 10, -6);
    QTest::newRow("segment beside the target, head-on at 10 m") << far << ItemKind::Segment << PlanePoints{{1.5, 0}, {2.5, 0.4}};
    QTest::newRow("segment across the target, oblique") << oblique << ItemKind::Segment << PlanePoints{{0.1, 0.1}, {0.9, 0.6}};
    QTest::newRow("polygon, oblique") << oblique << ItemKind::Polygon << PlanePoints{{-0.2, 0}, {1.1, 0.1}, {0.5, 0.9}};
    QTest::newRow("rectangle far off the target, oblique")
        << oblique << ItemKind::Rectangle << PlanePoints{{1.5, 0}, {2.1, 0}, {2.1, 0.7}, {1.5, 0.7}};
}

// The ± against the spread of the numbers when every point of the item and of the target is
// placed with an independent error of one pixel in each coordinate.
void TestPlaneItem::errorMatchesMonteCarlo()
{
    QFETCH(PerspectiveScene, scene);
    QFETCH(ItemKind, kind);
    QFETCH(PlanePoints, points);
    const PerspectiveInput input = inputFor(scene);
    const MeasurementItem exact = itemFor(scene, kind, points);
    const ItemResult claimed = measureItem(exact, ItemPlane{input});
    QVERIFY(claimed.ok());

    // The fixed seed makes a run repeatable with the same standard library; the sequence of
    // normal_distribution may differ between libraries.
    std::mt19937_64 random(20270102);
    std::normal_distribution<double> pixel(0.0, 1.0);
    constexpr int Samples = 4000;
    double sum[3] = {0, 0, 0};
    double sumSquares[3] = {0, 0, 0};
    for (int i = 0; i < Samples; ++i) {
        ItemPlane plane{input};
        for (MarkPoint& m : plane.target.marks)
            m = {m.x + pixel(random), m.y + pixel(random)};
        MeasurementItem item = exact;
        for (MarkPoint& m : item.points)
            m = {m.x + pixel(random), m.y + pixel(random)};
        const ItemResult r = measureItemGeometry(item, plane);
        QVERIFY(r.ok());
        const double values[3] = {r.lengthCm, r.areaCm2, r.widthCm};
        for (int q = 0; q < 3; ++q) {
            sum[q] += values[q];
            sumSquares[q] += values[q] * values[q];
        }
    }
    const double errors[3] = {claimed.lengthErrorCm, claimed.areaErrorCm2, claimed.widthErrorCm};
    const char* names[3] = {"length", "area", "width"};
    for (int q = 0; q < 3; ++q) {
        const double mean = sum[q] / Samples;
        // Twice the standard deviation, which is the scale the claimed ± is held to. Rounding can
        // leave a tiny negative variance, hence the clamp before the root.
        const double spread = 2 * std::sqrt(std::max(sumSquares[q] / Samples - mean * mean, 0.0));
        // A quantity the kind does not have claims 0 and cannot be divided by; every sample must
        // then have given 0 as well.
        if (errors[q] == 0) {
            QCOMPARE(spread, 0.0);
            continue;
        }
        // A standard deviation estimated from 4000 normal samples scatters by about 1 /
        // sqrt(8000), or 1.1 %, so 10 % leaves ample room for sampling noise.
        QVERIFY2(std::fabs(spread / errors[q] - 1) < 0.1,
                 qPrintable(QStringLiteral("%1: Monte-Carlo %2, claimed %3").arg(names[q]).arg(spread).arg(errors[q])));
    }
}

void TestPlaneItem::refusesWhatCannotBeMeasured_data()
{
    QTest::addColumn<PerspectiveScene>("scene");
    QTest::addColumn<double>("kValue");
    QTest::addColumn<ItemKind>("kind");
    QTest::addColumn<PlanePoints>("points");
    QTest::addColumn<double>("lastY");  // the last point's row in the photo, when not NaN
    QTest::addColumn<ItemStatus>("status");

    const PerspectiveScene front = scene(0, 0, 0, 0);
    const PlanePoints two{{0.1, 0.1}, {0.5, 0.5}};
    QTest::newRow("no K: no plane") << front << 0.0 << ItemKind::Segment << two << NaN << ItemStatus::NoPlane;
    QTest::newRow("segment of one point") << front << front.kValue << ItemKind::Segment << PlanePoints{{0.1, 0.1}} << NaN
                                          << ItemStatus::TooFewPoints;
    // A segment takes exactly two points; a third is refused with the same status as a missing
    // one.
    QTest::newRow("segment of three points")
        << front << front.kValue << ItemKind::Segment << PlanePoints{{0, 0}, {0.1, 0.1}, {0.2, 0}} << NaN << ItemStatus::TooFewPoints;
    QTest::newRow("rectangle of three corners")
        << front << front.kValue << ItemKind::Rectangle << PlanePoints{{0, 0}, {0.1, 0}, {0.1, 0.1}} << NaN << ItemStatus::TooFewPoints;
    QTest::newRow("polygon of two points") << front << front.kValue << ItemKind::Polygon << two << NaN << ItemStatus::TooFewPoints;
    // Tilted 60 degrees top away, the plane's horizon is the row 2000 - 1 / (K tan 60), about
    // -887: a point above it is on the sky, not on the wall; one just below is far up the wall.
    const PerspectiveScene steep = scene(60, 0, 0, 0);
    QTest::newRow("point beyond the plane's horizon") << steep << steep.kValue << ItemKind::Segment << two << -1500.0
                                                      << ItemStatus::OffPlane;
    QTest::newRow("point just below the horizon") << steep << steep.kValue << ItemKind::Segment << two << -800.0
                                                  << ItemStatus::Ok;
}

void TestPlaneItem::refusesWhatCannotBeMeasured()
{
    QFETCH(PerspectiveScene, scene);
    QFETCH(double, kValue);
    QFETCH(ItemKind, kind);
    QFETCH(PlanePoints, points);
    QFETCH(double, lastY);
    QFETCH(ItemStatus, status);
    PerspectiveInput input = inputFor(scene);
    // Replaced only in the solver's input. The points are still projected with the scene's own
    // value, since a zero there would divide by zero in pixelOf.
    input.kValue = kValue;
    MeasurementItem item = itemFor(scene, kind, points);
    if (!std::isnan(lastY))
        item.points.back().y = lastY;
    const ItemResult r = measureItem(item, ItemPlane{input});
    QCOMPARE(r.status, status);
    if (r.ok()) {
        QVERIFY(r.lengthCm > 1000);  // tens of metres up the wall
        return;
    }
    QCOMPARE(r.lengthCm, 0.0);
    QCOMPARE(r.areaCm2, 0.0);
}

void TestPlaneItem::tellsOfCrossedSides_data()
{
    QTest::addColumn<ItemKind>("kind");
    QTest::addColumn<PlanePoints>("points");
    QTest::addColumn<bool>("crosses");

    QTest::newRow("square") << ItemKind::Polygon << PlanePoints{{0, 0}, {0.5, 0}, {0.5, 0.5}, {0, 0.5}} << false;
    // The first and third sides cross at (0.25, 0.25). The polyline row below uses the same four
    // points and expects false, as crossing is reported for closed outlines only.
    QTest::newRow("bow-tie") << ItemKind::Polygon << PlanePoints{{0, 0}, {0.5, 0.5}, {0.5, 0}, {0, 0.5}} << true;
    QTest::newRow("rectangle, corners out of order")
        << ItemKind::Rectangle << PlanePoints{{0, 0}, {0.5, 0}, {0, 0.5}, {0.5, 0.5}} << true;
    QTest::newRow("concave, not crossed") << ItemKind::Polygon << PlanePoints{{0, 0}, {1, 0}, {0.5, 0.2}, {1, 1}, {0, 1}} << false;
    QTest::newRow("polyline doubling back is fine") << ItemKind::Polyline << PlanePoints{{0, 0}, {0.5, 0.5}, {0.5, 0}, {0, 0.5}} << false;
}

void TestPlaneItem::tellsOfCrossedSides()
{
    QFETCH(ItemKind, kind);
    QFETCH(PlanePoints, points);
    QFETCH(bool, crosses);
    const PerspectiveScene s = scene(20, 15, 0, 0);
    const ItemResult r = measureItem(itemFor(s, kind, points), ItemPlane{inputFor(s)});
    // Crossing is a flag on a measured result, not a refusal, so the status stays ok in every row.
    QVERIFY(r.ok());
    QCOMPARE(r.crossesItself, crosses);
}

// Runs the tests without creating an application object. The moc file is included after it because
// the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_APPLESS_MAIN(TestPlaneItem)
#include "tst_planeitem.moc"
