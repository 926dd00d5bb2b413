// The calibration against OpenCV's own pipeline (its pattern search, cornerSubPix for a
// chessboard, calibrateCamera with square pixels) on the same photos: photos of a printed
// pattern as a camera takes them, with the lens's blur in linear light, the print's texture,
// a lamp to one side, vignetting, noise and JPEG, in tilted views through a lens that bends.

#include "app/calibration.h"

#include "calibrationscene.h"

#include <QTemporaryDir>
#include <QTest>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <map>

using testsupport::BoardPose;
using testsupport::PatternSpec;
using testsupport::RenderedPattern;

Q_DECLARE_METATYPE(PatternSpec)
Q_DECLARE_METATYPE(CalibrationPattern)

namespace {

// A lens for a photo of width x height: focal length about the photo's width, its principal
// point a little off the centre, barrel distortion.
CameraModel lensFor(int width, int height)
{
    CameraModel lens;
    lens.focalLength = 0.83 * width;
    lens.principalX = 0.506 * width;
    lens.principalY = 0.49 * height;
    lens.k1 = -0.14;
    lens.k2 = 0.08;
    lens.p1 = 0.0005;
    lens.p2 = -0.0003;
    return lens;
}

// Tilted and turned both ways by 15 to 35 degrees, out towards the corners where the lens bends most.
std::vector<BoardPose> poses(double z)
{
    return {
        {0, 0, 0, 0, 0, z},          {28, 0, 3, 0, 2, z},           {-28, 0, -4, 0, -2, z},
        {0, 30, 0, 3, 0, z},         {0, -30, 5, -3, 0, z},         {20, 22, 10, -6, -4, z * 1.05},
        {-22, 18, -8, 6, -4, z * 1.05}, {18, -20, 12, -6, 4, z * 1.05}, {-20, -24, -6, 6, 4, z * 1.05},
        {10, 10, 25, 0, 0, z * 0.95},  {32, -10, -15, 0, 2, z * 1.1},  {-12, 32, 6, -4, 2, z * 1.1},
    };
}

QStringList photographedPhotos(const QTemporaryDir& dir, const PatternSpec& spec, int width, int height, double z)
{
    const CameraModel lens = lensFor(width, height);
    const testsupport::UndistortMap map = testsupport::undistortMap(lens, width, height);
    QStringList paths;
    const std::vector<BoardPose> all = poses(z);
    for (std::size_t i = 0; i < all.size(); ++i) {
        testsupport::PrintLook look;
        look.texture = 0.08;
        look.textureCm = 0.04 * spec.spacingCm;
        look.lightSlope = i % 2 ? 0.35 : -0.3;
        look.vignetting = 0.25;
        look.seed = std::uint32_t(11 + i);
        QImage rendered;
        testsupport::renderPattern(spec, all[i], lens, map, 3, rendered, look);
        // About a pixel and a half of blur at 1800 pixels wide, less on the smaller sensor.
        const QImage photo = testsupport::photographed(rendered, 0.45 + 0.0006 * width, 3.0, std::uint32_t(100 + i));
        const QString path = dir.filePath(QStringLiteral("p%1.jpg").arg(i));
        if (!photo.save(path, "JPEG", 85))
            qFatal("cannot write %s", qPrintable(path));
        paths << path;
    }
    return paths;
}

struct Fit {
    int found = 0;
    double rms = 0;
    double focalLength = 0;
    std::vector<std::vector<cv::Point2f>> points;  // per photo; empty where not found
};

// OpenCV's calibration sample on the photos, as its users run it.
Fit openCvPipeline(const QStringList& photos, const PatternSpec& spec, CalibrationPattern pattern, cv::Size& size)
{
    const cv::Size grid(spec.columns, spec.rows);
    std::vector<cv::Point3f> board;
    for (int i = 0; i < spec.rows; ++i)
        for (int j = 0; j < spec.columns; ++j)
            board.emplace_back(float((pattern == CalibrationPattern::AsymmetricCircles ? 2 * j + i % 2 : j) * spec.spacingCm),
                               float(i * spec.spacingCm), 0.0f);
    std::vector<std::vector<cv::Point3f>> objects;
    std::vector<std::vector<cv::Point2f>> images;
    std::vector<std::vector<cv::Point2f>> all;
    for (const QString& path : photos) {
        const QImage image = QImage(path).convertToFormat(QImage::Format_Grayscale8);
        const cv::Mat gray(image.height(), image.width(), CV_8UC1, const_cast<uchar*>(image.constBits()),
                           std::size_t(image.bytesPerLine()));
        size = gray.size();
        std::vector<cv::Point2f> points;
        bool found = false;
        switch (pattern) {
        case CalibrationPattern::Chessboard:
            found = cv::findChessboardCorners(gray, grid, points, cv::CALIB_CB_ADAPTIVE_THRESH | cv::CALIB_CB_NORMALIZE_IMAGE);
            if (found)
                cv::cornerSubPix(gray, points, cv::Size(11, 11), cv::Size(-1, -1),
                                 cv::TermCriteria(cv::TermCriteria::EPS | cv::TermCriteria::COUNT, 30, 0.0001));
            break;
        case CalibrationPattern::Circles: found = cv::findCirclesGrid(gray, grid, points, cv::CALIB_CB_SYMMETRIC_GRID); break;
        case CalibrationPattern::AsymmetricCircles:
            found = cv::findCirclesGrid(gray, grid, points, cv::CALIB_CB_ASYMMETRIC_GRID);
            break;
        }
        if (found) {
            objects.push_back(board);
            images.push_back(points);
        }
        all.push_back(found ? points : std::vector<cv::Point2f>());
    }
    Fit fit;
    fit.points = std::move(all);
    fit.found = int(images.size());
    if (fit.found < 5)
        return fit;
    cv::Matx33d camera = cv::Matx33d::eye();
    cv::Mat distortion;
    std::vector<cv::Mat> rotations, translations;
    fit.rms = cv::calibrateCamera(objects, images, size, camera, distortion, rotations, translations, cv::CALIB_FIX_ASPECT_RATIO);
    fit.focalLength = camera(1, 1);
    return fit;
}

}  // namespace

class TestCalibrationOpenCv : public QObject {
    Q_OBJECT

private slots:
    void asGoodAsOpenCvsOwnPipeline_data();
    void asGoodAsOpenCvsOwnPipeline();
};

void TestCalibrationOpenCv::asGoodAsOpenCvsOwnPipeline_data()
{
    QTest::addColumn<PatternSpec>("spec");
    QTest::addColumn<CalibrationPattern>("pattern");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("distance");
    // A small sensor is searched at its own size; one above the search side is searched
    // reduced and its points found again at full size.
    QTest::newRow("asymmetric circles 4x11, 640x512")
        << PatternSpec{RenderedPattern::AsymmetricCircles, 4, 11, 2.0} << CalibrationPattern::AsymmetricCircles << 640 << 512 << 38.0;
    QTest::newRow("asymmetric circles 4x11, 1800x1200")
        << PatternSpec{RenderedPattern::AsymmetricCircles, 4, 11, 2.0} << CalibrationPattern::AsymmetricCircles << 1800 << 1200 << 40.0;
    QTest::newRow("circles 7x5, 1800x1200")
        << PatternSpec{RenderedPattern::Circles, 7, 5, 3.0} << CalibrationPattern::Circles << 1800 << 1200 << 42.0;
    QTest::newRow("chessboard 9x6, 640x512")
        << PatternSpec{RenderedPattern::Chessboard, 9, 6, 3.0} << CalibrationPattern::Chessboard << 640 << 512 << 55.0;
    QTest::newRow("chessboard 9x6, 1800x1200")
        << PatternSpec{RenderedPattern::Chessboard, 9, 6, 3.0} << CalibrationPattern::Chessboard << 1800 << 1200 << 50.0;
}

void TestCalibrationOpenCv::asGoodAsOpenCvsOwnPipeline()
{
    QFETCH(PatternSpec, spec);
    QFETCH(CalibrationPattern, pattern);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(double, distance);
    QTemporaryDir dir;
    const QStringList photos = photographedPhotos(dir, spec, width, height, distance);
    const double truth = lensFor(width, height).focalLength;

    cv::Size size;
    const Fit theirs = openCvPipeline(photos, spec, pattern, size);
    QVERIFY2(theirs.found >= 8, qPrintable(QString::number(theirs.found)));

    CalibrationInput in;
    for (const QString& p : photos)
        in.photos.push_back(p.toStdString());
    in.pattern = pattern;
    in.columns = spec.columns;
    in.rows = spec.rows;
    in.spacingCm = spec.spacingCm;
    const CalibrationResult ours = calibrateCamera(in);
    QVERIFY2(ours.calibrated, ours.message.c_str());
    const int found = int(std::count_if(ours.photos.begin(), ours.photos.end(), [](const PhotoCalibration& p) { return p.found; }));

    const double ourError = std::fabs(ours.profile.camera.focalLength / truth - 1);
    const double theirError = std::fabs(theirs.focalLength / truth - 1);
    const QString summary = QStringLiteral("ours: %1 views, rms %2 px, focal %3 (%4 %); OpenCV: %5 views, rms %6 px, focal %7 (%8 %); true %9")
                                .arg(found).arg(ours.rms, 0, 'f', 4).arg(ours.profile.camera.focalLength, 0, 'f', 2)
                                .arg(100 * ourError, 0, 'f', 3).arg(theirs.found).arg(theirs.rms, 0, 'f', 4)
                                .arg(theirs.focalLength, 0, 'f', 2).arg(100 * theirError, 0, 'f', 3).arg(truth, 0, 'f', 2);
    qInfo("%s", qPrintable(summary));
    QVERIFY2(found >= theirs.found, qPrintable(summary));
    // A circle's centre is OpenCV's own, found at full size wherever the photo was searched reduced.
    if (pattern != CalibrationPattern::Chessboard) {
        double farthest = 0;
        for (std::size_t i = 0; i < std::size_t(photos.size()); ++i) {
            const std::vector<cv::Point2f>& their = theirs.points[i];
            const std::vector<MarkPoint>& our = ours.photos[i].points;
            if (their.empty() || our.empty())
                continue;
            QCOMPARE(our.size(), their.size());
            for (std::size_t k = 0; k < our.size(); ++k)
                farthest = std::max(farthest, std::hypot(our[k].x - their[k].x, our[k].y - their[k].y));
        }
        QVERIFY2(farthest < 0.005, qPrintable(QStringLiteral("a centre %1 px from OpenCV's").arg(farthest)));
    }
    // As good: within a hundredth of OpenCV's rms, and a focal length as near the truth
    // (to a thousandth of the error OpenCV's own makes, or 0.02 % where it is that close).
    QVERIFY2(ours.rms <= theirs.rms * 1.01, qPrintable(summary));
    QVERIFY2(ourError <= std::max(theirError * 1.001, theirError + 0.0002), qPrintable(summary));
    QVERIFY2(ourError < 0.005, qPrintable(summary));
}

QTEST_GUILESS_MAIN(TestCalibrationOpenCv)
#include "tst_calibrationopencv.moc"
