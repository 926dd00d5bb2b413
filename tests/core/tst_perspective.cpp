/*
 * Checks that a target's width and height, and the camera's angles to it, can be recovered from
 * four marks in a photo, a K value and a distance. Scenes with known answers become marks through
 * sceneMarks and reach solvePerspective through inputFor, so a result can be compared with the
 * scene that made it. Further tests hold the reported error against random trials, and cover the
 * inputs refused with a status, the warning flags beside a usable result, and the text that shows
 * a value with its error.
 */
#include "core/perspective.h"

#include "perspectivescene.h"

#include <QTest>

#include <cmath>
#include <random>
#include <utility>

using testsupport::PerspectiveScene;
using testsupport::sceneCorners;
using testsupport::sceneMarks;

using Precision = std::array<double, 4>;

// QTest columns need these types known to Qt's meta-type system. Precision has to be an alias,
// because the comma in std::array<double, 4> would split the macro's argument.
Q_DECLARE_METATYPE(PerspectiveScene)
Q_DECLARE_METATYPE(PerspectiveInput)
Q_DECLARE_METATYPE(Precision)

namespace {

// The mark precision is not given here and keeps its default; errorMatchesMonteCarlo sets its own
// afterwards.
PerspectiveInput inputFor(const PerspectiveScene& s)
{
    return {sceneMarks(s), double(s.imageWidth), double(s.imageHeight), s.kValue, s.distance};
}

// Angles are in degrees; size, distance, photo and K stay at the scene's defaults. A positive v
// tilts the top away, and a negative offRight or offDown puts the target to the left or above.
PerspectiveScene scene(double v, double h, double offRight, double offDown)
{
    PerspectiveScene s;
    s.vAngleDeg = v;
    s.hAngleDeg = h;
    s.offRightDeg = offRight;
    s.offDownDeg = offDown;
    return s;
}

// A vertical wall, and a camera on a pan-tilt head looking at it with the target off-centre.
PerspectiveScene wall(double pitch, double yaw, double offRight, double offDown)
{
    // Zero tilt and turn leave the target itself upright, so the angles found come from the
    // camera's pitch and yaw.
    PerspectiveScene s = scene(0, 0, offRight, offDown);
    s.cameraPitchDeg = pitch;
    s.cameraYawDeg = yaw;
    return s;
}

// The tolerance is a share of the expected value: 0.04 of 250 allows 10 either way. NaN fails,
// since comparisons with it are false, and an expected 0 would demand an exact match.
bool closeRelative(double actual, double expected, double tolerance)
{
    return std::fabs(actual - expected) <= tolerance * std::fabs(expected);
}

}  // namespace

class TestPerspective : public QObject {
    Q_OBJECT

private slots:
    void recoversScene_data();
    void recoversScene();
    void anglesAreTheCameraPitchAndTurn_data();
    void anglesAreTheCameraPitchAndTurn();
    void errorMatchesMonteCarlo_data();
    void errorMatchesMonteCarlo();
    void squarenessOfSkewedTarget_data();
    void squarenessOfSkewedTarget();
    void refusesWhatCannotBeRectangle_data();
    void refusesWhatCannotBeRectangle();
    void flagsWhatItCannotVouchFor_data();
    void flagsWhatItCannotVouchFor();
    void errorTextDecimalsFollowError_data();
    void errorTextDecimalsFollowError();
};

void TestPerspective::recoversScene_data()
{
    QTest::addColumn<PerspectiveScene>("scene");

    QTest::newRow("front-on, centred") << scene(0, 0, 0, 0);
    QTest::newRow("tilted 30, top away") << scene(30, 0, 0, 0);
    QTest::newRow("tilted -25, top towards") << scene(-25, 0, 0, 0);
    // The same tilt with the target above the middle and, in the next row, below it: the place in
    // the photo must not change the sides or angles found.
    QTest::newRow("tilted 30, 10 off-centre upwards") << scene(30, 0, 0, -10);
    QTest::newRow("tilted 30, 10 off-centre downwards") << scene(30, 0, 0, 10);
    QTest::newRow("turned 20 sideways") << scene(0, 20, 0, 0);
    QTest::newRow("turned -35, 15 off-centre right") << scene(0, -35, 15, 0);
    QTest::newRow("tilted 30, turned 20, off-centre both ways") << scene(30, 20, -12, 8);
    PerspectiveScene large = scene(15, -10, 0, 0);
    large.widthCm = 400;
    large.heightCm = 250;
    large.distance = 3;
    QTest::newRow("large in frame, 4 x 2.5 m at 3 m") << large;
    PerspectiveScene portrait = scene(20, 10, 5, -15);
    portrait.imageWidth = 4000;
    portrait.imageHeight = 6000;
    QTest::newRow("portrait photo, off-centre") << portrait;
    // The roll turns the outline in the photo but must change neither the sides nor the two
    // angles.
    PerspectiveScene rolled = scene(25, 10, 3, 3);
    rolled.rollDeg = 12;
    QTest::newRow("rolled 12 within its plane") << rolled;
    // A height seen at 70 degrees is strongly foreshortened, so small numerical errors in the
    // marks weigh more on it.
    PerspectiveScene steep = scene(70, 0, 0, 20);
    steep.distance = 12;
    steep.widthCm = 35;
    steep.heightCm = 500;
    QTest::newRow("steep 70, tall, far") << steep;
}

void TestPerspective::recoversScene()
{
    QFETCH(PerspectiveScene, scene);
    const PerspectiveResult r = solvePerspective(inputFor(scene));
    QVERIFY(r.ok());
    // Little more than floating-point error is allowed: 1e-9 of a 400 cm side is 4e-7 cm.
    QVERIFY2(closeRelative(r.widthCm, scene.widthCm, 1e-9), qPrintable(QString::number(r.widthCm, 'g', 17)));
    QVERIFY2(closeRelative(r.heightCm, scene.heightCm, 1e-9), qPrintable(QString::number(r.heightCm, 'g', 17)));
    // Squareness is how far corner 0 is from 90 degrees, so it is 0 for a true rectangle.
    QVERIFY2(std::fabs(r.squarenessDeg) < 1e-7, qPrintable(QString::number(r.squarenessDeg)));
    QVERIFY2(std::fabs(r.impliedVAngleDeg - scene.vAngleDeg) < 1e-7, qPrintable(QString::number(r.impliedVAngleDeg, 'g', 17)));
    QVERIFY2(std::fabs(r.impliedHAngleDeg - scene.hAngleDeg) < 1e-7, qPrintable(QString::number(r.impliedHAngleDeg, 'g', 17)));
    // The upper bound also rejects an infinite error, which would pass as greater than 0.
    QVERIFY(r.widthErrorCm > 0 && r.widthErrorCm < scene.widthCm);
    QVERIFY(r.heightErrorCm > 0 && r.heightErrorCm < scene.heightCm);
}

// The angles are those of the camera against the target's plane, as an inclinometer on the
// camera reads them, wherever the target sits in the photo.
void TestPerspective::anglesAreTheCameraPitchAndTurn_data()
{
    QTest::addColumn<PerspectiveScene>("scene");
    QTest::addColumn<double>("vAngle");
    QTest::addColumn<double>("hAngle");

    // The wall lies 28 degrees to the side, yet the expected turn is 0: an off-centre target must
    // not be taken for a turned one.
    QTest::newRow("pitched up 40, wall 28 to the right") << wall(40, 0, 28, 0) << 40.0 << 0.0;
    QTest::newRow("pitched up 40, wall 28 left and 12 up") << wall(40, 0, -28, -12) << 40.0 << 0.0;
    QTest::newRow("pitched down 20, wall 25 right and 10 down") << wall(-20, 0, 25, 10) << -20.0 << 0.0;
    QTest::newRow("level, panned 25 right, wall 20 to the left") << wall(0, 25, -20, 5) << 0.0 << 25.0;
    // Pitched after the pan, the turn seen in the camera's axes is atan(tan 20 / cos 30).
    QTest::newRow("panned 20 right, pitched up 30, wall 28 right")
        << wall(30, 20, 28, 0) << 30.0 << 22.79587725885847;
    // By the same formula atan(tan 15 / cos 25) = 16.47, negative because the pan is to the left.
    QTest::newRow("panned 15 left, pitched down 25, wall 20 up")
        << wall(-25, -15, 0, -20) << -25.0 << -16.4702729203279;
    PerspectiveScene leaning = wall(30, 0, 28, 0);
    // A top leaning away and a camera pitched up open the same angle, so they add up: 10 + 30 =
    // 40.
    leaning.vAngleDeg = 10;
    QTest::newRow("leaning back 10, pitched up 30, 28 to the right") << leaning << 40.0 << 0.0;
}

void TestPerspective::anglesAreTheCameraPitchAndTurn()
{
    QFETCH(PerspectiveScene, scene);
    QFETCH(double, vAngle);
    QFETCH(double, hAngle);
    const PerspectiveResult r = solvePerspective(inputFor(scene));
    QVERIFY(r.ok());
    QVERIFY2(std::fabs(r.impliedVAngleDeg - vAngle) < 1e-7, qPrintable(QString::number(r.impliedVAngleDeg, 'g', 17)));
    QVERIFY2(std::fabs(r.impliedHAngleDeg - hAngle) < 1e-7, qPrintable(QString::number(r.impliedHAngleDeg, 'g', 17)));
    QVERIFY(closeRelative(r.widthCm, scene.widthCm, 1e-9));
    QVERIFY(closeRelative(r.heightCm, scene.heightCm, 1e-9));
}

void TestPerspective::errorMatchesMonteCarlo_data()
{
    QTest::addColumn<PerspectiveScene>("scene");
    QTest::addColumn<Precision>("precision");
    QTest::addColumn<bool>("understated");
    const Precision recordMarks{1, 1, 1, 1};
    QTest::newRow("front-on") << scene(0, 0, 0, 0) << recordMarks << false;
    QTest::newRow("tilted 30, turned 20, off-centre") << scene(30, 20, -12, 8) << recordMarks << false;
    PerspectiveScene portrait = scene(20, 10, 5, -15);
    portrait.imageWidth = 4000;
    portrait.imageHeight = 6000;
    portrait.widthCm = 60;
    QTest::newRow("portrait photo, narrower target") << portrait << recordMarks << false;
    PerspectiveScene small = scene(40, 0, 0, 5);
    small.widthCm = 20;
    small.heightCm = 15;
    small.distance = 8;
    QTest::newRow("small and far, 125 pixels across: flagged") << small << recordMarks << true;
    // A 6000-pixel photo fitted into some 750 paint-area pixels: half a screen pixel is 4.
    QTest::newRow("dragged at the fitted view, 4 px") << scene(30, 20, -12, 8) << Precision{4, 4, 4, 4} << false;
    QTest::newRow("dragged at 32x, 0.1 px") << scene(30, 20, -12, 8) << Precision{0.1, 0.1, 0.1, 0.1} << false;
    // The four values go with marks 0 to 3, so mark 1 is the coarse one here. One common precision
    // for the whole outline would give a different spread.
    QTest::newRow("mixed: record, fitted view, zoomed, record")
        << scene(15, -25, 10, -5) << Precision{1, 4, 0.25, 1} << false;
    // Seen straight across, its width moves with the marks only at second order, at any zoom.
    QTest::newRow("small and far at 0.1 px: still flagged") << small << Precision{0.1, 0.1, 0.1, 0.1} << true;
}

// Each mark coordinate off by an independent normal error of its own precision: the spread of
// the solved sides must match the propagated one, or the result must say that it does not.
void TestPerspective::errorMatchesMonteCarlo()
{
    QFETCH(PerspectiveScene, scene);
    QFETCH(Precision, precision);
    QFETCH(bool, understated);
    PerspectiveInput exact = inputFor(scene);
    // Has to be set before solving, because the propagated errors depend on it.
    exact.markPrecision = precision;
    const PerspectiveResult r = solvePerspective(exact);
    QVERIFY(r.ok());
    QCOMPARE(r.errorUnderstated, understated);

    // The fixed seed repeats the same trials on every run, so a failure can be reproduced.
    std::mt19937_64 random(20261216);
    std::normal_distribution<double> pixelError(0.0, 1.0);
    constexpr int Samples = 20000;
    double sumW = 0, sumW2 = 0, sumH = 0, sumH2 = 0;
    for (int i = 0; i < Samples; ++i) {
        // Starts from the exact marks in each round, so that the errors do not pile up over the
        // samples.
        PerspectiveInput noisy = exact;
        for (std::size_t k = 0; k < 4; ++k) {
            // A unit normal number times the mark's precision has that precision as its standard
            // deviation in pixels; x and y get separate draws.
            noisy.marks[k].x += precision[k] * pixelError(random);
            noisy.marks[k].y += precision[k] * pixelError(random);
        }
        const PerspectiveResult s = solvePerspectiveGeometry(noisy);
        QVERIFY(s.ok());
        sumW += s.widthCm;
        sumW2 += s.widthCm * s.widthCm;
        sumH += s.heightCm;
        sumH2 += s.heightCm * s.heightCm;
    }
    // Sample standard deviation from running sums: the sum of squares less the squared sum over n,
    // divided by n - 1, so the 20000 results need not be stored.
    const double sdW = std::sqrt((sumW2 - sumW * sumW / Samples) / (Samples - 1));
    const double sdH = std::sqrt((sumH2 - sumH * sumH / Samples) / (Samples - 1));
    // The reported errors stand for two standard deviations, hence the 2 * sd beside them.
    const QString spreads = QStringLiteral("width: propagated %1, Monte-Carlo %2; height: propagated %3, Monte-Carlo %4")
                                .arg(r.widthErrorCm).arg(2 * sdW).arg(r.heightErrorCm).arg(2 * sdH);
    // One side spreading a fifth wider than reported is enough, as the flag covers the whole
    // result. Such a side would fail the 4 % checks below, so the test has to return here.
    if (understated) {
        // A target this small bends the sides within the marks' error: the real spread is wider.
        QVERIFY2(2 * sdW > 1.2 * r.widthErrorCm || 2 * sdH > 1.2 * r.heightErrorCm, qPrintable(spreads));
        return;
    }
    // 20000 samples estimate a spread to about 0.5 %; 4 % leaves room for the curvature that
    // the first-order propagation leaves out, and none for a factor-of-two slip.
    QVERIFY2(closeRelative(r.widthErrorCm, 2 * sdW, 0.04),
             qPrintable(spreads));
    QVERIFY2(closeRelative(r.heightErrorCm, 2 * sdH, 0.04),
             qPrintable(spreads));
}

void TestPerspective::squarenessOfSkewedTarget_data()
{
    QTest::addColumn<PerspectiveScene>("scene");
    PerspectiveScene obtuse = scene(0, 0, 0, 0);
    // Corner 0 becomes 90 + 3 = 93 degrees. The solver must report the signed difference, so the
    // next row expects -2 for 88.
    obtuse.skewDeg = 3;
    QTest::newRow("front-on, corner 0 at 93") << obtuse;
    PerspectiveScene acute = scene(30, 20, -12, 8);
    acute.skewDeg = -2;
    QTest::newRow("tilted and turned, corner 0 at 88") << acute;
}

void TestPerspective::squarenessOfSkewedTarget()
{
    QFETCH(PerspectiveScene, scene);
    const PerspectiveResult r = solvePerspective(inputFor(scene));
    QVERIFY(r.ok());
    QVERIFY2(std::fabs(r.squarenessDeg - scene.skewDeg) < 1e-7, qPrintable(QString::number(r.squarenessDeg, 'g', 17)));
    // A skewed target is still measured and not refused, and its sides come out right; the
    // squareness is what tells that it is no rectangle.
    QVERIFY(closeRelative(r.widthCm, scene.widthCm, 1e-9));
    QVERIFY(closeRelative(r.heightCm, scene.heightCm, 1e-9));
}

void TestPerspective::refusesWhatCannotBeRectangle_data()
{
    QTest::addColumn<PerspectiveInput>("input");
    // Held as an int, which QTest can store and print without registering the enum.
    QTest::addColumn<int>("status");

    const PerspectiveInput good = inputFor(scene(30, 20, -12, 8));
    const int notRectangle = int(PerspectiveStatus::NotRectangle);
    const int notPositive = int(PerspectiveStatus::InputsNotPositive);

    PerspectiveInput bowTie = good;
    // The sides from 1 to 2 and from 3 to 0 now run along the diagonals of the good outline and
    // cross.
    std::swap(bowTie.marks[2], bowTie.marks[3]);
    QTest::newRow("bow-tie: marks 2 and 3 swapped") << bowTie << notRectangle;

    // A wide target turned so far that its near side comes round behind the camera.
    PerspectiveScene wrapped = scene(0, 70, 0, 0);
    wrapped.widthCm = 300;
    wrapped.distance = 1;
    PerspectiveInput behind = inputFor(wrapped);
    // Half the width, 1.5 m, times sin 70 = 0.94 brings the near side 1.41 m towards the camera,
    // more than the 1 m distance. The check makes sure that the row really has a corner behind the
    // camera.
    QVERIFY(sceneCorners(wrapped)[0].z < 0);
    QTest::newRow("corner behind the camera") << behind << notRectangle;

    PerspectiveInput dart = good;
    // Mark 2 inside the triangle of the other three: the outline folds in at it.
    const MarkPoint mid{(good.marks[1].x + good.marks[3].x) / 2, (good.marks[1].y + good.marks[3].y) / 2};
    // A fifth of the way from the middle of the diagonal between marks 1 and 3 towards mark 0, so
    // mark 2 is on the wrong side of that diagonal and the outline is not convex.
    dart.marks[2] = {mid.x + 0.2 * (good.marks[0].x - mid.x), mid.y + 0.2 * (good.marks[0].y - mid.y)};
    QTest::newRow("dart: mark 2 folded inside") << dart << notRectangle;

    PerspectiveInput line = good;
    line.marks = {MarkPoint{100, 100}, MarkPoint{200, 200}, MarkPoint{300, 300}, MarkPoint{400, 400}};
    QTest::newRow("marks on one line") << line << notRectangle;

    PerspectiveInput together = good;
    // Sides of zero length have no direction, and must end in a status rather than in a size.
    together.marks = {MarkPoint{100, 100}, MarkPoint{100, 100}, MarkPoint{100, 100}, MarkPoint{100, 100}};
    QTest::newRow("all marks on one point") << together << notRectangle;

    PerspectiveInput zeroK = good;
    zeroK.kValue = 0;
    QTest::newRow("K 0") << zeroK << notPositive;
    PerspectiveInput negativeDistance = good;
    negativeDistance.distance = -3;
    QTest::newRow("distance -3") << negativeDistance << notPositive;
    PerspectiveInput nanK = good;
    // NaN compares false with every number, so a test for kValue <= 0 would let it through; it
    // must be refused as not positive.
    nanK.kValue = std::nan("");
    QTest::newRow("K not a number") << nanK << notPositive;
}

void TestPerspective::refusesWhatCannotBeRectangle()
{
    QFETCH(PerspectiveInput, input);
    QFETCH(int, status);
    QCOMPARE(int(solvePerspective(input).status), status);
}

void TestPerspective::flagsWhatItCannotVouchFor_data()
{
    QTest::addColumn<PerspectiveInput>("input");
    QTest::addColumn<bool>("mirrored");
    QTest::addColumn<bool>("outside");
    QTest::addColumn<int>("errorUnknown");

    const PerspectiveInput good = inputFor(scene(30, 20, -12, 8));
    const int known = int(ErrorUnknown::None);
    QTest::newRow("clockwise, inside") << good << false << false << known;
    PerspectiveInput mirrored = good;
    // Mark 0 stays while 1 and 3 change places, which reverses the order around the outline.
    std::swap(mirrored.marks[1], mirrored.marks[3]);
    QTest::newRow("counter-clockwise") << mirrored << true << false << known;
    PerspectiveInput edge = good;
    // The photo's edge lies half a pixel before coordinate 0, and a mark right on it still counts
    // as inside.
    edge.marks[0] = {-0.5, -0.5};
    QTest::newRow("on the photo's corner: inside") << edge << false << false << known;
    PerspectiveInput out = good;
    out.marks[0].x = -3;
    QTest::newRow("3 px beyond the left edge") << out << false << true << known;
    PerspectiveInput below = good;
    below.marks[2].y = good.imageHeight + 1;
    QTest::newRow("1 px below the bottom edge") << below << false << true << known;

    PerspectiveInput square{{MarkPoint{1000, 1000}, {2000, 1000}, {2000, 2000}, {1000, 2000}}, 4000, 3000, 0.0002, 10};
    // Marks 0 and 2 lie on y = x, and mark 3 goes to (1500, 1500.004), 0.004 below that line. The
    // outline stays just convex, so it is solved, but without a usable error.
    PerspectiveInput inLine = square;
    inLine.marks[3] = {1500, 1500.004};  // a hair's breadth off the diagonal from mark 1 to mark 3
    QTest::newRow("three marks almost on one line") << inLine << false << false << int(ErrorUnknown::MarksNearlyInLine);
    PerspectiveInput tiny = square;
    // With sides of 0.01 pixel the shape can still be solved, but no error can be given for it.
    tiny.marks = {MarkPoint{1000, 1000}, {1000.01, 1000}, {1000.01, 1000.01}, {1000, 1000.01}};
    QTest::newRow("marks a hundredth of a pixel apart") << tiny << false << false << int(ErrorUnknown::MarksTooClose);
}

void TestPerspective::flagsWhatItCannotVouchFor()
{
    QFETCH(PerspectiveInput, input);
    QFETCH(bool, mirrored);
    QFETCH(bool, outside);
    QFETCH(int, errorUnknown);
    const PerspectiveResult r = solvePerspective(input);
    // The flags are warnings and not refusals: a result comes back for every row here.
    QVERIFY(r.ok());
    QCOMPARE(r.marksMirrored, mirrored);
    QCOMPARE(r.marksOutsidePhoto, outside);
    QCOMPARE(int(r.errorUnknown), errorUnknown);
    // The errors are finite exactly when errorUnknown is None, so a caller has to check before
    // calculating with them.
    QCOMPARE(std::isfinite(r.widthErrorCm), errorUnknown == int(ErrorUnknown::None));
    QCOMPARE(std::isfinite(r.heightErrorCm), errorUnknown == int(ErrorUnknown::None));
    if (mirrored) {
        // The same outline numbered the other way round: width and height change places.
        PerspectiveInput clockwise = input;
        std::swap(clockwise.marks[1], clockwise.marks[3]);
        const PerspectiveResult c = solvePerspective(clockwise);
        QVERIFY(!c.marksMirrored);
        // With marks 1 and 3 exchanged, the side from mark 0 to mark 1 is the neighbouring one, so
        // what was the height is now reported as the width.
        QVERIFY(closeRelative(r.widthCm, c.heightCm, 1e-9));
        QVERIFY(closeRelative(r.heightCm, c.widthCm, 1e-9));
    }
}

void TestPerspective::errorTextDecimalsFollowError_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("error");
    QTest::addColumn<QString>("decimal");
    QTest::addColumn<QString>("text");
    QTest::newRow("error 0.2: one decimal") << 101.27 << 0.2 << "." << "101.3 ± 0.2 cm";
    // 0.04 would round to 0.0 at one decimal, so a second decimal is used, for the value as well.
    QTest::newRow("error 0.04: two decimals") << 101.274 << 0.04 << "." << "101.27 ± 0.04 cm";
    QTest::newRow("error 3.6: still one decimal") << 250.0 << 3.6 << "." << "250.0 ± 3.6 cm";
    QTest::newRow("comma separator") << 70.04 << 0.21 << "," << "70,0 ± 0,2 cm";
    // An infinite error means unknown: it is shown as a question mark, and the value gets one
    // decimal.
    QTest::newRow("unknown error") << 70.04 << qInf() << "." << "70.0 ± ? cm";
    // -0.01 rounds to zero at one decimal, and the minus sign is dropped so that no -0.0 appears.
    QTest::newRow("tiny negative shows no sign") << -0.01 << 0.3 << "." << "0.0 ± 0.3 cm";
}

void TestPerspective::errorTextDecimalsFollowError()
{
    QFETCH(double, value);
    QFETCH(double, error);
    QFETCH(QString, decimal);
    QFETCH(QString, text);
    // The second field gets whichever of point and comma is not the decimal sign, so the two never
    // clash.
    const NumberFormat format{decimal.toStdString(), decimal == "," ? "." : ","};
    QCOMPARE(QString::fromStdString(formatWithError(value, error, format)), text);
}

QTEST_APPLESS_MAIN(TestPerspective)
#include "tst_perspective.moc"
