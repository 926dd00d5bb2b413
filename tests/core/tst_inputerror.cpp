/*
 * Checks how errors in the marks, the distance and K carry through to the sizes solved from a
 * perspective photo. The main test compares the propagated errors with the spread of many solves
 * whose inputs are drawn at random; the others compare them with closed formulas, for the target
 * and for items measured in its plane. The last one checks the relative error of K that follows
 * from rounded Exif values. Input errors are single standard deviations, while the errors of the
 * results are two.
 */
#include "core/inputerror.h"

#include "core/markerror.h"
#include "core/planeitem.h"
#include "perspectivescene.h"

#include <QTest>

#include <cmath>
#include <random>

using testsupport::PerspectiveScene;
using testsupport::sceneMarks;

Q_DECLARE_METATYPE(PerspectiveScene)
Q_DECLARE_METATYPE(InputErrors)
Q_DECLARE_METATYPE(CameraInfo)
Q_DECLARE_METATYPE(ExifKSource)

namespace {

// The size, distance and roll keep PerspectiveScene's defaults unless a test sets them afterwards.
PerspectiveScene scene(double v, double h, double offRight, double offDown)
{
    PerspectiveScene s;
    s.vAngleDeg = v;
    s.hAngleDeg = h;
    s.offRightDeg = offRight;
    s.offDownDeg = offDown;
    return s;
}

// The scene's true K and distance go in with its exact marks, so the solve starts from inputs
// without error.
PerspectiveInput inputFor(const PerspectiveScene& s)
{
    return {sceneMarks(s), double(s.imageWidth), double(s.imageHeight), s.kValue, s.distance};
}

// The tolerance is a fraction of the expected value: an expected 0 demands an exact 0, and a NaN
// fails.
bool closeRelative(double actual, double expected, double tolerance)
{
    return std::fabs(actual - expected) <= tolerance * std::fabs(expected);
}

// One pixel of standard deviation in x and y, uncorrelated, the same as the noise the Monte Carlo
// loop adds.
constexpr PointCovariance HandMark{1.0, 0.0, 1.0};
const std::array<PointCovariance, 4> HandMarks{HandMark, HandMark, HandMark, HandMark};
// Zero covariances switch the marks off as a source, so that the distance or K can be tested
// alone.
const std::array<PointCovariance, 4> NoMarkError{};

}  // namespace

class TestInputError : public QObject {
    Q_OBJECT

private slots:
    void partsMatchMonteCarlo_data();
    void partsMatchMonteCarlo();
    void distanceScalesSizes_data();
    void distanceScalesSizes();
    void itemsCountTheInputs_data();
    void itemsCountTheInputs();
    void exifRoundingGivesKError_data();
    void exifRoundingGivesKError();
};

// Each source drawn on its own and all together: the spread of the solved sides must match the
// part propagated for it, and the total for all of them at once.
void TestInputError::partsMatchMonteCarlo_data()
{
    QTest::addColumn<PerspectiveScene>("scene");
    QTest::addColumn<bool>("marks");
    QTest::addColumn<InputErrors>("errors");
    QTest::addColumn<bool>("lensFocal");  // K from a lens's own focal length instead

    // The values are the distance's error in metres, the relative error of K, and a third that is
    // 0 in every row of this table.
    const InputErrors distanceOnly{0.01, 0, 0};
    const InputErrors kOnly{0, 0.005, 0};
    const InputErrors both{0.01, 0.005, 0};
    // Each pair deduces to const char* and a scene, so the three have one type and fit a single
    // initializer list.
    for (const auto& [name, s] : {std::pair{"front-on", scene(0, 0, 0, 0)},
                                  std::pair{"tilted 30, turned 20, off-centre", scene(30, 20, -12, 8)},
                                  std::pair{"turned -35, off-centre right", scene(0, -35, 15, 0)}}) {
        // A QByteArray, because two C strings cannot be joined with +.
        const QByteArray n(name);
        QTest::newRow(n + ": distance alone") << s << false << distanceOnly << false;
        QTest::newRow(n + ": K alone") << s << false << kOnly << false;
        QTest::newRow(n + ": lens focal length alone") << s << false << kOnly << true;
        QTest::newRow(n + ": marks, distance and K") << s << true << both << false;
    }
    // A far wide target: the distance's part outweighs the marks' by far.
    PerspectiveScene wide = scene(10, 5, 0, 0);
    // At 3 m a 5 cm error gives the width a part of 2 * 400 * 0.05 / 3 = 13.3 cm.
    wide.widthCm = 400;
    wide.heightCm = 250;
    wide.distance = 3;
    QTest::newRow("4 x 2.5 m: all, a 5 cm distance error") << wide << true << InputErrors{0.05, 0.01, 0} << false;
}

void TestInputError::partsMatchMonteCarlo()
{
    QFETCH(PerspectiveScene, scene);
    QFETCH(bool, marks);
    QFETCH(InputErrors, errors);
    QFETCH(bool, lensFocal);
    const PerspectiveInput exact = inputFor(scene);
    // The lens carries the same truth as the scene's K: a focal length of 1 / K pixels, with the
    // principal point at the image centre. The K error then has to act through the lens.
    LensCorrection focal;
    focal.focalLength = 1.0 / scene.kValue;
    focal.principalX = scene.imageWidth / 2.0;
    focal.principalY = scene.imageHeight / 2.0;
    // A null lens selects the solve from K; the loop below branches on the same pointer, so both
    // sides of the comparison take the same path.
    const LensCorrection* lens = lensFocal ? &focal : nullptr;
    const PerspectiveResult r = solvePerspectiveWithInputErrors(exact, marks ? HandMarks : NoMarkError, lens, errors);
    QVERIFY(r.ok());
    // The parts add up, and each source that was not drawn has none.
    QVERIFY(closeRelative(r.widthErrorCm, totalError(r.widthParts), 1e-12));
    QVERIFY(closeRelative(r.heightErrorCm, totalError(r.heightParts), 1e-12));
    // Comparing truth values checks both directions: a source that was switched on must have a
    // part, and one that was switched off must have none.
    QCOMPARE(r.widthParts.marks > 0, marks);
    QCOMPARE(r.widthParts.distance > 0, errors.distanceM > 0);
    QCOMPARE(r.widthParts.k > 0, errors.kRelative > 0);
    // No row gives the angle an error, so its part must stay 0.
    QCOMPARE(r.widthParts.angle, 0.0);

    // The fixed seed keeps a run repeatable with the same standard library.
    std::mt19937_64 random(20270102);
    std::normal_distribution<double> normal(0.0, 1.0);
    constexpr int Samples = 20000;
    double sumW = 0, sumW2 = 0, sumH = 0, sumH2 = 0;
    for (int i = 0; i < Samples; ++i) {
        // Starts from the exact input each time; otherwise the noise would pile up from sample to
        // sample.
        PerspectiveInput noisy = exact;
        if (marks)
            for (MarkPoint& m : noisy.marks) {
                m.x += normal(random);
                m.y += normal(random);
            }
        // With an error of 0 the draw is multiplied away and the distance stays exact.
        noisy.distance += errors.distanceM * normal(random);
        const double kFactor = 1 + errors.kRelative * normal(random);
        LensCorrection noisyLens;
        // withKScaled applies the factor to K and, when there is a lens, fills noisyLens, which
        // the next line then has to use in place of the original lens.
        noisy = withKScaled(noisy, lens, kFactor, noisyLens);
        const PerspectiveResult s = lens ? solvePerspectiveGeometry(noisy, noisyLens) : solvePerspectiveGeometry(noisy);
        QVERIFY(s.ok());
        sumW += s.widthCm;
        sumW2 += s.widthCm * s.widthCm;
        sumH += s.heightCm;
        sumH2 += s.heightCm * s.heightCm;
    }
    // The sample variance comes from the running sums, with Samples - 1 because the mean is
    // estimated from the same values.
    const double sdW = std::sqrt((sumW2 - sumW * sumW / Samples) / (Samples - 1));
    const double sdH = std::sqrt((sumH2 - sumH * sumH / Samples) / (Samples - 1));
    const QString spreads = QStringLiteral("width: propagated %1, Monte-Carlo %2; height: propagated %3, Monte-Carlo %4")
                                .arg(r.widthErrorCm).arg(2 * sdW).arg(r.heightErrorCm).arg(2 * sdH);
    // 20000 samples estimate a spread to about 0.5 %; 4 % leaves room for the curvature of the
    // first order, and none for a factor-of-two slip or a source left out.
    QVERIFY2(closeRelative(r.widthErrorCm, 2 * sdW, 0.04), qPrintable(spreads));
    QVERIFY2(closeRelative(r.heightErrorCm, 2 * sdH, 0.04), qPrintable(spreads));
}

// The distance's part is the sides' share of it exactly: a 1 m target at 3 m, 1 cm off.
void TestInputError::distanceScalesSizes_data()
{
    QTest::addColumn<double>("widthCm");
    QTest::addColumn<double>("distance");
    QTest::addColumn<double>("distanceError");

    QTest::newRow("1 m at 3 m, 1 cm") << 100.0 << 3.0 << 0.01;
    QTest::newRow("40 cm at 1.2 m, 2 mm") << 40.0 << 1.2 << 0.002;
    QTest::newRow("no distance error") << 100.0 << 3.0 << 0.0;
}

void TestInputError::distanceScalesSizes()
{
    QFETCH(double, widthCm);
    QFETCH(double, distance);
    QFETCH(double, distanceError);
    // An oblique, off-centre view, because sizes grow in proportion to the distance at any angle.
    PerspectiveScene s = scene(20, 10, 5, -5);
    s.widthCm = widthCm;
    s.distance = distance;
    const PerspectiveResult r = solvePerspectiveWithInputErrors(inputFor(s), HandMarks, nullptr, {distanceError, 0, 0});
    QVERIFY(r.ok());
    // For the first row 2 * 100 * 0.01 / 3 gives 0.667 cm: twice the relative distance error,
    // times the width.
    QVERIFY2(std::fabs(r.widthParts.distance - 2 * widthCm * distanceError / distance) < 1e-9,
             qPrintable(QString::number(r.widthParts.distance, 'g', 17)));
    // The marks' part is what the marks alone give.
    const PerspectiveResult marksOnly = solvePerspectiveWithMarkErrors(inputFor(s), HandMarks);
    QCOMPARE(r.widthParts.marks, marksOnly.widthErrorCm);
    // Not a strict comparison, because the row without a distance error gives equal values.
    QVERIFY(r.widthErrorCm >= marksOnly.widthErrorCm);
}

// A segment across the target and the target as an item: their errors grow by the inputs'
// parts as the target's own sides do.
void TestInputError::itemsCountTheInputs_data()
{
    QTest::addColumn<InputErrors>("errors");
    QTest::newRow("none") << InputErrors{};
    QTest::newRow("distance") << InputErrors{0.01, 0, 0};
    QTest::newRow("K") << InputErrors{0, 0.01, 0};
    QTest::newRow("both") << InputErrors{0.02, 0.01, 0};
}

void TestInputError::itemsCountTheInputs()
{
    QFETCH(InputErrors, errors);
    const PerspectiveScene s = scene(25, -15, 4, 6);
    PlaneSolveInput input;
    input.target = inputFor(s);
    input.targetErrors = HandMarks;
    input.inputErrors = errors;
    const std::array<MarkPoint, 4> m = input.target.marks;
    // The top side again, as a segment: its length is the target's width.
    input.items.push_back({ItemKind::Segment, "top", {m[0], m[1]}, {}});
    // Asks for the target's own area as well, which comes back in targetItem and not among the
    // items.
    input.measureTarget = true;
    const PlaneSolve solve = solvePlane(input);
    QVERIFY(solve.target.ok());
    // Has to come before items[0] is read: a failed QCOMPARE leaves the function.
    QCOMPARE(solve.items.size(), std::size_t(1));

    // The same solve with only the input errors removed, so the difference between the two results
    // is the inputs' share.
    PlaneSolveInput none = input;
    none.inputErrors = {};
    const PlaneSolve plain = solvePlane(none);
    // The inputs add in quadrature to the marks' and points' parts.
    const auto added = [](double with, double without) { return std::sqrt(std::max(0.0, with * with - without * without)); };
    // Distance and K are independent sources, so their parts combine in quadrature too.
    const double inputsPart = std::hypot(solve.target.widthParts.distance, solve.target.widthParts.k);
    QVERIFY2(std::fabs(added(solve.items[0].lengthErrorCm, plain.items[0].lengthErrorCm) - inputsPart) < 1e-3 * (1 + inputsPart),
             qPrintable(QStringLiteral("%1 vs %2").arg(added(solve.items[0].lengthErrorCm, plain.items[0].lengthErrorCm)).arg(inputsPart)));
    // The target item: its area moves with the square of the distance.
    const double areaDistance = 2 * 2 * solve.targetItem.areaCm2 * errors.distanceM / s.distance;
    // The closed formula covers the distance alone. With an error in K the test asks only that the
    // area's error grows.
    if (errors.kRelative == 0)
        QVERIFY(std::fabs(added(solve.targetItem.areaErrorCm2, plain.targetItem.areaErrorCm2) - areaDistance)
                < 1e-3 * (1 + areaDistance));
    else
        QVERIFY(solve.targetItem.areaErrorCm2 > plain.targetItem.areaErrorCm2);
}

void TestInputError::exifRoundingGivesKError_data()
{
    QTest::addColumn<CameraInfo>("info");
    QTest::addColumn<ExifKSource>("source");
    QTest::addColumn<double>("expected");

    // A value rounded to steps of d is off by d / sqrt(12) as a standard deviation. For 28 whole
    // millimetres that is 0.2887 / 28, about 1.03 %.
    CameraInfo equivalent;
    equivalent.focalLength35mm = 28;
    QTest::newRow("35 mm equivalent, whole mm") << equivalent << ExifKSource::Equivalent35mm << 1 / std::sqrt(12.0) / 28;
    CameraInfo tenths;
    // The step follows from the decimals the value shows: 4.3 counts as tenths, so 0.02887 / 4.3
    // is about 0.67 %, and 5.25 below counts as hundredths.
    tenths.focalLengthMm = 4.3;
    QTest::newRow("focal length in tenths") << tenths << ExifKSource::FocalPlaneResolution << 0.1 / std::sqrt(12.0) / 4.3;
    CameraInfo hundredths;
    hundredths.focalLengthMm = 5.25;
    QTest::newRow("focal length in hundredths") << hundredths << ExifKSource::CropFactor << 0.01 / std::sqrt(12.0) / 5.25;
    CameraInfo whole;
    whole.focalLengthMm = 24;
    QTest::newRow("whole millimetres") << whole << ExifKSource::CropFactor << 1 / std::sqrt(12.0) / 24;
    // The focal length is there, but where K did not come from Exif its rounding must add nothing.
    QTest::newRow("no K from Exif") << whole << ExifKSource::None << 0.0;
}

void TestInputError::exifRoundingGivesKError()
{
    QFETCH(CameraInfo, info);
    QFETCH(ExifKSource, source);
    QFETCH(double, expected);
    // An absolute bound, so it also works for the row that expects 0.
    QVERIFY2(std::fabs(exifKRelativeError(info, source) - expected) < 1e-12,
             qPrintable(QString::number(exifKRelativeError(info, source), 'g', 17)));
}

QTEST_APPLESS_MAIN(TestInputError)
#include "tst_inputerror.moc"
