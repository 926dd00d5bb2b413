/*
 * Runs the camera calibration end to end on rendered photos of a known lens, so that the fitted
 * focal length, centre and distortion can be held against the truth. knownLens() and poses() feed
 * the renderer, renderPhotos() and photographedBoard() save its pictures in temporary folders, and
 * inputFor() turns their paths into the input for calibrateCamera(). The chessboard photos are
 * shared between tests, so a test may copy or read these files but must not change them. Some
 * tests go straight to one step instead: refitCalibration() on points already found, spreadViews()
 * on computed points, sharedCameraInfo() on small JPEGs.
 */
#include "app/calibration.h"

#include "cameraexif.h"

#include "files/cameraprofile.h"

#include "calibrationscene.h"
#include "testfiles.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <cmath>
#include <random>

using testsupport::BoardPose;
using testsupport::PatternSpec;
using testsupport::RenderedPattern;

// Lets these types travel through the test data columns and QFETCH. The macro has to stand at
// global scope, outside the namespace below.
Q_DECLARE_METATYPE(PatternSpec)
Q_DECLARE_METATYPE(CalibrationPattern)
Q_DECLARE_METATYPE(BoardPose)

namespace {

// photoOfAnotherSizeIsToldOfAndTheRestFit() spells this size and its half out in the message it
// expects, and knownLens() places its centre for it, so these change together.
constexpr int Width = 1800;   // larger than the search side, so every photo is searched
constexpr int Height = 1200;  // reduced and refined at full size

// The principal point lies 11.3 px right of the picture's centre (900, 600) and 11.4 px above it.
// A fit that merely took the centre would be about 16 px off, far outside the 1 px that
// recoversKnownLens() allows.
CameraModel knownLens()
{
    CameraModel lens;
    lens.focalLength = 1500;
    lens.principalX = 911.3;
    lens.principalY = 588.6;
    lens.k1 = -0.16;
    lens.k2 = 0.09;
    lens.p1 = 0.0006;
    lens.p2 = -0.0004;
    return lens;
}

// Tilted and turned both ways, near the centre and out in the corners where the lens bends most.
std::vector<BoardPose> poses(double z)
{
    // Callers take the first poses of this list, so the order counts: the first five already hold
    // a frontal view and tilts both ways about both axes. The last number is the distance, scaled
    // for some: with z = 50 it runs from 45 to 55.
    return {
        {0, 0, 0, 0, 0, z},         {28, 0, 3, 0, 2, z},         {-28, 0, -4, 0, -2, z},
        {0, 30, 0, 3, 0, z},        {0, -30, 5, -3, 0, z},       {20, 22, 10, -9, -6, z * 1.05},
        {-22, 18, -8, 9, -6, z * 1.05}, {18, -20, 12, -9, 6, z * 1.05}, {-20, -24, -6, 9, 6, z * 1.05},
        {10, 10, 30, 0, 0, z * 0.9}, {35, -10, -15, 0, 3, z * 1.1},  {-12, 35, 6, -5, 3, z * 1.1},
    };
}

// Rendering is the slow part of these tests (under the sanitizers above all): the
// chessboard's photos, which every test uses, are rendered once and shared.
QStringList chessboardPhotos(int count);

// Photo i shows pose i and is saved as p<i>.bmp, so results can be matched to poses by index.
// There are twelve poses and the index is not checked, so count must not exceed 12. The paths hold
// only as long as dir lives, since QTemporaryDir deletes its folder when destroyed.
QStringList renderPhotos(const QTemporaryDir& dir, const PatternSpec& pattern, double z, int count)
{
    // Built on the first call and kept, which works because the lens and the picture size are the
    // same for every pattern and pose.
    static const testsupport::UndistortMap map = testsupport::undistortMap(knownLens(), Width, Height);
    QStringList paths;
    const std::vector<BoardPose> all = poses(z);
    for (int i = 0; i < count; ++i) {
        QImage photo;
        testsupport::renderPattern(pattern, all[std::size_t(i)], knownLens(), map, 2, photo);
        const QString path = dir.filePath(QStringLiteral("p%1.bmp").arg(i));
        // QVERIFY cannot be used here, as it leaves the function with a plain return and this one
        // returns a value. qFatal ends the whole test program instead.
        if (!photo.save(path))
            qFatal("cannot write %s", qPrintable(path));
        paths << path;
    }
    return paths;
}

// The chessboard photographed as a camera does, blurred and noisy, saved as a JPEG.
QString photographedBoard(const QTemporaryDir& dir, const QString& name, const BoardPose& pose, std::uint32_t seed)
{
    static const testsupport::UndistortMap map = testsupport::undistortMap(knownLens(), Width, Height);
    QImage rendered;
    testsupport::renderPattern(PatternSpec{RenderedPattern::Chessboard, 9, 6, 3.0}, pose, knownLens(), map, 2, rendered);
    const QString path = dir.filePath(name);
    // viewsWithoutTiltAreRefused() passes another seed for each shot, so that repeated shots of
    // one pose are not the same picture five times over. 92 is the JPEG quality.
    if (!testsupport::photographed(rendered, 0.8, 2.0, seed).save(path, "JPEG", 92))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QStringList chessboardPhotos(int count)
{
    // Static, so that the folder lasts until the program ends; a local one would delete the photos
    // on return and leave paths to nothing. It stands before the list because the list's
    // initialiser writes into it.
    static const QTemporaryDir dir;
    static const QStringList all = renderPhotos(dir, PatternSpec{RenderedPattern::Chessboard, 9, 6, 3.0}, 50, 12);
    // The first call renders all twelve, however few are asked for. A count above 12 gives just
    // the twelve, as mid() stops at the end of the list.
    return all.mid(0, count);
}

// The pattern is given apart from the spec because the renderer and the calibration each have
// their own enum for it; the caller has to pass a pair that agrees. Fields not set here keep their
// defaults, and tests that need others set them on the returned input.
CalibrationInput inputFor(const PatternSpec& spec, CalibrationPattern pattern, const QStringList& photos)
{
    CalibrationInput in;
    for (const QString& p : photos)
        in.photos.push_back(p.toStdString());
    in.pattern = pattern;
    in.columns = spec.columns;
    in.rows = spec.rows;
    in.spacingCm = spec.spacingCm;
    return in;
}

}  // namespace

// Qt Test pairs a test with the slot of the same name ending in _data and runs it once for each
// row made there, so the two must be renamed together.
class TestCalibration : public QObject {
    Q_OBJECT

private slots:
    void gridsOpenCvCannotSearchAreRefusedFirst_data();
    void gridsOpenCvCannotSearchAreRefusedFirst();
    void fifoAmongPhotosIsRefusedAtOnce();
    void photoOfAnotherSizeIsToldOfAndTheRestFit();
    void viewsWithoutTiltAreRefused_data();
    void viewsWithoutTiltAreRefused();
    void largeSetFitsAWellSpreadSubset();
    void spreadViewsKeepTheExtremesAndNeverVary();
    void recoversKnownLens_data();
    void recoversKnownLens();
    void refusesTooFewPhotosWithPattern();
    void outlierIsFlaggedAndCanBeLeftOut();
    void stopsWhenCancelled();
    void profileGetsThePhotosSharedCamera_data();
    void profileGetsThePhotosSharedCamera();
};

void TestCalibration::gridsOpenCvCannotSearchAreRefusedFirst_data()
{
    QTest::addColumn<CalibrationPattern>("pattern");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    // The short side comes once as columns, once as rows and once as both, so a check of one side
    // alone would fail a row. OpenCV's chessboard search demands more than two inner corners each
    // way.
    QTest::newRow("chessboard 2x6") << CalibrationPattern::Chessboard << 2 << 6;
    QTest::newRow("chessboard 6x2") << CalibrationPattern::Chessboard << 6 << 2;
    QTest::newRow("chessboard 2x2") << CalibrationPattern::Chessboard << 2 << 2;
    QTest::newRow("circles 1x5") << CalibrationPattern::Circles << 1 << 5;
    QTest::newRow("asymmetric circles 4x1001") << CalibrationPattern::AsymmetricCircles << 4 << 1001;
}

// OpenCV throws, or asserts, on such grids deep inside its search: nothing reaches it.
void TestCalibration::gridsOpenCvCannotSearchAreRefusedFirst()
{
    QFETCH(CalibrationPattern, pattern);
    QFETCH(int, columns);
    QFETCH(int, rows);
    // Five photos of a good 9 x 6 board are enough for a fit, so the refusal can come only from
    // the grid set below.
    CalibrationInput in = inputFor(PatternSpec{RenderedPattern::Chessboard, 9, 6, 3.0}, pattern, chessboardPhotos(5));
    in.columns = columns;
    in.rows = rows;
    const CalibrationResult r = calibrateCamera(in);
    QVERIFY(!r.calibrated);
    // A photo that was searched without success still gets an entry, so an empty list shows that
    // the grid was refused before the photos were taken up.
    QVERIFY(r.photos.empty());
    QVERIFY2(r.message.starts_with("The grid cannot be searched for: "), r.message.c_str());
    QVERIFY2(r.message.find("OpenCV") == std::string::npos, r.message.c_str());

    // The search is also called directly, without calibrateCamera() and its check in front: it has
    // to return no points for such a grid, not throw.
    const QImage photo(QString::fromStdString(in.photos[0]));
    const QImage gray = photo.convertToFormat(QImage::Format_Grayscale8);
    // gray has to live through this call, which gets a pointer to its pixels. The row length in
    // bytes goes along because QImage aligns its rows to 32 bits, so it can exceed the width.
    QVERIFY(findCalibrationPattern({gray.constBits(), gray.width(), gray.height(), long(gray.bytesPerLine())}, pattern,
                                   columns, rows)
                .empty());
}

void TestCalibration::fifoAmongPhotosIsRefusedAtOnce()
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("IMG_0003.jpg"));
    // The owner may read and write, so opening the FIFO would block and not simply fail for lack
    // of rights.
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QStringList photos = chessboardPhotos(6);
    // Six good photos remain beside the FIFO, one more than a fit needs. Results keep the order of
    // the input, so the FIFO's entry is number 2 of 7.
    photos.insert(2, fifo);
    // Nobody writes to the FIFO: a reader that opens it waits for good, and the test times out.
    const CalibrationResult r = calibrateCamera(inputFor(PatternSpec{RenderedPattern::Chessboard, 9, 6, 3.0},
                                                         CalibrationPattern::Chessboard, photos));
    QVERIFY2(r.calibrated, r.message.c_str());
    QCOMPARE(r.photos.size(), std::size_t(7));
    QCOMPARE(QString::fromStdString(r.photos[2].error), QStringLiteral("Not a regular file: it is a FIFO (named pipe)"));
    QVERIFY(!r.photos[2].found);
}

// One photo of another size, first or not, is left out with its reason; the others fit.
void TestCalibration::photoOfAnotherSizeIsToldOfAndTheRestFit()
{
    QTemporaryDir dir;
    QImage odd(QString(chessboardPhotos(1)[0]));
    const QString oddPath = dir.filePath(QStringLiteral("odd.png"));
    QVERIFY(odd.scaled(Width / 2, Height / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(oddPath));
    QStringList photos = chessboardPhotos(7);
    // Put first, so that a size taken from the first photo would fail the test. The majority has
    // to decide: seven photos of 1800 x 1200 against one of 900 x 600.
    photos.prepend(oddPath);
    const CalibrationResult r = calibrateCamera(inputFor(PatternSpec{RenderedPattern::Chessboard, 9, 6, 3.0},
                                                         CalibrationPattern::Chessboard, photos));
    QVERIFY2(r.calibrated, r.message.c_str());
    QCOMPARE(QString::fromStdString(r.photos[0].error),
             QStringLiteral("its size, 900 x 600, differs from the 1800 x 1200 that most of the photos have"));
    for (std::size_t i = 1; i < r.photos.size(); ++i)
        QVERIFY2(r.photos[i].error.empty() && r.photos[i].found, r.photos[i].error.c_str());
    QCOMPARE(r.profile.imageWidth, Width);
    // Half a percent of 1500 is 7.5 px.
    QVERIFY(std::fabs(r.profile.camera.focalLength / knownLens().focalLength - 1) < 0.005);
}

void TestCalibration::viewsWithoutTiltAreRefused_data()
{
    QTest::addColumn<QList<BoardPose>>("poses");
    // Five files meet the required number of photos, yet they show a single view and so tell the
    // fit no more about the lens than one would.
    const BoardPose tilted{18, 12, 4, 1, 0, 50};
    QTest::newRow("five shots of one tilted pose") << QList<BoardPose>{tilted, tilted, tilted, tilted, tilted};
    // The first two numbers, the tilts, are 0 in each pose. A board that stays parallel to the
    // picture looks the same from farther away with a longer lens, so turning and moving it does
    // not settle the focal length.
    QTest::newRow("a frontal burst, moved and turned in its plane")
        << QList<BoardPose>{{0, 0, 0, 0, 0, 50}, {0, 0, 8, 4, 2, 50}, {0, 0, -6, -4, 2, 52}, {0, 0, 20, 3, -3, 48},
                            {0, 0, -15, -3, -2, 51}, {0, 0, 3, 0, 4, 49}};
}

// Such views are fitted with a small rms by many focal lengths; a profile would be wrong
// however well it fits them.
void TestCalibration::viewsWithoutTiltAreRefused()
{
    QFETCH(QList<BoardPose>, poses);
    QTemporaryDir dir;
    QStringList photos;
    for (qsizetype i = 0; i < poses.size(); ++i)
        photos << photographedBoard(dir, QStringLiteral("shot%1.jpg").arg(i), poses[i], std::uint32_t(i + 1));
    const CalibrationResult r = calibrateCamera(inputFor(PatternSpec{RenderedPattern::Chessboard, 9, 6, 3.0},
                                                         CalibrationPattern::Chessboard, photos));
    // With every board found, the refusal below must come from the views themselves and not from
    // too few finds.
    for (const PhotoCalibration& photo : r.photos)
        QVERIFY2(photo.found, photo.path.c_str());
    QVERIFY2(!r.calibrated, qPrintable(QStringLiteral("f %1").arg(r.profile.camera.focalLength)));
    QVERIFY2(r.message.starts_with("The photos cannot fix the focal length"), r.message.c_str());
}

// Past MaxFittedViews the fit takes a spread subset; every photo still gets its own error,
// and the lens is found as well as from all.
void TestCalibration::largeSetFitsAWellSpreadSubset()
{
    QTemporaryDir dir;
    QStringList photos;
    const QStringList rendered = chessboardPhotos(12);
    // Eight photos more than the fit takes, made from twelve renderings by wrapping the index: i =
    // 12 copies the first one again under a new name.
    for (int i = 0; i < int(MaxFittedViews) + 8; ++i) {
        photos << dir.filePath(QStringLiteral("copy%1.bmp").arg(i));
        QVERIFY(QFile::copy(rendered[i % rendered.size()], photos.back()));
    }
    const CalibrationResult r = calibrateCamera(inputFor(PatternSpec{RenderedPattern::Chessboard, 9, 6, 3.0},
                                                         CalibrationPattern::Chessboard, photos));
    QVERIFY2(r.calibrated, r.message.c_str());
    std::size_t fitted = 0;
    // The rms is checked for photos outside the fit too; those have fitted false, which adds 0 to
    // the count.
    for (const PhotoCalibration& photo : r.photos) {
        QVERIFY(photo.found);
        fitted += photo.fitted;
        QVERIFY2(photo.rms > 0 && photo.rms < 0.5, qPrintable(QString::number(photo.rms)));
    }
    QCOMPARE(fitted, MaxFittedViews);
    // The profile lists the eight unfitted photos as well. Photos the caller leaves out are
    // dropped from it, as outlierIsFlaggedAndCanBeLeftOut() checks.
    QCOMPARE(r.profile.perPhotoRms.size(), photos.size());
    QVERIFY2(std::fabs(r.profile.camera.focalLength / knownLens().focalLength - 1) < 0.005,
             qPrintable(QString::number(r.profile.camera.focalLength)));
}

void TestCalibration::spreadViewsKeepTheExtremesAndNeverVary()
{
    // A 4 x 3 grid as a pinhole sees it in a 1200 x 1200 picture, tilted by a about x and b
    // about y, centred at (cx, cy).
    const auto view = [](double a, double b, double cx, double cy) {
        // Points go row by row, four to a row, in line with the 4 and 3 passed to spreadViews()
        // below.
        std::vector<MarkPoint> points;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) {
                const double X = c - 1.5, Y = r - 1;
                // Depth is what makes tilt visible. With b = 0.6 and a = 0, the right edge (X =
                // 1.5) has z = 5.85 and lands 85 px from the centre, while the left edge has z =
                // 4.15 and lands 119 px from it. Without tilt both are 120 px away.
                const double z = 5 + X * std::sin(b) + Y * std::sin(a);
                points.push_back({cx + 400 * X * std::cos(b) / z, cy + 400 * Y * std::cos(a) / z});
            }
        return points;
    };
    std::vector<std::vector<MarkPoint>> views;
    // The fixed seed repeats the same views on each run. The standard leaves the distributions'
    // method to the library, so another standard library may give other views, and the checks
    // below name only the four tilted ones.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> small(-0.05, 0.05), place(300, 900);
    for (int i = 0; i < 200; ++i)
        views.push_back(view(small(rng), small(rng), place(rng), place(rng)));
    // The few tilted views a subset must not lose among many nearly frontal ones.
    const std::vector<std::size_t> tilted{17, 90, 151, 188};
    // These replace four of the random views. They sit in the middle of the picture, so it is
    // their tilt and not an unusual place that has to get them chosen.
    views[17] = view(0.6, 0, 600, 600);
    views[90] = view(-0.6, 0, 600, 600);
    views[151] = view(0, 0.6, 600, 600);
    views[188] = view(0, -0.6, 600, 600);
    const std::vector<std::size_t> chosen = spreadViews(views, 4, 3, 1200, 1200, 40);
    QCOMPARE(chosen.size(), std::size_t(40));
    // The order is part of the result, and both adjacent_find and binary_search below rely on it.
    QVERIFY(std::is_sorted(chosen.begin(), chosen.end()));
    QVERIFY(std::adjacent_find(chosen.begin(), chosen.end()) == chosen.end());
    for (const std::size_t v : tilted)
        QVERIFY2(std::binary_search(chosen.begin(), chosen.end(), v), qPrintable(QString::number(v)));
    // The same views have to give the same subset, or fitting the same photos twice could give two
    // lenses.
    QCOMPARE(spreadViews(views, 4, 3, 1200, 1200, 40), chosen);
    // With 30 views and a limit of 40, all are kept and none is repeated to fill up.
    QCOMPARE(spreadViews(std::vector<std::vector<MarkPoint>>(views.begin(), views.begin() + 30), 4, 3, 1200, 1200, 40).size(),
             std::size_t(30));
}

void TestCalibration::recoversKnownLens_data()
{
    QTest::addColumn<PatternSpec>("spec");
    QTest::addColumn<CalibrationPattern>("pattern");
    QTest::addColumn<double>("distance");
    // The distance column is used for the circle patterns only. The chessboard row takes the
    // shared photos, rendered at the same 50.
    QTest::newRow("chessboard 9x6, 3 cm") << PatternSpec{RenderedPattern::Chessboard, 9, 6, 3.0} << CalibrationPattern::Chessboard << 50.0;
    QTest::newRow("asymmetric circles 4x11, 2 cm")
        << PatternSpec{RenderedPattern::AsymmetricCircles, 4, 11, 2.0} << CalibrationPattern::AsymmetricCircles << 40.0;
    QTest::newRow("circles 7x5, 3 cm") << PatternSpec{RenderedPattern::Circles, 7, 5, 3.0} << CalibrationPattern::Circles << 45.0;
}

void TestCalibration::recoversKnownLens()
{
    QFETCH(PatternSpec, spec);
    QFETCH(CalibrationPattern, pattern);
    QFETCH(double, distance);
    QTemporaryDir dir;
    QStringList photos = pattern == CalibrationPattern::Chessboard ? chessboardPhotos(12) : renderPhotos(dir, spec, distance, 12);
    // filePath() only makes the name, so no such file exists. The list grows to 13, and the
    // failure has to appear in entry 3 without stopping the rest.
    photos.insert(3, dir.filePath("missing.png"));
    CalibrationInput in = inputFor(spec, pattern, photos);
    // Given through the input, these have to come out again in the profile that is written and
    // read back at the end.
    in.exif.make = "Mirelta";
    in.exif.model = "Rendered";
    in.exif.focalLengthMm = 4.5;
    int lastDone = 0;
    // Progress must rise by one for each photo, the missing one included, so it runs from 1 to 13.
    // A failed QCOMPARE in here marks the test as failed but returns from the lambda only; the
    // calibration goes on.
    const CalibrationResult r = calibrateCamera(in, [&](int done, int total) {
        QCOMPARE(total, 13);
        QCOMPARE(done, lastDone + 1);
        lastDone = done;
    });
    QCOMPARE(lastDone, 13);
    QVERIFY2(r.calibrated, r.message.c_str());
    QCOMPARE(r.photos.size(), std::size_t(13));
    QVERIFY(!r.photos[3].found && !r.photos[3].error.empty());
    int found = 0;
    for (const PhotoCalibration& p : r.photos)
        found += p.found;
    // Two of the twelve rendered photos may go unfound. The actual number is kept for the check of
    // the profile's list below.
    QVERIFY2(found >= 10, qPrintable(QString::number(found)));

    const CameraModel truth = knownLens();
    const CameraModel& got = r.profile.camera;
    const QString summary = QStringLiteral("f %1 (true %2), principal (%3, %4) (true %5, %6), k1 %7, rms %8")
                                .arg(got.focalLength).arg(truth.focalLength).arg(got.principalX).arg(got.principalY)
                                .arg(truth.principalX).arg(truth.principalY).arg(got.k1).arg(r.rms);
    qInfo("%s", qPrintable(summary));
    QVERIFY2(std::fabs(got.focalLength / truth.focalLength - 1) < 0.005, qPrintable(summary));
    QVERIFY2(std::hypot(got.principalX - truth.principalX, got.principalY - truth.principalY) < 1.0, qPrintable(summary));
    // The fitted lens bends the photo as the true one does, out to where the boards reached.
    const MarkPoint corner{0.2 * Width, 0.2 * Height};
    // Distortion terms can differ somewhat and still bend a picture alike, so the two lenses are
    // compared by where they send one point, here (360, 240). Both results must be checked before
    // they are dereferenced, as either may be empty.
    const auto a = undistortPoint(got, corner), b = undistortPoint(truth, corner);
    QVERIFY(a && b);
    QVERIFY2(std::hypot(a->x - b->x, a->y - b->y) < 1.0, qPrintable(summary));
    QVERIFY(r.rms < 0.5);

    // Written and read back as the profile the photos give.
    const std::string path = dir.filePath("rendered.json").toStdString();
    writeCameraProfile(path, r.profile);
    const CameraProfile back = readCameraProfile(path);
    QCOMPARE(back.camera.focalLength, got.focalLength);
    QCOMPARE(back.camera.k3, got.k3);
    QCOMPARE(back.imageWidth, Width);
    QCOMPARE(back.imageHeight, Height);
    // The missing photo has no entry in the profile, hence found and not 13. Entries carry the
    // file name without its folder.
    QCOMPARE(back.perPhotoRms.size(), std::size_t(found));
    QCOMPARE(QString::fromStdString(back.perPhotoRms[0].photo), QFileInfo(photos[0]).fileName());
    QCOMPARE(back.make, std::string("Mirelta"));
    QCOMPARE(back.focalLengthMm, 4.5);
}

void TestCalibration::refusesTooFewPhotosWithPattern()
{
    QTemporaryDir dir;
    const PatternSpec spec{RenderedPattern::Chessboard, 9, 6, 3.0};
    // Four good photos and a blank one make five files but only four finds, which shows that the
    // minimum applies to the finds.
    QStringList photos = chessboardPhotos(4);
    // A blank photo: read, searched, not found.
    QImage blank(Width, Height, QImage::Format_Grayscale8);
    blank.fill(200);
    QVERIFY(blank.save(dir.filePath("blank.png")));
    photos << dir.filePath("blank.png");
    const CalibrationResult r = calibrateCamera(inputFor(spec, CalibrationPattern::Chessboard, photos));
    QVERIFY(!r.calibrated);
    QCOMPARE(r.photos.size(), std::size_t(5));
    // An unsuccessful search is not an error: the blank photo has found false and an empty error,
    // whereas a file that cannot be used says why.
    QVERIFY(r.photos[0].found && !r.photos[4].found && r.photos[4].error.empty());
    QCOMPARE(r.message, std::string("The pattern was found in 4 of 5 photos; calibration needs at least 5."));

    // The wrong grid is not found at all.
    CalibrationInput wrongGrid = inputFor(spec, CalibrationPattern::Chessboard, photos);
    // An 8 x 6 grid would fit inside the 9 x 6 board, but a part of the board must not pass for
    // the whole.
    wrongGrid.columns = 8;
    // Keeps the first photo only: the search is what is checked here, so it does not matter that
    // one photo is too few for a fit.
    wrongGrid.photos.resize(1);
    QVERIFY(!calibrateCamera(wrongGrid).photos[0].found);
}

// A photo whose points are off (a bent print, a wrong find) stands out by its error, and
// fitting again without it, from the points already found, gives the others' error back.
void TestCalibration::outlierIsFlaggedAndCanBeLeftOut()
{
    const PatternSpec spec{RenderedPattern::Chessboard, 9, 6, 3.0};
    const CalibrationInput in = inputFor(spec, CalibrationPattern::Chessboard, chessboardPhotos(12));
    const CalibrationResult clean = calibrateCamera(in);
    QVERIFY2(clean.calibrated, clean.message.c_str());
    for (const PhotoCalibration& p : clean.photos)
        QVERIFY2(!p.outlier, qPrintable(QString::number(p.rms)));

    // The photos' files stay as they are. Only the copied points of photo 4 are moved, which
    // reaches the fit because refitCalibration() works from these points.
    CalibrationResult bent = clean;
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 1.5);
    for (MarkPoint& p : bent.photos[4].points) {
        // Each coordinate gets its own noise. Moving all points by the same amount would not do,
        // since the fit could largely take that up as another position of the board.
        p.x += noise(rng);
        p.y += noise(rng);
    }
    // The empty list means that nothing is left out; otherwise the list has one flag per photo, in
    // the order of the results.
    const CalibrationResult flagged = refitCalibration(bent, in, {});
    QVERIFY2(flagged.calibrated, flagged.message.c_str());
    QVERIFY2(flagged.photos[4].outlier, qPrintable(QString::number(flagged.photos[4].rms)));
    // The flag has to agree with the public rule, which measures against the median. One bad photo
    // among twelve hardly moves a median, while it pulls the overall rms up with it.
    QVERIFY(isOutlierRms(flagged.photos[4].rms, medianFittedRms(flagged)));
    for (std::size_t i = 0; i < flagged.photos.size(); ++i)
        QVERIFY2(i == 4 || !flagged.photos[i].outlier, qPrintable(QString::number(i)));
    QVERIFY(flagged.rms > 2 * clean.rms);

    std::vector<bool> leaveOut(flagged.photos.size(), false);
    leaveOut[4] = true;
    const CalibrationResult refit = refitCalibration(flagged, in, leaveOut);
    QVERIFY2(refit.calibrated, refit.message.c_str());
    // The outlier mark stays on a photo that was left out, so it can still be shown why it stood
    // out.
    QVERIFY(refit.photos[4].leftOut && !refit.photos[4].fitted && refit.photos[4].outlier);
    QCOMPARE(refit.photos[4].rms, flagged.photos[4].rms);  // its last error, for the list
    // Twelve photos less the one left out.
    QCOMPARE(refit.profile.perPhotoRms.size(), std::size_t(11));
    QVERIFY2(refit.rms < 1.2 * clean.rms, qPrintable(QStringLiteral("%1 against %2").arg(refit.rms).arg(clean.rms)));
    QVERIFY(std::fabs(refit.profile.camera.focalLength / knownLens().focalLength - 1) < 0.005);

    // The command line's way: fit, then fit again without what stood out.
    CalibrationResult automatic = refitCalibration(bent, in, {});
    CalibrationInput leaving = in;
    leaving.leaveOutOutliers = true;
    // calibrateCamera searches afresh; the bent points exist only here, so its rule is the
    // one checked: every photo flagged is left out, none other.
    std::vector<bool> flags;
    for (const PhotoCalibration& p : automatic.photos)
        flags.push_back(p.outlier);
    automatic = refitCalibration(automatic, leaving, flags);
    QVERIFY(automatic.calibrated && automatic.photos[4].leftOut);
    QCOMPARE(int(std::count_if(automatic.photos.begin(), automatic.photos.end(), [](const PhotoCalibration& p) { return p.leftOut; })), 1);

    // Leaving out too many is refused in words that say so.
    const CalibrationResult tooFew = refitCalibration(clean, in, std::vector<bool>(12, true));
    // With 12 of 12 left out nothing remains to fit, and the message has to begin with that
    // number, as all the patterns had been found.
    QVERIFY(!tooFew.calibrated);
    QVERIFY2(tooFew.message.starts_with("With 12 left out"), tooFew.message.c_str());
}

void TestCalibration::stopsWhenCancelled()
{
    const PatternSpec spec{RenderedPattern::Chessboard, 9, 6, 3.0};
    const QStringList photos = chessboardPhotos(3);
    std::atomic<bool> cancel = false;
    // The flag goes up on the first progress report, and the calibration must see it before the
    // second photo, so one entry of three remains. Three photos are also too few for a fit, yet
    // the result has to say cancelled.
    const CalibrationResult r = calibrateCamera(inputFor(spec, CalibrationPattern::Chessboard, photos),
                                                [&](int done, int) { cancel = done == 1; }, &cancel);
    QVERIFY(r.cancelled && !r.calibrated);
    QCOMPARE(r.photos.size(), std::size_t(1));
}

void TestCalibration::profileGetsThePhotosSharedCamera_data()
{
    QTest::addColumn<QByteArrayList>("lenses");   // one photo each; "-" a photo without Exif
    QTest::addColumn<QList<double>>("focals");
    QTest::addColumn<QString>("lens");
    QTest::addColumn<double>("focal");
    QTest::newRow("all alike") << QByteArrayList{"L24", "L24", "L24"} << QList<double>{24, 24, 24} << "L24" << 24.0;
    // Each field is judged by itself: 24 and 35 mm clear the focal length to 0 but keep the lens
    // name, and the next row does the reverse, with an empty name for the lens.
    QTest::newRow("zoomed in one") << QByteArrayList{"L24", "L24"} << QList<double>{24, 35} << "L24" << 0.0;
    QTest::newRow("another lens in one") << QByteArrayList{"L24", "L50"} << QList<double>{24, 24} << "" << 24.0;
    QTest::newRow("an unreadable photo is passed over") << QByteArrayList{"L24", "!", "L24"} << QList<double>{24, 0, 24}
                                                         << "L24" << 24.0;
}

// The profile names only what all its photos were taken with: a camera profile that claims
// another focal length would be chosen by itself for photos it does not fit.
void TestCalibration::profileGetsThePhotosSharedCamera()
{
    QFETCH(QByteArrayList, lenses);
    QFETCH(QList<double>, focals);
    QFETCH(QString, lens);
    QFETCH(double, focal);
    QTemporaryDir dir;
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::gray);
    std::vector<std::string> photos;
    for (qsizetype i = 0; i < lenses.size(); ++i) {
        const QString name = QStringLiteral("p%1.jpg").arg(i);
        photos.push_back(dir.filePath(name).toStdString());
        // A "!" gives a file that is named like a JPEG but holds only the word junk; its focal
        // length in the row is not used. The others are real JPEGs with Exif data.
        testsupport::writeFileIn(dir, name, lenses[i] == "!" ? QByteArray("junk")
                                                : cameraexif::cameraJpeg(image, "Canon", "EOS 6D", lenses[i], focals[i]));
    }
    const CameraInfo shared = sharedCameraInfo(photos);
    // Make and model agree in every row, so they must survive even where the lens or the focal
    // length differs.
    QCOMPARE(QString::fromStdString(shared.make), QStringLiteral("Canon"));
    QCOMPARE(QString::fromStdString(shared.model), QStringLiteral("EOS 6D"));
    QCOMPARE(QString::fromStdString(shared.lensModel), lens);
    QCOMPARE(shared.focalLengthMm, focal);
}

QTEST_GUILESS_MAIN(TestCalibration)
#include "tst_calibration.moc"
