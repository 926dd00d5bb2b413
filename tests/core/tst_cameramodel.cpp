/*
 * Compares the lens model with OpenCV and then checks that the perspective solve and the edge
 * mapping use it consistently. The same five lenses, supplied by addLenses(), run through
 * distortion, undistortion, the two-way mapping and a full solve of a distorted scene. Two further
 * tests pin down the cases without distortion: an empty correction must change no bit of the
 * result, and a pinhole camera must agree with the plain K model. Points with no undistorted
 * counterpart must be refused instead of answered with a number.
 */
#include "core/cameramodel.h"
#include "core/lensmapping.h"
#include "core/perspective.h"

#include "perspectivescene.h"

#include <QTest>

#include <opencv2/calib3d.hpp>

#include <cmath>
#include <cstring>
#include <vector>

using testsupport::PerspectiveScene;
using testsupport::sceneMarks;

Q_DECLARE_METATYPE(CameraModel)
Q_DECLARE_METATYPE(MarkPoint)

namespace {

CameraModel camera(double k1, double k2, double p1, double p2, double k3)
{
    CameraModel c;
    c.focalLength = 3200;
    c.principalX = 2980;  // off the centre of a 6000 x 4000 photo, as a real lens is
    c.principalY = 2024;
    c.k1 = k1;
    c.k2 = k2;
    c.p1 = p1;
    c.p2 = p2;
    c.k3 = k3;
    return c;
}

// Row-major, with the same focal length for x and y, because the model has square pixels.
cv::Matx33d cameraMatrix(const CameraModel& c) { return {c.focalLength, 0, c.principalX, 0, c.focalLength, c.principalY, 0, 0, 1}; }
// OpenCV fixes this order: k1, k2, p1, p2 and only then k3. Swapping entries would still compile
// and would compare different lenses.
std::vector<double> coefficients(const CameraModel& c) { return {c.k1, c.k2, c.p1, c.p2, c.k3}; }

// Ideal pixels over the whole 6000 x 4000 photo, corners included.
std::vector<MarkPoint> photoGrid()
{
    std::vector<MarkPoint> points;
    for (int i = 0; i <= 6; ++i)
        for (int j = 0; j <= 4; ++j)
            points.push_back({i * 1000.0, j * 1000.0});
    return points;
}

// Serves four tests, two of which undistort the whole photo grid, so a new lens must not fold
// inside the photo. With k1 = -0.08 alone, the distorted radius peaks at an ideal radius of sqrt(1
// / 0.24) = 2.04, where it reaches 1.36. The farthest corner, (6000, 0), lies 3636 px from the
// principal point, a normalised radius of 1.14, so it is still within reach.
void addLenses()
{
    QTest::addColumn<CameraModel>("camera");
    QTest::newRow("barrel, k1 only") << camera(-0.08, 0, 0, 0, 0);
    QTest::newRow("pincushion, k1 and k2") << camera(0.08, 0.015, 0, 0, 0);
    QTest::newRow("tangential only") << camera(0, 0, 0.002, -0.0015, 0);
    QTest::newRow("all five, wide-angle phone") << camera(-0.2, 0.06, 0.0007, -0.0004, -0.005);
    QTest::newRow("strong k3") << camera(-0.05, -0.01, 0.0003, 0.0002, 0.035);
}

}  // namespace

class TestCameraModel : public QObject {
    Q_OBJECT

private slots:
    void distortsAsOpenCvProjects_data() { addLenses(); }
    void distortsAsOpenCvProjects();
    void undistortsAsOpenCvDoes_data() { addLenses(); }
    void undistortsAsOpenCvDoes();
    void refusesWhatHasNoUndistortedPoint_data();
    void refusesWhatHasNoUndistortedPoint();
    void withoutCorrectionSolveIsUnchanged();
    void pinholeCameraIsTodaysModel();
    void correctedSolveRecoversDistortedScene_data() { addLenses(); }
    void correctedSolveRecoversDistortedScene();
    void edgeMappingGoesBothWays_data() { addLenses(); }
    void edgeMappingGoesBothWays();
};

void TestCameraModel::distortsAsOpenCvProjects()
{
    // The fetched variable hides the helper function camera() for the rest of this body.
    QFETCH(CameraModel, camera);
    const std::vector<MarkPoint> ideal = photoGrid();
    // Each ideal pixel becomes a ray at depth 1. With zero rotation and translation, projectPoints
    // then applies nothing but the lens coefficients and the camera matrix, which is what
    // distortPoint has to match.
    std::vector<cv::Point3d> rays;
    for (const MarkPoint& p : ideal)
        rays.emplace_back((p.x - camera.principalX) / camera.focalLength, (p.y - camera.principalY) / camera.focalLength, 1.0);
    std::vector<cv::Point2d> projected;
    cv::projectPoints(rays, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), cameraMatrix(camera), coefficients(camera), projected);
    for (std::size_t i = 0; i < ideal.size(); ++i) {
        const MarkPoint ours = distortPoint(camera, ideal[i]);
        QVERIFY2(std::hypot(ours.x - projected[i].x, ours.y - projected[i].y) < 1e-8,
                 qPrintable(QStringLiteral("(%1, %2): ours (%3, %4), OpenCV (%5, %6)")
                                .arg(ideal[i].x).arg(ideal[i].y).arg(ours.x, 0, 'f', 9).arg(ours.y, 0, 'f', 9)
                                .arg(projected[i].x, 0, 'f', 9).arg(projected[i].y, 0, 'f', 9)));
    }
}

// Edge fitting samples the sides in the corrected geometry and maps the corners it finds back:
// the way back must land on the photo point the way there started from.
void TestCameraModel::edgeMappingGoesBothWays()
{
    QFETCH(CameraModel, camera);
    // An empty correction must report itself as the identity, and a lens with distortion must not.
    QVERIFY(lensPointMapping(LensCorrection{}).identity());
    const PointMapping mapping = lensPointMapping(lensCorrectionFor(camera));
    QVERIFY(!mapping.identity());
    for (const MarkPoint& photo : photoGrid()) {
        const std::optional<MarkPoint> expected = undistortPoint(camera, photo);
        // QVERIFY leaves the function on failure, so the optional is not dereferenced below when
        // it is empty.
        QVERIFY(expected);
        const MarkPoint corrected = mapping.corrected(photo);
        QVERIFY(std::hypot(corrected.x - expected->x, corrected.y - expected->y) < 1e-9);
        const MarkPoint back = mapping.photo(corrected);
        // Looser than the 1e-9 px allowed on the way there, but still only a hundred-thousandth of
        // a pixel.
        QVERIFY2(std::hypot(back.x - photo.x, back.y - photo.y) < 1e-5,
                 qPrintable(QStringLiteral("(%1, %2) came back as (%3, %4)")
                                .arg(photo.x).arg(photo.y).arg(back.x, 0, 'f', 7).arg(back.y, 0, 'f', 7)));
    }
}

void TestCameraModel::undistortsAsOpenCvDoes()
{
    QFETCH(CameraModel, camera);
    std::vector<cv::Point2d> photo;
    for (const MarkPoint& p : photoGrid())
        photo.emplace_back(p.x, p.y);
    // The camera matrix is passed twice: first to normalise the photo points, and last to turn the
    // result back into pixels. Without the last one OpenCV would return normalised coordinates,
    // which cannot be compared with undistortPoint.
    std::vector<cv::Point2d> opencv;
    // OpenCV stops after five steps unless told otherwise; let it run to its own convergence.
    cv::undistortPoints(photo, opencv, cameraMatrix(camera), coefficients(camera), cv::noArray(), cameraMatrix(camera),
                        cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 1000, 1e-15));
    for (std::size_t i = 0; i < photo.size(); ++i) {
        const std::optional<MarkPoint> ours = undistortPoint(camera, {photo[i].x, photo[i].y});
        QVERIFY2(ours, qPrintable(QStringLiteral("(%1, %2) refused").arg(photo[i].x).arg(photo[i].y)));
        // Back through the lens it lands where it started, to the promised millionth of a pixel.
        const MarkPoint back = distortPoint(camera, *ours);
        // This check does not depend on OpenCV: it feeds our own answer back through our own
        // forward model. The comparison with OpenCV below is a hundred times looser.
        QVERIFY(std::hypot(back.x - photo[i].x, back.y - photo[i].y) <= 1e-6);
        QVERIFY2(std::hypot(ours->x - opencv[i].x, ours->y - opencv[i].y) < 1e-4,
                 qPrintable(QStringLiteral("(%1, %2): ours (%3, %4), OpenCV (%5, %6)")
                                .arg(photo[i].x).arg(photo[i].y).arg(ours->x, 0, 'f', 6).arg(ours->y, 0, 'f', 6)
                                .arg(opencv[i].x, 0, 'f', 6).arg(opencv[i].y, 0, 'f', 6)));
    }
}

void TestCameraModel::refusesWhatHasNoUndistortedPoint_data()
{
    QTest::addColumn<CameraModel>("camera");
    QTest::addColumn<MarkPoint>("photo");
    // Strong barrel: the radius 1 + k1 r^3 peaks at r = 0.816 (a normalised radius of 0.544),
    // so nothing in the ideal image reaches a normalised radius of 0.7.
    QTest::newRow("beyond the fold of strong barrel") << camera(-0.5, 0, 0, 0, 0) << MarkPoint{2980 + 0.7 * 3200, 2024};
    QTest::newRow("mark not a number") << camera(-0.1, 0, 0, 0, 0) << MarkPoint{std::nan(""), 100};
    QTest::newRow("mark infinitely far") << camera(-0.1, 0, 0, 0, 0) << MarkPoint{HUGE_VAL, 100};
    // The focal length divides pixel offsets when they are normalised, so 0 has to be refused and
    // must not come out as an infinite or undefined point.
    CameraModel noFocal = camera(-0.1, 0, 0, 0, 0);
    noFocal.focalLength = 0;
    QTest::newRow("focal length 0") << noFocal << MarkPoint{100, 100};
    CameraModel nanCoefficient = camera(std::nan(""), 0, 0, 0, 0);
    QTest::newRow("coefficient not a number") << nanCoefficient << MarkPoint{100, 100};
}

void TestCameraModel::refusesWhatHasNoUndistortedPoint()
{
    QFETCH(CameraModel, camera);
    QFETCH(MarkPoint, photo);
    QVERIFY(!undistortPoint(camera, photo));
}

namespace {

// Stricter than ==, since 0.0 and -0.0 count as different, yet a NaN equals another NaN with the
// same bits. Results holding NaN can therefore still be compared.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Takes in the status and the flag as well as the numbers. A field added to PerspectiveResult has
// to be added here too, or a change in it goes unnoticed.
bool sameResult(const PerspectiveResult& a, const PerspectiveResult& b)
{
    return a.status == b.status && sameBits(a.widthCm, b.widthCm) && sameBits(a.heightCm, b.heightCm)
           && sameBits(a.widthErrorCm, b.widthErrorCm) && sameBits(a.heightErrorCm, b.heightErrorCm)
           && a.errorUnderstated == b.errorUnderstated && sameBits(a.squarenessDeg, b.squarenessDeg)
           && sameBits(a.impliedVAngleDeg, b.impliedVAngleDeg) && sameBits(a.impliedHAngleDeg, b.impliedHAngleDeg);
}

// Tilted on both axes and off to one side, so that neither angle nor offset is zero and an error
// in one axis cannot hide behind symmetry.
PerspectiveScene tiltedScene()
{
    PerspectiveScene s;
    s.vAngleDeg = 30;
    s.hAngleDeg = 20;
    s.offRightDeg = -22;
    s.offDownDeg = 14;
    return s;
}

PerspectiveInput inputFor(const PerspectiveScene& s)
{
    PerspectiveInput in;
    in.marks = sceneMarks(s);
    in.imageWidth = s.imageWidth;
    in.imageHeight = s.imageHeight;
    in.kValue = s.kValue;
    in.distance = s.distance;
    return in;
}

}  // namespace

// Bit equality leaves no room for rounding, so an empty correction may not add even a
// harmless-looking extra operation to either solve.
void TestCameraModel::withoutCorrectionSolveIsUnchanged()
{
    const PerspectiveInput input = inputFor(tiltedScene());
    QVERIFY(sameResult(solvePerspective(input, LensCorrection{}), solvePerspective(input)));
    QVERIFY(sameResult(solvePerspectiveGeometry(input, LensCorrection{}), solvePerspectiveGeometry(input)));
}

void TestCameraModel::pinholeCameraIsTodaysModel()
{
    const PerspectiveInput input = inputFor(tiltedScene());
    const CameraModel pinhole = pinholeCamera(input.kValue, input.imageWidth, input.imageHeight);
    QVERIFY(!pinhole.hasDistortion());
    const PerspectiveResult today = solvePerspective(input);
    // The numbers may take another route through the correction here, hence tolerances in place of
    // the bit comparison used for the empty correction.
    const PerspectiveResult modelled = solvePerspective(input, lensCorrectionFor(pinhole));
    QVERIFY(modelled.ok());
    QVERIFY(std::fabs(modelled.widthCm - today.widthCm) < 1e-9 * today.widthCm);
    QVERIFY(std::fabs(modelled.heightCm - today.heightCm) < 1e-9 * today.heightCm);
    QVERIFY(std::fabs(modelled.impliedVAngleDeg - today.impliedVAngleDeg) < 1e-9);
    // Its focal length stands in for K: a record without one still solves.
    PerspectiveInput noK = input;
    noK.kValue = 0;
    QVERIFY(solvePerspective(noK, lensCorrectionFor(pinhole)).ok());
    QVERIFY(!solvePerspective(noK).ok());
}

// The scene through the lens: its marks where the lens puts them. The solve with the lens's
// correction must give the truth back, and without it must miss by far more.
void TestCameraModel::correctedSolveRecoversDistortedScene()
{
    QFETCH(CameraModel, camera);
    PerspectiveScene s = tiltedScene();
    // Has to come before inputFor(), which both places the marks with this K and copies it into
    // the input. With 1 / 3200 the scene has the same focal length as the lens.
    s.kValue = 1.0 / camera.focalLength;
    PerspectiveInput input = inputFor(s);
    // sceneMarks puts the principal point at the centre; move it where this lens has it.
    for (MarkPoint& m : input.marks)
        m = distortPoint(camera, {m.x - s.imageWidth / 2.0 + camera.principalX, m.y - s.imageHeight / 2.0 + camera.principalY});
    // The marks are exact apart from rounding, so size must come back to a millionth and the
    // corners must be square to within 1e-5 degrees.
    const PerspectiveResult corrected = solvePerspective(input, lensCorrectionFor(camera));
    QVERIFY(corrected.ok());
    QVERIFY2(std::fabs(corrected.widthCm - s.widthCm) < 1e-6 * s.widthCm, qPrintable(QString::number(corrected.widthCm, 'g', 12)));
    QVERIFY2(std::fabs(corrected.heightCm - s.heightCm) < 1e-6 * s.heightCm, qPrintable(QString::number(corrected.heightCm, 'g', 12)));
    QVERIFY(std::fabs(corrected.squarenessDeg) < 1e-5);
    QVERIFY(std::isfinite(corrected.widthErrorCm) && corrected.widthErrorCm > 0);

    // Same marks without the correction. Either the solve fails or the worse of the two sizes is
    // off by more than 1e-4, a hundred times the error allowed above; otherwise the lens would be
    // too weak to prove anything.
    const PerspectiveResult plain = solvePerspective(input);
    const double plainError = std::max(std::fabs(plain.widthCm / s.widthCm - 1), std::fabs(plain.heightCm / s.heightCm - 1));
    QVERIFY2(!plain.ok() || plainError > 1e-4, qPrintable(QString::number(plainError)));
}

QTEST_APPLESS_MAIN(TestCameraModel)
#include "tst_cameramodel.moc"
