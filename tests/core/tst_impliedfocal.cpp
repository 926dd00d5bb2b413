/*
 * Checks impliedFocalLength, which works out a camera's focal length in pixels, with its error,
 * from the four marks of a rectangle seen at an angle, and focalLengthsDisagree, which compares
 * two such lengths. Synthetic scenes with a known K supply the marks, so the truth is 1 / K.
 * Oblique scenes must give that truth and an honest error, scenes square on or turned about one
 * axis must give none, and the error must follow the covariance handed in.
 */
#include "core/impliedfocal.h"

#include "perspectivescene.h"

#include <QTest>

#include <cmath>
#include <random>

using testsupport::PerspectiveScene;

Q_DECLARE_METATYPE(PerspectiveScene)
Q_DECLARE_METATYPE(ImpliedFocalStatus)

namespace {

// Variance 1 in x and in y and no correlation. This has to match the noise of standard deviation 1
// drawn below, or the share of hits would mean nothing.
constexpr PointCovariance OnePixel{1.0, 0.0, 1.0};
const std::array<PointCovariance, 4> OnePixelEach{OnePixel, OnePixel, OnePixel, OnePixel};

// The roll and the offsets from the image centre default to 0, so a row names only what it
// changes.
PerspectiveScene scene(double v, double h, double roll = 0, double right = 0, double down = 0)
{
    PerspectiveScene s;
    s.widthCm = 120;
    s.heightCm = 80;
    s.distance = 3;
    s.vAngleDeg = v;
    s.hAngleDeg = h;
    s.rollDeg = roll;
    s.offRightDeg = right;
    s.offDownDeg = down;
    return s;
}

}  // namespace

class TestImpliedFocal : public QObject {
    Q_OBJECT

private slots:
    void obliqueViewsImplyTheTrueFocalLength_data();
    void obliqueViewsImplyTheTrueFocalLength();
    void frontalViewsImplyNone_data();
    void frontalViewsImplyNone();
    void errorGrowsWithTheMarksError();
    void disagreementIsBeyondBothErrors_data();
    void disagreementIsBeyondBothErrors();
};

void TestImpliedFocal::obliqueViewsImplyTheTrueFocalLength_data()
{
    QTest::addColumn<PerspectiveScene>("s");
    QTest::newRow("tilted and turned 30") << scene(30, 30);
    QTest::newRow("turned 40, tilted 15, rolled") << scene(15, 40, 12);
    QTest::newRow("off to the corner") << scene(-20, 35, -5, 18, -12);
    // The target itself is square on and the camera's pitch and yaw alone make the view oblique.
    // The helper has no parameters for those, hence the lambda called on the spot.
    QTest::newRow("a camera pitched up at a wall, panned") << [] {
        PerspectiveScene s = scene(0, 0);
        s.cameraPitchDeg = 30;
        s.cameraYawDeg = 35;
        return s;
    }();
}

// Marks placed with a pixel's error: the implied focal length lies within its ± as often as
// two standard deviations promise, and without the error it is the truth.
void TestImpliedFocal::obliqueViewsImplyTheTrueFocalLength()
{
    QFETCH(PerspectiveScene, s);
    // K is the pixel width over the focal length, so its inverse is the focal length in pixels.
    const double truth = 1 / s.kValue;
    const std::array<MarkPoint, 4> exact = testsupport::sceneMarks(s);
    // The marks are exact but the covariance is not zero: the focal length must be the truth while
    // the error stays above 0. The image centre is passed as the principal point.
    const ImpliedFocal ideal = impliedFocalLength(exact, OnePixelEach, s.imageWidth / 2.0, s.imageHeight / 2.0);
    QVERIFY2(ideal.implied(), qPrintable(QString::number(int(ideal.status))));
    QVERIFY2(std::fabs(ideal.focalLength / truth - 1) < 1e-9, qPrintable(QString::number(ideal.focalLength)));
    QVERIFY2(ideal.error > 0 && ideal.error < MaxImpliedFocalRelativeError * truth, qPrintable(QString::number(ideal.error)));

    // The fixed seed makes runs repeatable, but the standard does not fix normal_distribution's
    // algorithm, so another library may draw other noise. The limits below need room for that.
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    int within = 0, implied = 0;
    const int runs = 2000;
    for (int run = 0; run < runs; ++run) {
        std::array<MarkPoint, 4> marks = exact;
        for (MarkPoint& m : marks) {
            m.x += noise(rng);
            m.y += noise(rng);
        }
        const ImpliedFocal f = impliedFocalLength(marks, OnePixelEach, s.imageWidth / 2.0, s.imageHeight / 2.0);
        // Runs without a focal length are left out of the share and limited by their own check,
        // which allows fewer than 2 % of them.
        if (!f.implied())
            continue;
        ++implied;
        within += std::fabs(f.focalLength - truth) <= f.error;
    }
    // With 2000 runs the share itself scatters by about 0.005, so the limits of 0.92 and 0.98 lie
    // some six of those from 0.95.
    const double share = double(within) / implied;
    QVERIFY2(implied > runs * 0.98, qPrintable(QString::number(implied)));
    // Two standard deviations hold about 95 %.
    QVERIFY2(share > 0.92 && share < 0.98, qPrintable(QStringLiteral("%1 within, ± %2 px").arg(share).arg(ideal.error)));
}

void TestImpliedFocal::frontalViewsImplyNone_data()
{
    QTest::addColumn<PerspectiveScene>("s");
    QTest::addColumn<QList<ImpliedFocalStatus>>("allowed");
    // For views on the edge the test demands only that no focal length comes out; which of these
    // reasons is given stays open.
    const QList<ImpliedFocalStatus> loose{ImpliedFocalStatus::NotOblique, ImpliedFocalStatus::TooUncertain,
                                          ImpliedFocalStatus::NotPossible};
    QTest::newRow("square on") << scene(0, 0) << QList<ImpliedFocalStatus>{ImpliedFocalStatus::NotOblique};
    // Tilted about one axis only: one pair of sides stays parallel.
    QTest::newRow("tilted only") << scene(35, 0) << QList<ImpliedFocalStatus>{ImpliedFocalStatus::NotOblique};
    // A rectangle yields a focal length only when both pairs of its sides converge in the image,
    // and here one pair does not.
    QTest::newRow("turned only") << scene(0, 35) << QList<ImpliedFocalStatus>{ImpliedFocalStatus::NotOblique};
    QTest::newRow("barely oblique") << scene(3, 3) << loose;
    QTest::newRow("turned, barely tilted") << scene(1, 30) << loose;
}

void TestImpliedFocal::frontalViewsImplyNone()
{
    QFETCH(PerspectiveScene, s);
    QFETCH(QList<ImpliedFocalStatus>, allowed);
    const ImpliedFocal f = impliedFocalLength(testsupport::sceneMarks(s), OnePixelEach, s.imageWidth / 2.0, s.imageHeight / 2.0);
    QVERIFY2(!f.implied(), qPrintable(QStringLiteral("f %1 ± %2").arg(f.focalLength).arg(f.error)));
    QVERIFY2(allowed.contains(f.status), qPrintable(QString::number(int(f.status))));
}

// The ± follows the marks' covariance: four times the variance, twice the error; a mark held
// exactly adds nothing.
void TestImpliedFocal::errorGrowsWithTheMarksError()
{
    // The marks stay the same in the three calls, so a change in the error comes from the
    // covariance alone.
    const PerspectiveScene s = scene(25, 30);
    const auto marks = testsupport::sceneMarks(s);
    const ImpliedFocal one = impliedFocalLength(marks, OnePixelEach, s.imageWidth / 2.0, s.imageHeight / 2.0);
    const PointCovariance two{4.0, 0.0, 4.0};
    const ImpliedFocal twice = impliedFocalLength(marks, {two, two, two, two}, s.imageWidth / 2.0, s.imageHeight / 2.0);
    QVERIFY(one.implied() && twice.implied());
    QVERIFY2(std::fabs(twice.error / one.error - 2) < 1e-6, qPrintable(QString::number(twice.error / one.error)));
    const ImpliedFocal exact = impliedFocalLength(marks, {PointCovariance{}, PointCovariance{}, PointCovariance{}, PointCovariance{}},
                                                  s.imageWidth / 2.0, s.imageHeight / 2.0);
    // QCOMPARE's tolerance for doubles is relative, so against 0.0 only an exact zero passes.
    QCOMPARE(exact.error, 0.0);
}

void TestImpliedFocal::disagreementIsBeyondBothErrors_data()
{
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("aError");
    QTest::addColumn<double>("b");
    QTest::addColumn<double>("bError");
    QTest::addColumn<bool>("disagree");
    QTest::newRow("equal") << 5000.0 << 100.0 << 5000.0 << 25.0 << false;
    QTest::newRow("within the implied ±") << 5000.0 << 100.0 << 5090.0 << 25.0 << false;
    // The errors combine in quadrature: hypot(100, 25) is 103.1, so a difference of 102 still
    // agrees and 110 in the next row does not. A plain sum of 125 would let that one pass.
    QTest::newRow("beyond each alone, within both") << 5000.0 << 100.0 << 5102.0 << 25.0 << false;
    QTest::newRow("beyond both") << 5000.0 << 100.0 << 5110.0 << 25.0 << true;
    QTest::newRow("below") << 5000.0 << 100.0 << 4800.0 << 25.0 << true;
    // With both errors 0 the smallest difference counts, here half a pixel.
    QTest::newRow("no error at all") << 5000.0 << 0.0 << 5000.5 << 0.0 << true;
}

void TestImpliedFocal::disagreementIsBeyondBothErrors()
{
    QFETCH(double, a);
    QFETCH(double, aError);
    QFETCH(double, b);
    QFETCH(double, bError);
    QFETCH(bool, disagree);
    QCOMPARE(focalLengthsDisagree(a, aError, b, bError), disagree);
    // Swapping the two lengths must not change the answer.
    QCOMPARE(focalLengthsDisagree(b, bError, a, aError), disagree);
}

// This variant creates a QCoreApplication but no GUI.
QTEST_GUILESS_MAIN(TestImpliedFocal)
#include "tst_impliedfocal.moc"
