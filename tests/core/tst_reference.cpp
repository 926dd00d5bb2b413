#include "core/reference.h"

#include "perspectivescene.h"

#include <QTest>

#include <cmath>
#include <random>

using testsupport::PerspectiveScene;
using testsupport::sceneCorners;
using testsupport::sceneMarks;
using testsupport::scenemath::V3;

Q_DECLARE_METATYPE(PerspectiveScene)
Q_DECLARE_METATYPE(ReferenceAgreement)

namespace {

// A wall 120 × 80 cm at 2.5 m, tilted and turned, as the target; an A4 sheet (landscape)
// taped to it 10 cm right of and 12 cm below its top-left corner; a door's width, a pipe
// and a tile on the same wall.
PerspectiveScene wallScene()
{
    PerspectiveScene s;
    s.widthCm = 120;
    s.heightCm = 80;
    s.distance = 2.5;
    s.vAngleDeg = 12;
    s.hAngleDeg = -20;
    s.rollDeg = 2;
    return s;
}

V3 onWall(const PerspectiveScene& s, double rightCm, double downCm)
{
    using namespace testsupport::scenemath;
    const auto c = sceneCorners(s);
    return c[0] + (rightCm / 100) * unit(c[1] - c[0]) + (downCm / 100) * unit(c[3] - c[0]);
}

MarkPoint pixelOf(const PerspectiveScene& s, V3 p)
{
    return {s.imageWidth / 2.0 + p.x / (p.z * s.kValue), s.imageHeight / 2.0 + p.y / (p.z * s.kValue)};
}

MeasurementItem rectangleAt(const PerspectiveScene& s, double x, double y, double w, double h, const char* label)
{
    MeasurementItem item;
    item.kind = ItemKind::Rectangle;
    item.label = label;
    for (const auto& [dx, dy] : {std::pair{0.0, 0.0}, {w, 0.0}, {w, h}, {0.0, h}})
        item.points.push_back(pixelOf(s, onWall(s, x + dx, y + dy)));
    return item;
}

MeasurementItem segmentAt(const PerspectiveScene& s, double x0, double y0, double x1, double y1)
{
    MeasurementItem item;
    item.kind = ItemKind::Segment;
    item.points = {pixelOf(s, onWall(s, x0, y0)), pixelOf(s, onWall(s, x1, y1))};
    return item;
}

// The wall's plane: the target's marks, the sheet (item 0), a segment of 70 cm (item 1)
// and a 30 × 20 cm tile (item 2). K and distance as given (0: unknown).
PlaneSolveInput wallInput(const PerspectiveScene& s, double kValue, double distance)
{
    PlaneSolveInput in;
    in.target = {sceneMarks(s), double(s.imageWidth), double(s.imageHeight), kValue, distance};
    in.items = {rectangleAt(s, 10, 12, 29.7, 21, "sheet"), segmentAt(s, 40, 60, 110, 60),
                rectangleAt(s, 80, 10, 30, 20, "tile")};
    in.inputErrors = {0.01, 0.005, 0};
    in.measureTarget = true;
    return in;
}

PlaneReference sheetReference(double w = 29.7, double h = 21.0)
{
    return PlaneReference{0, w, h, PaperReferenceToleranceCm};
}

}  // namespace

class TestReference : public QObject {
    Q_OBJECT

private slots:
    // Every item on the wall measured from the sheet alone, from the target as the
    // reference, and with K and distance known as well (agreeing): the true sizes within
    // the ± each claims, the ± no larger with both than with the reference alone.
    void measuresThePlane_data()
    {
        QTest::addColumn<int>("referenceItem");  // -1: the target is the reference
        QTest::addColumn<bool>("withCamera");
        QTest::addColumn<ReferenceAgreement>("agreement");
        QTest::newRow("sheet alone") << 0 << false << ReferenceAgreement::Alone;
        QTest::newRow("sheet with K and distance") << 0 << true << ReferenceAgreement::Agrees;
        QTest::newRow("target alone") << -1 << false << ReferenceAgreement::Alone;
        QTest::newRow("target with K and distance") << -1 << true << ReferenceAgreement::Agrees;
    }
    void measuresThePlane()
    {
        QFETCH(int, referenceItem);
        QFETCH(bool, withCamera);
        QFETCH(ReferenceAgreement, agreement);
        const PerspectiveScene s = wallScene();
        PlaneSolveInput in = withCamera ? wallInput(s, s.kValue, s.distance) : wallInput(s, 0, 0);
        in.reference = referenceItem < 0 ? PlaneReference{-1, 120, 80, DefaultReferenceToleranceCm} : sheetReference();
        const PlaneSolve solve = solvePlane(in);
        QCOMPARE(solve.reference.agreement, agreement);
        QVERIFY(solve.target.ok());
        QVERIFY(std::fabs(solve.target.widthCm - 120) < 1e-6);
        QVERIFY(std::fabs(solve.target.heightCm - 80) < 1e-6);
        QVERIFY(solve.target.widthErrorCm > 0 && std::isfinite(solve.target.widthErrorCm));
        QVERIFY(solve.target.widthParts.reference > 0);
        QCOMPARE(solve.target.widthParts.distance > 0, withCamera);
        QCOMPARE(solve.target.widthParts.k > 0, withCamera);
        QCOMPARE(solve.items.size(), std::size_t(3));
        for (const ItemResult& r : solve.items)
            QVERIFY(r.ok());
        QVERIFY(std::fabs(solve.items[0].widthCm - 29.7) < 1e-6);
        QVERIFY(std::fabs(solve.items[0].heightCm - 21.0) < 1e-6);
        QVERIFY(std::fabs(solve.items[1].lengthCm - 70) < 1e-6);
        QVERIFY(std::fabs(solve.items[2].widthCm - 30) < 1e-6);
        QVERIFY(std::fabs(solve.items[2].areaCm2 - 600) < 1e-4);
        QVERIFY(std::fabs(solve.targetItem.areaCm2 - 9600) < 1e-3);

        if (withCamera) {
            // Both scales together know the far items better than the sheet alone.
            PlaneSolveInput alone = wallInput(s, 0, 0);
            alone.reference = in.reference;
            const PlaneSolve a = solvePlane(alone);
            QVERIFY(solve.items[1].lengthErrorCm < a.items[1].lengthErrorCm);
            QVERIFY(solve.target.widthErrorCm < a.target.widthErrorCm);
        }
    }

    // K × distance against the reference: a distance 8 % off, a reference entered the other
    // way round, and one that does not fit either way.
    void comparesTheScales_data()
    {
        QTest::addColumn<double>("distanceFactor");
        QTest::addColumn<double>("widthCm");
        QTest::addColumn<double>("heightCm");
        QTest::addColumn<ReferenceAgreement>("agreement");
        QTest::newRow("agree") << 1.0 << 29.7 << 21.0 << ReferenceAgreement::Agrees;
        QTest::newRow("agree within the tolerance") << 1.0 << 29.8 << 21.1 << ReferenceAgreement::Agrees;
        QTest::newRow("distance 8 % long") << 1.08 << 29.7 << 21.0 << ReferenceAgreement::Disagrees;
        QTest::newRow("swapped") << 1.0 << 21.0 << 29.7 << ReferenceAgreement::Swapped;
        QTest::newRow("A3 for A4") << 1.0 << 42.0 << 29.7 << ReferenceAgreement::Disagrees;
    }
    void comparesTheScales()
    {
        QFETCH(double, distanceFactor);
        QFETCH(double, widthCm);
        QFETCH(double, heightCm);
        QFETCH(ReferenceAgreement, agreement);
        const PerspectiveScene s = wallScene();
        PlaneSolveInput in = wallInput(s, s.kValue, s.distance * distanceFactor);
        in.reference = sheetReference(widthCm, heightCm);
        const PlaneSolve solve = solvePlane(in);
        QCOMPARE(solve.reference.agreement, agreement);
        QVERIFY(std::fabs(solve.reference.measuredWidthCm - 29.7 * distanceFactor) < 1e-6);
        QVERIFY(std::fabs(solve.reference.measuredHeightCm - 21.0 * distanceFactor) < 1e-6);
        if (agreement != ReferenceAgreement::Agrees) {
            // The results are the reference's alone: K and distance play no part.
            PlaneSolveInput alone = wallInput(s, 0, 0);
            alone.reference = in.reference;
            const PlaneSolve a = solvePlane(alone);
            QCOMPARE(solve.items[1].lengthCm, a.items[1].lengthCm);
            QCOMPARE(solve.target.widthErrorCm, a.target.widthErrorCm);
            QCOMPARE(solve.target.widthParts.distance, 0.0);
        }
    }

    // Without K, the reference's metric still tells a skewed target's squareness.
    void squarenessWithoutCamera()
    {
        PerspectiveScene s = wallScene();
        s.skewDeg = 3;
        PlaneSolveInput in = wallInput(s, 0, 0);
        // The sheet stays square on the wall: its corners along the skewed target's sides
        // would not be, so draw it from the plane's own right angle.
        using namespace testsupport::scenemath;
        const auto c = sceneCorners(s);
        const V3 right = unit(c[1] - c[0]);
        const V3 normal = unit(cross(c[1] - c[0], c[3] - c[0]));
        const V3 down = cross(normal, right);
        const V3 origin = c[0] + 0.1 * right + 0.12 * down;
        in.items[0].points = {pixelOf(s, origin), pixelOf(s, origin + 0.297 * right),
                              pixelOf(s, origin + 0.297 * right + 0.21 * down), pixelOf(s, origin + 0.21 * down)};
        in.reference = sheetReference();
        const PlaneSolve solve = solvePlane(in);
        QVERIFY(solve.target.ok());
        QVERIFY2(std::fabs(solve.target.squarenessDeg - 3) < 1e-6, qPrintable(QString::number(solve.target.squarenessDeg)));
    }

    // Items given for the reference alone give the target its size and are not measured.
    void itemsForTheReferenceOnly()
    {
        const PerspectiveScene s = wallScene();
        PlaneSolveInput in = wallInput(s, 0, 0);
        in.reference = sheetReference();
        const PlaneSolve all = solvePlane(in);
        in.itemsForReferenceOnly = true;
        const PlaneSolve frame = solvePlane(in);
        QCOMPARE(frame.target.widthCm, all.target.widthCm);
        QCOMPARE(frame.target.widthErrorCm, all.target.widthErrorCm);
        QCOMPARE(frame.items.size(), std::size_t(3));
        for (const ItemResult& r : frame.items)
            QCOMPARE(r.status, ItemStatus::NoPlane);
    }

    // A reference that cannot give a plane leaves the plane to K and distance, and says so.
    void unusableReference_data()
    {
        QTest::addColumn<int>("item");
        QTest::addColumn<double>("widthCm");
        QTest::newRow("the segment") << 1 << 29.7;
        QTest::newRow("no such item") << 7 << 29.7;
        QTest::newRow("a side of 0") << 0 << 0.0;
    }
    void unusableReference()
    {
        QFETCH(int, item);
        QFETCH(double, widthCm);
        const PerspectiveScene s = wallScene();
        PlaneSolveInput in = wallInput(s, s.kValue, s.distance);
        in.reference = PlaneReference{item, widthCm, 21.0, 0.1};
        const PlaneSolve solve = solvePlane(in);
        QCOMPARE(solve.reference.agreement, ReferenceAgreement::Unusable);
        QVERIFY(solve.target.ok());
        QVERIFY(std::fabs(solve.target.widthCm - 120) < 1e-6);
        QCOMPARE(solve.target.widthParts.reference, 0.0);
    }

    // A crossed reference gives no plane; without K it leaves nothing measured.
    void crossedReferenceWithoutCamera()
    {
        const PerspectiveScene s = wallScene();
        PlaneSolveInput in = wallInput(s, 0, 0);
        std::swap(in.items[0].points[1], in.items[0].points[2]);
        in.reference = sheetReference();
        const PlaneSolve solve = solvePlane(in);
        QCOMPARE(solve.reference.agreement, ReferenceAgreement::Unusable);
        QVERIFY(!solve.target.ok());
        QVERIFY(!solve.items[1].ok());
    }

    // The ± against a Monte-Carlo run over all its sources: every mark's and point's error,
    // the reference's tolerance, and the distance's and K's where both scales are used.
    void errorMatchesMonteCarlo_data()
    {
        QTest::addColumn<bool>("withCamera");
        QTest::addColumn<int>("referenceItem");
        QTest::newRow("sheet alone") << false << 0;
        QTest::newRow("sheet with K and distance") << true << 0;
        QTest::newRow("target alone") << false << -1;
        QTest::newRow("target with K and distance") << true << -1;
    }
    void errorMatchesMonteCarlo()
    {
        QFETCH(bool, withCamera);
        QFETCH(int, referenceItem);
        const PerspectiveScene s = wallScene();
        PlaneSolveInput in = withCamera ? wallInput(s, s.kValue, s.distance) : wallInput(s, 0, 0);
        in.reference = referenceItem < 0 ? PlaneReference{-1, 120, 80, 0.3} : sheetReference();
        in.inputErrors = {0.02, 0.004, 0};
        // The marks each placed differently well, one with a correlated error.
        in.targetErrors = std::array<PointCovariance, 4>{PointCovariance{1.0, 0.0, 1.0}, PointCovariance{2.0, 0.8, 1.0},
                                                        PointCovariance{0.5, 0.0, 0.5}, PointCovariance{1.0, 0.0, 1.5}};
        for (MeasurementItem& item : in.items)
            item.pointErrors.assign(item.points.size(), PointCovariance{0.8, 0.0, 0.8});
        const PlaneSolve nominal = solvePlane(in);
        QVERIFY(nominal.target.ok());

        std::mt19937 random(11);
        std::normal_distribution<double> normal(0.0, 1.0);
        const auto moved = [&](MarkPoint p, const PointCovariance& c) {
            // Cholesky of [[xx, xy], [xy, yy]].
            const double a = std::sqrt(c.xx);
            const double b = c.xy / a;
            const double d = std::sqrt(c.yy - b * b);
            const double u = normal(random);
            const double v = normal(random);
            return MarkPoint{p.x + a * u, p.y + b * u + d * v};
        };
        constexpr int Runs = 3000;
        double sum[4] = {}, sum2[4] = {};
        int agreeing = 0;
        for (int run = 0; run < Runs; ++run) {
            PlaneSolveInput sample = in;
            for (std::size_t i = 0; i < 4; ++i)
                sample.target.marks[i] = moved(in.target.marks[i], (*in.targetErrors)[i]);
            for (MeasurementItem& item : sample.items)
                for (std::size_t i = 0; i < item.points.size(); ++i)
                    item.points[i] = moved(item.points[i], item.pointErrors[i]);
            sample.reference->widthCm += in.reference->toleranceCm * normal(random);
            sample.reference->heightCm += in.reference->toleranceCm * normal(random);
            if (withCamera) {
                sample.target.distance += in.inputErrors.distanceM * normal(random);
                sample.target.kValue *= 1 + in.inputErrors.kRelative * normal(random);
            }
            const PlaneSolve solve = solvePlane(sample);
            QVERIFY(solve.target.ok() && solve.items[1].ok() && solve.items[2].ok());
            agreeing += solve.reference.agreement == ReferenceAgreement::Agrees;
            const double values[4] = {solve.target.widthCm, solve.target.heightCm, solve.items[1].lengthCm,
                                      solve.items[2].areaCm2};
            for (int q = 0; q < 4; ++q) {
                sum[q] += values[q];
                sum2[q] += values[q] * values[q];
            }
        }
        if (withCamera)
            QVERIFY2(agreeing > Runs * 95 / 100, qPrintable(QString::number(agreeing)));
        const double claimed[4] = {nominal.target.widthErrorCm, nominal.target.heightErrorCm,
                                   nominal.items[1].lengthErrorCm, nominal.items[2].areaErrorCm2};
        for (int q = 0; q < 4; ++q) {
            const double mean = sum[q] / Runs;
            const double spread = 2 * std::sqrt(std::max(sum2[q] / Runs - mean * mean, 0.0));
            QVERIFY2(std::fabs(spread / claimed[q] - 1) < 0.12,
                     qPrintable(QStringLiteral("quantity %1: Monte-Carlo %2, claimed %3").arg(q).arg(spread).arg(claimed[q])));
        }
        // The parts add up to the total.
        QVERIFY(std::fabs(totalError(nominal.target.widthParts) - nominal.target.widthErrorCm) < 1e-9);
    }
};

QTEST_APPLESS_MAIN(TestReference)
#include "tst_reference.moc"
