/*
 * Checks how K is derived from Exif data when the pitch of the sensor may come from several
 * sources. Each row gives the Exif fields, the photo size and a crop factor, and expects both the
 * source used and the resulting K, the inverse of the focal length in pixels. The rows also cover
 * values that must be passed over, where the next usable source takes over or, if there is none,
 * the result is None with K = 0.
 */
#include "core/exifk.h"

#include <QTest>

#include <cmath>

Q_DECLARE_METATYPE(CameraInfo)

namespace {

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

}  // namespace

class TestExifK : public QObject {
    Q_OBJECT

private slots:
    void kFromEachSource_data();
    void kFromEachSource();
};

void TestExifK::kFromEachSource_data()
{
    QTest::addColumn<CameraInfo>("info");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("crop");
    QTest::addColumn<int>("source");
    QTest::addColumn<double>("kValue");

    // The enum is stored as int, so it needs no metatype declaration of its own.
    const int none = int(ExifKSource::None);
    const int resolution = int(ExifKSource::FocalPlaneResolution);
    const int crop = int(ExifKSource::CropFactor);
    const int equivalent = int(ExifKSource::Equivalent35mm);

    // A full-frame body: 3849.2 pixels per inch on the sensor, 24 mm.
    QTest::newRow("resolution per inch") << exif(24, 24, 3849.2, 3849.2, 2) << 5616 << 3744 << 1.0 << resolution << 2.7494890713221793e-4;
    // With unit 0 the resolution is read per inch, giving the same K as unit 2 in the row above.
    QTest::newRow("resolution, unit missing means inch") << exif(24, 0, 3849.2, 3849.2, 0) << 5616 << 3744 << 0.0 << resolution << 2.7494890713221793e-4;
    // 4.2 mm * 714.2857 px/mm = 3000 px, so K = 1 / 3000. The cm and µm rows express the same
    // pitch in units 3 and 5 and must give the same K.
    QTest::newRow("resolution per mm") << exif(4.2, 0, 714.2857142857143, 714.2857142857143, 4) << 4032 << 3024 << 0.0 << resolution << 3.333333333333333e-4;
    QTest::newRow("resolution per cm") << exif(4.2, 0, 7142.857142857143, 7142.857142857143, 3) << 4032 << 3024 << 0.0 << resolution << 3.333333333333333e-4;
    QTest::newRow("resolution per um") << exif(4.2, 0, 0.7142857142857143, 0.7142857142857143, 5) << 4032 << 3024 << 0.0 << resolution << 3.333333333333333e-4;
    QTest::newRow("only the Y resolution") << exif(4.2, 0, 0, 714.2857142857143, 4) << 4032 << 3024 << 0.0 << resolution << 3.333333333333333e-4;
    // An APS-C body that the lens database knows (crop 1.6) at 18 mm.
    QTest::newRow("crop factor") << exif(18, 0, 0, 0, 0) << 5184 << 3456 << 1.6 << crop << 2.4112654320987656e-4;
    // Width and height swapped must not change K. The sensor is 36 / 1.6 = 22.5 mm on its long
    // side, so 5184 / 22.5 * 18 = 4147.2 px either way.
    QTest::newRow("crop factor, portrait photo") << exif(18, 0, 0, 0, 0) << 3456 << 5184 << 1.6 << crop << 2.4112654320987656e-4;
    // A resolution whose unit is not understood is dropped, not guessed at, and the crop factor
    // takes over.
    QTest::newRow("resolution of an unknown unit: crop factor") << exif(18, 0, 3000, 3000, 7) << 5184 << 3456 << 1.6 << crop << 2.4112654320987656e-4;
    // A phone that gives only the 35 mm equivalent: 28 mm on a 12 MP photo.
    QTest::newRow("35 mm equivalent") << exif(0, 28, 0, 0, 0) << 4032 << 3024 << 0.0 << equivalent << 3.065944962129243e-4;
    // An absurd focal length rules out both the resolution and the crop factor, since each needs
    // it. The 35 mm equivalent does not: it scales by the diagonal, 28 * 5040 / 43.267 = 3261.6
    // px.
    QTest::newRow("35 mm equivalent, focal length absurd") << exif(1e9, 28, 3849.2, 3849.2, 2) << 4032 << 3024 << 1.6 << equivalent << 3.065944962129243e-4;

    QTest::newRow("nothing") << exif(0, 0, 0, 0, 0) << 4032 << 3024 << 0.0 << none << 0.0;
    QTest::newRow("focal length without pitch or size") << exif(24, 0, 0, 0, 0) << 4032 << 3024 << 0.0 << none << 0.0;
    QTest::newRow("focal length not a number") << exif(std::nan(""), 0, 3849.2, 3849.2, 2) << 5616 << 3744 << 1.0 << none << 0.0;
    // The crop factor is usable here, but it cannot help without a valid focal length.
    QTest::newRow("negative focal length") << exif(-24, 0, 3849.2, 3849.2, 2) << 5616 << 3744 << 1.0 << none << 0.0;
    QTest::newRow("35 mm equivalent of 0.001 mm") << exif(0, 0.001, 0, 0, 0) << 4032 << 3024 << 0.0 << none << 0.0;
    QTest::newRow("35 mm equivalent, no photo size") << exif(0, 28, 0, 0, 0) << 0 << 0 << 0.0 << none << 0.0;
    QTest::newRow("resolution infinite, crop 0") << exif(24, 0, HUGE_VAL, HUGE_VAL, 2) << 5616 << 3744 << 0.0 << none << 0.0;
    // 0.001 pixels per mm is a finite, positive number, so a check for those alone would let it
    // through.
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
    // The comparison is also false for NaN, so a K that is not a number fails, and rows without a
    // source need exactly 0.
    QVERIFY2(std::fabs(k.kValue - kValue) <= 1e-12 * kValue, qPrintable(QString::number(k.kValue, 'g', 17)));
}

QTEST_APPLESS_MAIN(TestExifK)
#include "tst_exifk.moc"
