#include "image/lensdatabase.h"

#include "core/lensmapping.h"
#include "core/perspective.h"

#include "perspectivescene.h"

#include <QSize>
#include <QTest>

#include <cmath>
#include <string>

using testsupport::PerspectiveScene;
using testsupport::sceneMarks;

// QTest keeps column values as QVariant, so a type used in addColumn and QFETCH has to be declared
// here.
Q_DECLARE_METATYPE(CameraInfo)
Q_DECLARE_METATYPE(PerspectiveScene)

namespace {

CameraInfo exif(const char* make, const char* model, const char* lens, double focal)
{
    // Fields not set here keep the defaults of CameraInfo. An empty lens text stands for a camera
    // that records no lens name.
    CameraInfo info;
    info.make = make;
    info.model = model;
    info.lensModel = lens;
    info.focalLengthMm = focal;
    return info;
}

// A target in a corner of the photo, tilted and turned, where the lens bends it most.
PerspectiveScene cornerScene(int width, int height, double cropFactor, double focalMm, double offRight, double offDown)
{
    PerspectiveScene s;
    s.imageWidth = width;
    s.imageHeight = height;
    // The 36 x 24 diagonal over the crop factor is the sensor's diagonal; over the photo's
    // diagonal it is the width of a pixel in mm; over the focal length it is the pixel's size as a
    // share of the focal length. For 5616 x 3744 at crop 1 and 24 mm: 43.27 / 6749.6 / 24 =
    // 0.000267.
    s.kValue = std::hypot(36.0, 24.0) / cropFactor / std::hypot(double(width), double(height)) / focalMm;
    // These two sizes are the truth that the solved width and height are measured against.
    s.widthCm = 100;
    s.heightCm = 70;
    s.distance = 6;
    s.vAngleDeg = 20;
    s.hAngleDeg = -15;
    // The signs choose the corner: 30 and 18 lie to the right and down, -25 and -16 to the left
    // and up.
    s.offRightDeg = offRight;
    s.offDownDeg = offDown;
    return s;
}

const LensDatabase& installed()
{
    // The database is built at the first call and then shared, so it is loaded once for all rows.
    static const LensDatabase db;
    return db;
}

}  // namespace

class TestLensDatabase : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void recoversSceneThroughLens_data();
    void recoversSceneThroughLens();
    void edgeFittingMapsBackToThePhoto_data();
    void edgeFittingMapsBackToThePhoto();
    void findsNothingForWhatItDoesNotKnow_data();
    void findsNothingForWhatItDoesNotKnow();
};

void TestLensDatabase::initTestCase()
{
    // A skip in initTestCase keeps every other test function from running. Without it the lookups
    // would fail on a machine that merely lacks the data package.
    if (installed().empty())
        QSKIP("lensfun's database is not installed (liblensfun-data-v1)");
}

void TestLensDatabase::recoversSceneThroughLens_data()
{
    QTest::addColumn<CameraInfo>("info");
    QTest::addColumn<PerspectiveScene>("scene");
    QTest::addColumn<QString>("name");

    // Its distortion model in the database, and the crop factor it was measured at:
    // ptlens at crop 1 on a full-frame body.
    QTest::newRow("ptlens, full frame, 24 mm")
        << exif("Canon", "Canon EOS 5D Mark II", "Canon EF 24-105mm f/4L IS USM", 24)
        << cornerScene(5616, 3744, 1.0, 24, 30, 18) << "lens database: Canon EF 24-105mm f/4L IS USM at 24 mm";
    // The same lens on an APS-C body: the database holds a second calibration at crop 1.611.
    QTest::newRow("ptlens, APS-C, 24 mm")
        << exif("Canon", "Canon EOS 7D", "Canon EF 24-105mm f/4L IS USM", 24)
        << cornerScene(5184, 3456, 1.6, 24, -20, 12) << "lens database: Canon EF 24-105mm f/4L IS USM at 24 mm";
    // Crop 1.523 gives a sensor diagonal of 43.27 / 1.523 = 28.4 mm. The focal length is the short
    // end of the zoom's range, so the range limit itself has to be accepted.
    QTest::newRow("poly3, DX zoom at 17 mm")
        << exif("NIKON CORPORATION", "NIKON D7000", "Nikon AF-S DX Zoom-Nikkor 17-55mm f/2.8G IF-ED", 17)
        << cornerScene(4928, 3264, 1.523, 17, -25, -16) << "lens database: Nikon AF-S DX Zoom-Nikkor 17-55mm f/2.8G IF-ED at 17 mm";
    // A compact camera names no lens: its one fixed lens is found from the camera.
    QTest::newRow("poly5, compact camera's fixed lens")
        << exif("Canon", "Canon PowerShot G12", "", 6.1)
        << cornerScene(3648, 2736, 4.63, 6.1, 22, 15) << "lens database: Canon PowerShot G12 & compatibles (Standard) at 6.1 mm";
}

// The marks where the database's own modifier puts the scene's corners: the corrected solve
// gives the truth back to 0.05 %, and the plain one must miss it by more.
void TestLensDatabase::recoversSceneThroughLens()
{
    QFETCH(CameraInfo, info);
    QFETCH(PerspectiveScene, scene);
    QFETCH(QString, name);
    const std::optional<LensDatabaseMatch> match = installed().find(info, scene.imageWidth, scene.imageHeight);
    // The match is an optional, so this check must stay ahead of the first use of it.
    QVERIFY(match);
    QCOMPARE(QString::fromStdString(match->displayName()), name);

    PerspectiveInput input;
    // sceneMarks gives the corners as a lens without distortion would show them; the loop below
    // moves them to where the real lens puts them.
    input.marks = sceneMarks(scene);
    input.imageWidth = scene.imageWidth;
    input.imageHeight = scene.imageHeight;
    input.kValue = scene.kValue;
    input.distance = scene.distance;
    double moved = 0;
    for (MarkPoint& m : input.marks) {
        // distort changes the mark in place, so the old position is kept to measure the shift. The
        // largest shift only goes into the message.
        const MarkPoint ideal = m;
        QVERIFY(match->distort(m));
        moved = std::max(moved, std::hypot(m.x - ideal.x, m.y - ideal.y));
    }
    LensCorrection lens;
    lens.undistort = match->undistort;
    const PerspectiveResult corrected = solvePerspective(input, lens);
    // Same moved marks, but without the correction: this is the error a user would get if the lens
    // were ignored.
    const PerspectiveResult plain = solvePerspective(input);
    QVERIFY(corrected.ok() && plain.ok());
    // The larger relative error of width and height: 100.04 cm for a true 100 cm counts as 0.0004.
    const auto worst = [&](const PerspectiveResult& r) {
        return std::max(std::fabs(r.widthCm / scene.widthCm - 1), std::fabs(r.heightCm / scene.heightCm - 1));
    };
    const QString errors = QStringLiteral("marks moved up to %1 px; corrected %2 %, plain %3 %")
                               .arg(moved, 0, 'f', 1).arg(100 * worst(corrected), 0, 'f', 4).arg(100 * worst(plain), 0, 'f', 3);
    // Printed for passing rows too, so that the accuracy reached can be read from the log.
    qInfo("%s", qPrintable(errors));
    QVERIFY2(worst(corrected) < 0.0005, qPrintable(errors));
    // If distort moved nothing, both solves would give the same error and this check would fail,
    // so a lens without effect cannot pass.
    QVERIFY2(worst(plain) > 2 * worst(corrected), qPrintable(errors));
}

void TestLensDatabase::edgeFittingMapsBackToThePhoto_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("a reduced copy") << QSize(1200, 800);
    QTest::newRow("the camera's own size") << QSize(5616, 3744);
}

// Edge fitting samples the sides where the database straightens them and puts what it finds
// back on the photo. The database computes in single precision, which no Newton step can
// bring to 1e-6 px: the way back must still arrive where the database's own distortion does.
void TestLensDatabase::edgeFittingMapsBackToThePhoto()
{
    QFETCH(QSize, size);
    const std::optional<LensDatabaseMatch> match =
        installed().find(exif("Canon", "Canon EOS 5D Mark II", "Canon EF 24-105mm f/4L IS USM", 24), size.width(),
                         size.height());
    QVERIFY(match);
    LensCorrection lens;
    lens.undistort = match->undistort;
    const PointMapping mapping = lensPointMapping(lens);
    double worst = 0;
    // Every few pixels: where the way back fails depends on how the rounding falls.
    for (int i = 0; i <= 60; ++i)
        for (int j = 0; j <= 40; ++j) {
            const MarkPoint photo{(0.02 + 0.96 * i / 60.0) * size.width() + 0.37 * j,
                                  (0.02 + 0.96 * j / 40.0) * size.height() + 0.23 * i};
            const MarkPoint back = mapping.photo(mapping.corrected(photo));
            worst = std::max(worst, std::hypot(back.x - photo.x, back.y - photo.y));
        }
    QVERIFY2(worst < 0.01 * size.width() / 1200.0, qPrintable(QStringLiteral("off by up to %1 px").arg(worst)));
}

void TestLensDatabase::findsNothingForWhatItDoesNotKnow_data()
{
    QTest::addColumn<CameraInfo>("info");
    QTest::addColumn<int>("width");

    const CameraInfo good = exif("Canon", "Canon EOS 5D Mark II", "Canon EF 24-105mm f/4L IS USM", 24);
    // The base entry must be found first. Otherwise each row below could find nothing for a reason
    // other than the one field it changes.
    QVERIFY(installed().find(good, 5616, 3744));

    const std::string huge(64 * 1024, 'C');
    CameraInfo longMake = good;
    longMake.make = huge;
    QTest::newRow("make of 64 KB") << longMake << 5616;
    CameraInfo longModel = good;
    longModel.model = huge;
    QTest::newRow("model of 64 KB") << longModel << 5616;
    CameraInfo longLens = good;
    longLens.lensModel = huge;
    QTest::newRow("lens of 64 KB") << longLens << 5616;
    CameraInfo nul = good;
    // The length 30 covers the 20 characters of the real model, the NUL and 9 more. A lookup that
    // stopped at the NUL would see the valid model and find the lens.
    nul.model = std::string("Canon EOS 5D Mark II\0 trailing", 30);
    QTest::newRow("model with a NUL") << nul << 5616;
    // The values cover zero, negative, tiny, just outside, huge and infinite focal lengths. NaN
    // needs its own row because it compares false with both ends of a range.
    for (double focal : {0.0, -24.0, 1e-30, 10.0, 1000.0, 1e9, double(HUGE_VAL), std::nan("")}) {
        CameraInfo absurd = good;
        absurd.focalLengthMm = focal;
        QTest::addRow("focal length %g mm, outside 24 to 105", focal) << absurd << 5616;
    }
    // The lens name is a known one, so this shows that a lens is not accepted without its camera.
    QTest::newRow("unknown camera") << exif("Mirelta", "Pinhole 1", "Canon EF 24-105mm f/4L IS USM", 24) << 5616;
    QTest::newRow("unknown lens") << exif("Canon", "Canon EOS 5D Mark II", "Mirelta 7mm f/99", 24) << 5616;
    // The compact camera above is matched without a lens name; a camera with exchangeable lenses
    // must not be.
    QTest::newRow("SLR without a lens name") << exif("Canon", "Canon EOS 5D Mark II", "", 24) << 5616;
    QTest::newRow("no photo size") << good << 0;
}

void TestLensDatabase::findsNothingForWhatItDoesNotKnow()
{
    QFETCH(CameraInfo, info);
    QFETCH(int, width);
    // The height stays at 3744, so the row without a photo size tests a width of 0 alone.
    QVERIFY(!installed().find(info, width, 3744));
}

QTEST_APPLESS_MAIN(TestLensDatabase)
#include "tst_lensdatabase.moc"
