/*
 * Checks kFromExif, which turns a photo's Exif entries, its decoded size and a crop factor into K,
 * the width of a pixel on the sensor divided by the focal length. Two small builders make the
 * CameraInfo values, table slots pair them with the expected outcome, and the test slots run once
 * per row. The first table settles which source wins and which inputs give nothing; the second
 * settles whether a stated resolution still holds for a photo that was scaled or cut.
 */
#include "core/exifk.h"

#include <QTest>

#include <cmath>

// QTest columns hold values through QMetaType, so the struct is declared to it here, at global
// scope, where the macro has to stand.
Q_DECLARE_METATYPE(CameraInfo)

namespace {

// The Exif image size is not a parameter and keeps CameraInfo's default; rows that need one add it
// with withImageSize. A 0 stands for an entry the photo lacks. The rows use unit 2 for inch, 3 for
// cm, 4 for mm and 5 for um.
CameraInfo exif(double focal, double focal35, double xRes, double yRes, int unit)
{
    CameraInfo info;
    info.make = "Canon";
    info.model = "Canon EOS 5D Mark II";
    info.focalLengthMm = focal;
    info.focalLength35mm = focal35;
    info.focalPlaneXResolution = xRes;
    info.focalPlaneYResolution = yRes;
    info.focalPlaneResolutionUnit = unit;
    return info;
}

// Takes the struct by value and returns the changed copy, so one camera can serve several rows
// with different sizes.
CameraInfo withImageSize(CameraInfo info, int width, int height)
{
    info.exifImageWidth = width;
    info.exifImageHeight = height;
    return info;
}

}  // namespace

// QTest pairs a test slot with its table by the _data suffix, so the two must be renamed together.
class TestExifK : public QObject {
    Q_OBJECT

private slots:
    void kFromEachSource_data();
    void kFromEachSource();
    void resolutionBelongsToTheCamerasImage_data();
    void resolutionBelongsToTheCamerasImage();
};

void TestExifK::kFromEachSource_data()
{
    QTest::addColumn<CameraInfo>("info");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("crop");
    QTest::addColumn<int>("source");
    QTest::addColumn<double>("kValue");

    // The enum values go into int columns, which spares ExifKSource a metatype declaration.
    const int none = int(ExifKSource::None);
    const int resolution = int(ExifKSource::FocalPlaneResolution);
    const int crop = int(ExifKSource::CropFactor);
    const int equivalent = int(ExifKSource::Equivalent35mm);

    // A full-frame body: 3849.2 pixels per inch on the sensor, 24 mm.
    QTest::newRow("resolution per inch") << exif(24, 24, 3849.2, 3849.2, 2) << 5616 << 3744 << 1.0 << resolution << 2.7494890713221793e-4;
    // K is 25.4 / 3849.2 = 0.0065988 mm per pixel, divided by 24 mm: about 2.7495e-4. The row
    // before also offers a 35 mm equivalent and a crop factor, and the resolution must win over
    // both.
    QTest::newRow("resolution, unit missing means inch") << exif(24, 0, 3849.2, 3849.2, 0) << 5616 << 3744 << 0.0 << resolution << 2.7494890713221793e-4;
    // One camera in three units, then with Y alone: 1 / 714.2857 = 0.0014 mm per pixel, divided by
    // 4.2 mm, is 3.3333e-4 each time.
    QTest::newRow("resolution per mm") << exif(4.2, 0, 714.2857142857143, 714.2857142857143, 4) << 4032 << 3024 << 0.0 << resolution << 3.333333333333333e-4;
    QTest::newRow("resolution per cm") << exif(4.2, 0, 7142.857142857143, 7142.857142857143, 3) << 4032 << 3024 << 0.0 << resolution << 3.333333333333333e-4;
    QTest::newRow("resolution per um") << exif(4.2, 0, 0.7142857142857143, 0.7142857142857143, 5) << 4032 << 3024 << 0.0 << resolution << 3.333333333333333e-4;
    QTest::newRow("only the Y resolution") << exif(4.2, 0, 0, 714.2857142857143, 4) << 4032 << 3024 << 0.0 << resolution << 3.333333333333333e-4;
    // An APS-C body that the lens database knows (crop 1.6) at 18 mm.
    QTest::newRow("crop factor") << exif(18, 0, 0, 0, 0) << 5184 << 3456 << 1.6 << crop << 2.4112654320987656e-4;
    // By diagonals: 43.267 mm / 1.6 = 27.04 mm over 6230.4 pixels is 0.00434 mm per pixel, and
    // divided by 18 mm that is 2.4113e-4. Swapping width and height leaves it unchanged.
    QTest::newRow("crop factor, portrait photo") << exif(18, 0, 0, 0, 0) << 3456 << 5184 << 1.6 << crop << 2.4112654320987656e-4;
    QTest::newRow("resolution of an unknown unit: crop factor") << exif(18, 0, 3000, 3000, 7) << 5184 << 3456 << 1.6 << crop << 2.4112654320987656e-4;
    // A phone that gives only the 35 mm equivalent: 28 mm on a 12 MP photo.
    QTest::newRow("35 mm equivalent") << exif(0, 28, 0, 0, 0) << 4032 << 3024 << 0.0 << equivalent << 3.065944962129243e-4;
    // A focal length of 1e9 mm rules out the resolution and the crop factor, which both divide by
    // it. The equivalent does without it: 43.267 mm over a diagonal of 5040 pixels, divided by 28
    // mm, is 3.0659e-4.
    QTest::newRow("35 mm equivalent, focal length absurd") << exif(1e9, 28, 3849.2, 3849.2, 2) << 4032 << 3024 << 1.6 << equivalent << 3.065944962129243e-4;

    QTest::newRow("nothing") << exif(0, 0, 0, 0, 0) << 4032 << 3024 << 0.0 << none << 0.0;
    QTest::newRow("focal length without pitch or size") << exif(24, 0, 0, 0, 0) << 4032 << 3024 << 0.0 << none << 0.0;
    QTest::newRow("focal length not a number") << exif(std::nan(""), 0, 3849.2, 3849.2, 2) << 5616 << 3744 << 1.0 << none << 0.0;
    QTest::newRow("negative focal length") << exif(-24, 0, 3849.2, 3849.2, 2) << 5616 << 3744 << 1.0 << none << 0.0;
    // Being positive is not enough: this equivalent would give a K of about 8.6.
    QTest::newRow("35 mm equivalent of 0.001 mm") << exif(0, 0.001, 0, 0, 0) << 4032 << 3024 << 0.0 << none << 0.0;
    QTest::newRow("35 mm equivalent, no photo size") << exif(0, 28, 0, 0, 0) << 0 << 0 << 0.0 << none << 0.0;
    QTest::newRow("resolution infinite, crop 0") << exif(24, 0, HUGE_VAL, HUGE_VAL, 2) << 5616 << 3744 << 0.0 << none << 0.0;
    // 0.001 pixels per mm would make K 1000 / 24, about 42.
    QTest::newRow("resolution of a pixel 1 m wide") << exif(24, 0, 0.001, 0.001, 4) << 5616 << 3744 << 0.0 << none << 0.0;
    QTest::newRow("crop factor not a number") << exif(18, 0, 0, 0, 0) << 5184 << 3456 << std::nan("") << none << 0.0;
}

void TestExifK::kFromEachSource()
{
    QFETCH(CameraInfo, info);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(double, crop);
    QFETCH(int, source);
    QFETCH(double, kValue);
    const ExifK k = kFromExif(info, width, height, crop);
    QCOMPARE(int(k.source), source);
    // The bound scales with the expected K, so where 0 is expected only an exact 0 passes; a NaN
    // fails in either case.
    QVERIFY2(std::fabs(k.kValue - kValue) <= 1e-12 * kValue, qPrintable(QString::number(k.kValue, 'g', 17)));
}

void TestExifK::resolutionBelongsToTheCamerasImage_data()
{
    QTest::addColumn<CameraInfo>("info");
    QTest::addColumn<int>("width");  // the photo as decoded, upright
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("crop");
    QTest::addColumn<int>("refusal");
    QTest::addColumn<double>("kValue");  // 0 where refused

    // A 5D Mark II at 24 mm: 3849.2 pixels per inch over its 5616 x 3744 image.
    const CameraInfo camera = exif(24, 0, 3849.2, 3849.2, 2);
    const CameraInfo sized = withImageSize(camera, 5616, 3744);
    const double fullK = 2.7494890713221793e-4;
    const int none = int(ExifKRefusal::None);
    const int shape = int(ExifKRefusal::ShapeDiffers);
    const int smaller = int(ExifKRefusal::SmallerThanSensor);

    QTest::newRow("the camera's image itself") << sized << 5616 << 3744 << 1.0 << none << fullK;
    QTest::newRow("a 1,200 px copy: pixels 4.68 times larger") << sized << 1200 << 800 << 1.0 << none << fullK * 5616 / 1200;
    // 1000 / 667 is 1.4993 against the camera's 1.5: rounding to whole pixels must not count as
    // another shape.
    QTest::newRow("a copy rounded to 1000 x 667") << sized << 1000 << 667 << 0.0 << none << fullK * 5616 / 1000;
    // The Exif size is landscape and the photo portrait, so long side is matched with long side:
    // 5616 / 1200.
    QTest::newRow("a portrait copy, turned upright") << sized << 800 << 1200 << 1.0 << none << fullK * 5616 / 1200;
    QTest::newRow("a copy, sensor unknown") << sized << 1200 << 800 << 0.0 << none << fullK * 5616 / 1200;
    // Focal length and crop factor would be enough for a K here, yet none is expected: a refused
    // resolution does not fall back to another source.
    QTest::newRow("a square cut-out") << sized << 1000 << 1000 << 1.0 << shape << 0.0;
    QTest::newRow("a 16:9 cut-out, sensor unknown") << sized << 1600 << 900 << 0.0 << shape << 0.0;
    QTest::newRow("no Exif size, full size") << camera << 5616 << 3744 << 1.0 << none << fullK;
    // 1200 pixels at 3849.2 per inch cover only 7.9 mm, while crop 1.0 means a sensor about 36 mm
    // wide.
    QTest::newRow("no Exif size, a 1,200 px copy") << camera << 1200 << 800 << 1.0 << smaller << 0.0;
    QTest::newRow("no Exif size, the 35 mm equivalent tells the sensor")
        << exif(24, 24, 3849.2, 3849.2, 2) << 1200 << 800 << 0.0 << smaller << 0.0;
    // The Exif size agrees with the photo here, so only the sensor's size can give the copy away.
    QTest::newRow("Exif size rewritten to the copy's") << withImageSize(camera, 1200, 800) << 1200 << 800 << 1.0
                                                      << smaller << 0.0;
    // The camera's own smaller size: it writes the resolution of that image.
    QTest::newRow("the camera's small JPEG") << withImageSize(exif(24, 0, 1924.6, 1924.6, 2), 2808, 1872) << 2808
                                             << 1872 << 1.0 << none << fullK * 2;
    // The full 5616 pixels still cover the sensor's width; only the height is less, and that must
    // not be taken for a reduced copy.
    QTest::newRow("the camera's own 16:9 image") << withImageSize(camera, 5616, 3159) << 5616 << 3159 << 1.0 << none
                                                 << fullK;
    // Nothing tells the sensor's size or the camera's image: the photo is taken as the sensor.
    QTest::newRow("no Exif size, sensor unknown") << camera << 1200 << 800 << 0.0 << none << fullK;
}

void TestExifK::resolutionBelongsToTheCamerasImage()
{
    QFETCH(CameraInfo, info);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(double, crop);
    QFETCH(int, refusal);
    QFETCH(double, kValue);
    const ExifK k = kFromExif(info, width, height, crop);
    QCOMPARE(int(k.refusal), refusal);
    QCOMPARE(int(k.source), int(refusal == int(ExifKRefusal::None) ? ExifKSource::FocalPlaneResolution : ExifKSource::None));
    QVERIFY2(std::fabs(k.kValue - kValue) <= 1e-12 * kValue, qPrintable(QString::number(k.kValue, 'g', 17)));
}

// Runs without an application object, which these plain calculations do not need. The .moc include
// has to stay, because the Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(TestExifK)
#include "tst_exifk.moc"
