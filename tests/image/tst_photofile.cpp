/*
 * Checks how photos are opened and what their headers yield: how many openings one operation
 * costs, which camera values come out of Exif, and which paths are refused. Test bytes are built
 * in memory and then either parsed directly or written to a temporary folder and read through the
 * photo classes. The opening count is a running total shared by the whole process, so tests take
 * it before the work and compare the difference. Tests with a table are run once for each row, and
 * the row supplies both the input and the expected result.
 */
#include "image/jpegheader.h"
#include "image/photo.h"
#include "image/photofile.h"
#include "image/photoheader.h"
#include "image/thumbcache.h"
#include "image/thumbnail.h"

#include "cameraexif.h"
#include "exifpreview.h"
#include "jpegbytes.h"
#include "photoencode.h"
#include "testfiles.h"
#include "testimages.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <stdexcept>

#include <sys/stat.h>

using namespace jpegbytes;
using namespace cameraexif;
using testsupport::writeFileIn;

namespace {

// Parses the bytes straight from memory, with no path involved, so a damaged block reaches the
// parser exactly as the row built it.
CameraInfo cameraIn(const QByteArray& file)
{
    return parseJpegHeader(reinterpret_cast<const unsigned char*>(file.constData()), std::size_t(file.size())).camera;
}

}  // namespace

// Qt Test finds the tests through the private slots: a slot ending in _data fills the table for
// the slot of the same name, so the two must be renamed together and the column names must match
// the QFETCH names.
class TestPhotoFile : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before the other tests and skips them if it fails, so they can use both
    // folders without checking them again.
    void initTestCase();
    void photoIsOpenedOnce_data();
    void photoIsOpenedOnce();
    void headersAndPixelsFromOneOpening();
    void cameraDataFromExif_data();
    void cameraDataFromExif();
    void hostileExifGivesNothing_data();
    void hostileExifGivesNothing();
    void nonRegularFilesAreRefusedAtOnce_data();
    void nonRegularFilesAreRefusedAtOnce();

private:
    QTemporaryDir dir_;
    // Kept apart from dir_ so that cache entries never mix with the photos, and no cache outside
    // the test is touched. Both folders are deleted with the object.
    QTemporaryDir cacheDir_;
};

void TestPhotoFile::initTestCase()
{
    QVERIFY(dir_.isValid());
    QVERIFY(cacheDir_.isValid());
}

void TestPhotoFile::photoIsOpenedOnce_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("use");

    const QImage photo = testsupport::quadrants(640, 480);
    const QByteArray camera = exifpreview::cameraJpeg(photo, 6);
    const QByteArray plain = jpegOf(photo, 6);
    const QByteArray png = pngOf(photo);
    // Stored landscape, turned a quarter clockwise by the container, with a thumbnail item; a
    // TIFF turned so by its orientation tag.
    photoencode::HeifOptions heifOptions;
    heifOptions.orientation = 6;
    heifOptions.thumbnailSide = 320;
    const QByteArray heic = photoencode::heifOf(photo, heifOptions);
    const QByteArray tiff = photoencode::tiffOf(photo, {cameraexif::shortTag(0x0112, 6)}, {});
    // Six uses times five formats give 30 rows. The use text is also what the test branches on, so
    // rewording one here needs the same change there; "quick again" is matched by its beginning
    // only.
    for (const char* use : {"header", "load", "thumbnail", "quick", "quick again (cache)", "background"}) {
        QTest::newRow(qPrintable(QStringLiteral("HEIC, %1").arg(QLatin1String(use)))) << "phone.heic" << heic << use;
        QTest::newRow(qPrintable(QStringLiteral("TIFF, %1").arg(QLatin1String(use)))) << "scan.tif" << tiff << use;
        QTest::newRow(qPrintable(QStringLiteral("camera JPEG, %1").arg(QLatin1String(use))))
            << "camera.jpg" << camera << use;
        QTest::newRow(qPrintable(QStringLiteral("plain JPEG, %1").arg(QLatin1String(use)))) << "plain.jpg" << plain << use;
        QTest::newRow(qPrintable(QStringLiteral("PNG, %1").arg(QLatin1String(use)))) << "plain.png" << png << use;
    }
}

void TestPhotoFile::photoIsOpenedOnce()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, use);
    const std::string path = writeFileIn(dir_, name, content).toStdString();
    const ThumbnailCache cache(cacheDir_.filePath(QStringLiteral("large")));
    // Fills the cache before the count is taken, so the opening this decode needs is not charged
    // to the lookup being measured.
    if (use.startsWith(QLatin1String("quick again")))
        decodeAndCacheThumbnail(path, 1.0, cache);

    const long before = PhotoFile::openings();
    if (use == QLatin1String("header")) {
        const PhotoHeader h = readPhotoHeader(path);
        // The PNG is the one sample made without an orientation, so it keeps 640 x 480. The others
        // carry orientation 6, a quarter turn, which swaps the sides to 480 x 640.
        QCOMPARE(QSize(h.width, h.height), name.endsWith(QLatin1String(".png")) ? QSize(640, 480) : QSize(480, 640));
    } else if (use == QLatin1String("load")) {
        QImage image;
        PhotoDecoder().load(path, image);
        QVERIFY(!image.isNull());
    } else if (use == QLatin1String("thumbnail")) {
        QVERIFY(!decodeThumbnail(path, 1.0).image.isNull());
    } else if (use == QLatin1String("background")) {
        QVERIFY(!decodeAndCacheThumbnail(path, 1.0, cache).image.isNull());
    } else {
        // Serves both quick rows, but only the second must come from the cache. Even then the
        // count has to rise by exactly one, not stay at zero.
        const Thumbnail t = quickThumbnail(path, 1.0, cache);
        QVERIFY(!t.image.isNull());
        if (use.startsWith(QLatin1String("quick again")))
            QCOMPARE(t.source, ThumbSource::Cache);
    }
    // The difference is compared, so openings made by earlier rows do not matter. The literal is a
    // long because QCOMPARE wants the same type on both sides.
    QCOMPARE(PhotoFile::openings() - before, 1L);
}

void TestPhotoFile::headersAndPixelsFromOneOpening()
{
    // What a worker opening a photo for the window does: headers and preview first, then the
    // pixels, from the same object.
    const QImage photo = testsupport::quadrants(640, 480);
    const QString path = writeFileIn(dir_, QStringLiteral("worker.jpg"), exifpreview::cameraJpeg(photo, 8));
    const long before = PhotoFile::openings();
    PhotoFile file(path.toStdString());
    const PhotoInfo info = file.info();
    QCOMPARE(info.stored, QSize(640, 480));
    QCOMPARE(info.upright(), QSize(480, 640));
    QCOMPARE(info.orientation, 8);
    QVERIFY(info.previewLength > 0);
    QByteArray preview(qsizetype(info.previewLength), '\0');
    QCOMPARE(file.readAt(info.previewOffset, reinterpret_cast<unsigned char*>(preview.data()), std::size_t(preview.size())),
             std::size_t(info.previewLength));
    // The preview bytes are the embedded JPEG as stored, still landscape at 160 x 120 although the
    // photo is upright at 480 x 640. Turning them is left to whoever shows them.
    QVERIFY(QImage::fromData(preview, "JPEG").size() == QSize(160, 120));
    QImage image;
    file.decode(image, DefaultMaxImageBytes, true);
    QCOMPARE(image.size(), QSize(480, 640));
    // The stored top-right quadrant is the upright top-left after a quarter turn back.
    QVERIFY(testsupport::near(image.pixel(5, 5), photo.pixel(635, 5)));
    QCOMPARE(PhotoFile::openings() - before, 1L);
}

void TestPhotoFile::cameraDataFromExif_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("make");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("lens");
    QTest::addColumn<double>("focal");
    QTest::addColumn<double>("focal35");
    QTest::addColumn<double>("planeX");
    QTest::addColumn<double>("planeY");
    QTest::addColumn<int>("unit");

    // The same values are written in both byte orders, so a number read in the wrong order fails
    // one of the two rows. The expected plane resolutions are the plain quotients, for example
    // 6000000 / 1468, about 4087.2.
    for (const bool le : {true, false}) {
        const QString order = le ? QStringLiteral("little-endian") : QStringLiteral("big-endian");
        const QList<Tag> ifd0{shortTag(0x0112, 6, le), ascii(0x010F, "Canon"), ascii(0x0110, "Canon EOS 80D")};
        const QList<Tag> exif{rational(0x920A, 35, 1, le), shortTag(0xA405, 56, le),
                              ascii(0xA434, "EF-S18-135mm f/3.5-5.6 IS USM"),
                              rational(0xA20E, 6000000, 1468, le), rational(0xA20F, 4000000, 979, le),
                              shortTag(0xA210, 2, le)};
        QTest::newRow(qPrintable(order + QStringLiteral(": every value")))
            << soi + exifBlock(ifd0, exif, le) << "Canon" << "Canon EOS 80D" << "EF-S18-135mm f/3.5-5.6 IS USM"
            << 35.0 << 56.0 << 6000000.0 / 1468 << 4000000.0 / 979 << 2;
    }
    const bool le = true;
    QTest::newRow("IFD0 only: no Exif IFD")
        << soi + exifBlock({ascii(0x010F, "NIKON CORPORATION"), ascii(0x0110, "NIKON D750")}, {}, le)
        << "NIKON CORPORATION" << "NIKON D750" << "" << 0.0 << 0.0 << 0.0 << 0.0 << 0;
    // Text of up to four bytes sits in the entry's value field itself instead of behind an offset,
    // so this row takes a different path from the longer names above.
    QTest::newRow("short text inside its entry, trailing spaces dropped")
        << soi + exifBlock({ascii(0x010F, "Ab "), ascii(0x0110, "X")}, {}, le) << "Ab" << "X" << "" << 0.0 << 0.0
        << 0.0 << 0.0 << 0;
    // 4/0 must come out as 0, the same as a missing value, rather than as infinity, and must not
    // stop the 35 mm value after it from being read.
    QTest::newRow("rational with a zero denominator, focal length of a phone")
        << soi + exifBlock({}, {rational(0x920A, 4, 0, le), shortTag(0xA405, 26, le)}, le) << "" << "" << "" << 0.0
        << 26.0 << 0.0 << 0.0 << 0;
    // The make and the focal length are given as SHORT and the unit as text. Each must stay at its
    // empty or zero default instead of being converted.
    QTest::newRow("a value of the wrong type is passed over")
        << soi + exifBlock({shortTag(0x010F, 7, le)}, {shortTag(0x920A, 35, le), ascii(0xA210, "mm")}, le) << ""
        << "" << "" << 0.0 << 0.0 << 0.0 << 0.0 << 0;
    // The explicit length is needed because the text holds a NUL, where a QByteArray made from the
    // bare pointer would end. 34 counts the 28 characters before it, the NUL, the four after it
    // and the literal's own terminator.
    QTest::newRow("camera data after an XMP segment")
        << soi + segment(0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0<x/>", 34))
               + exifBlock({ascii(0x010F, "SONY")}, {rational(0xA20E, 5000, 1, le), shortTag(0xA210, 3, le)}, le)
        << "SONY" << "" << "" << 0.0 << 0.0 << 5000.0 << 0.0 << 3;
    QTest::newRow("no Exif") << soi + jfifApp0() + plainJpegHeaders() << "" << "" << "" << 0.0 << 0.0 << 0.0 << 0.0
                             << 0;
}

void TestPhotoFile::cameraDataFromExif()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, make);
    QFETCH(QString, model);
    QFETCH(QString, lens);
    QFETCH(double, focal);
    QFETCH(double, focal35);
    QFETCH(double, planeX);
    QFETCH(double, planeY);
    QFETCH(int, unit);
    const CameraInfo c = cameraIn(file);
    QCOMPARE(QString::fromStdString(c.make), make);
    QCOMPARE(QString::fromStdString(c.model), model);
    QCOMPARE(QString::fromStdString(c.lensModel), lens);
    QCOMPARE(c.focalLengthMm, focal);
    QCOMPARE(c.focalLength35mm, focal35);
    QCOMPARE(c.focalPlaneXResolution, planeX);
    QCOMPARE(c.focalPlaneYResolution, planeY);
    QCOMPARE(c.focalPlaneResolutionUnit, unit);

    // The same from a file on disk, with the orientation of the same segment.
    PhotoFile photo(writeFileIn(dir_, QStringLiteral("camera.jpg"), file).toStdString());
    // Repeats only the make through PhotoFile, which is enough to show that the header read from
    // disk reaches the same camera data.
    QCOMPARE(QString::fromStdString(photo.jpegHeader().camera.make), make);
}

void TestPhotoFile::hostileExifGivesNothing_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("make");  // what may still be read
    QTest::addColumn<double>("focal");

    const bool le = false;
    const QByteArray good = exifBlock({ascii(0x010F, "Canon")}, {rational(0x920A, 35, 1, le)}, le);
    // Offsets inside the segment: 4 marker+length, 6 "Exif\0\0", then TIFF.
    const int tiff = 4 + 6;
    const int ifd0 = tiff + 8;
    // Overwrites bytes in a copy of the good block without changing its length, so all other
    // offsets and the segment length stay true. SOI is put in front afterwards, which is why the
    // positions are counted without its two bytes.
    auto patched = [&](int at, const QByteArray& with) {
        QByteArray b = good;
        b.replace(at, with.size(), with);
        return soi + b;
    };
    // An IFD starts with a two-byte entry count, then come entries of 12 bytes: tag 2, type 2,
    // count 4, value or offset 4. So +4 patches a count and +8 a value; the make entry starts at
    // 20 and its offset field is at 28.
    const int makeEntry = ifd0 + 2;
    // The link to the Exif IFD is the second entry, after the make. Adding another IFD0 tag to the
    // good block could move it.
    const int linkEntry = ifd0 + 2 + 12;
    // Offsets count from the TIFF header, so 8 is IFD0 itself. The make survives, and the link
    // must not lead to a loop or a focal length.
    QTest::newRow("Exif IFD pointing back at IFD0") << patched(linkEntry + 8, order32(8, le)) << "Canon" << 0.0;
    QTest::newRow("Exif IFD beyond the segment") << patched(linkEntry + 8, order32(0x7FFFFFF0, le)) << "Canon" << 0.0;
    QTest::newRow("IFD0 entry count far past the segment") << patched(ifd0, order16(0xFFFF, le)) << "" << 0.0;
    // One bad entry costs only its own value: the make is lost, but the focal length of 35 is
    // still read through the intact link.
    QTest::newRow("text count of 4 GB") << patched(makeEntry + 4, order32(0xFFFFFFFFu, le)) << "" << 35.0;
    QTest::newRow("text offset past the segment") << patched(makeEntry + 8, order32(0xFFFFFFF0u, le)) << "" << 35.0;
    // 0x10000 is one more than the 16-bit segment length can express, so no segment could contain
    // it.
    QTest::newRow("IFD0 offset past the segment") << patched(tiff + 4, order32(0x10000, le)) << "" << 0.0;
    // Keeps 56 bytes including SOI, so the segment declares more than is there. Nothing is taken
    // from it, not even the make.
    QTest::newRow("segment cut inside the Exif IFD") << (soi + good).left(ifd0 + 2 + 24 + 4 + 2 + 6) << "" << 0.0;
    // The offset plus the eight bytes of a rational is exactly 2^32, which wraps to 0 in 32-bit
    // arithmetic; a bounds check on such a sum would pass.
    QTest::newRow("rational's offset past the segment")
        << soi + exifBlock({}, {{0x920A, 5, 1, order32(0xFFFFFFF8u, le)}}, le) << "" << 0.0;
}

void TestPhotoFile::hostileExifGivesNothing()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, make);
    QFETCH(double, focal);
    // Sanitizer builds catch any read outside the bytes; here nothing invented comes out.
    const CameraInfo c = cameraIn(file);
    QCOMPARE(QString::fromStdString(c.make), make);
    QCOMPARE(c.focalLengthMm, focal);
}

void TestPhotoFile::nonRegularFilesAreRefusedAtOnce_data()
{
    QTest::addColumn<QString>("kind");
    // Compared in full with the exception's text, so a change to the wording must be made here
    // too.
    QTest::addColumn<QString>("reason");  // what the refusal says
    QTest::newRow("FIFO") << QStringLiteral("fifo") << QStringLiteral("Not a regular file: it is a FIFO (named pipe)");
    QTest::newRow("device /dev/zero") << QStringLiteral("zero") << QStringLiteral("Not a regular file: it is a device");
    QTest::newRow("device /dev/null") << QStringLiteral("null") << QStringLiteral("Not a regular file: it is a device");
}

void TestPhotoFile::nonRegularFilesAreRefusedAtOnce()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Puts the special file at the path. A FIFO is created there, while a device is reached
    // through a symbolic link, since making a device node needs privileges; the refusal must
    // therefore judge the link's target. The kind doubles as the name under /dev.
    auto place = [&](const QString& path) {
        if (kind == QLatin1String("fifo"))
            return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
        return QFile::link(QStringLiteral("/dev/") + kind, path);
    };
    // Without a writer a FIFO blocks a plain open() for good; a test that hangs here shows
    // the fault as a timeout.
    QElapsedTimer clock;
    clock.start();

    const QString photo = dir.filePath(QStringLiteral("photo.jpg"));
    QVERIFY(place(photo));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, PhotoFile(photo.toStdString()));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, readPhotoHeader(photo.toStdString()));
    // The user is told what the path is, not the system's bare "Invalid argument".
    try {
        // The checks above have already required the exception, so this pass only looks at its
        // message.
        PhotoFile file(photo.toStdString());
    } catch (const std::runtime_error& e) {
        QCOMPARE(QString::fromUtf8(e.what()), reason);
    }

    // A cache entry that is no file is a miss, and the photo's own decode takes its place.
    const QString real = writeFileIn(dir, QStringLiteral("real.jpg"), jpegOf(testsupport::quadrants(320, 240), 1));
    const ThumbnailCache cache(dir.filePath(QStringLiteral("cache")));
    // The folder must exist first, because neither mkfifo nor a link creates missing parents.
    QVERIFY(QDir().mkpath(cache.folder()));
    QVERIFY(place(cache.entryPath(real)));
    std::int64_t mtime = 0;
    // The photo's real modification time is passed to the lookup, so a stale time cannot be the
    // reason for the miss.
    QVERIFY(photoModificationTime(real, mtime));
    QVERIFY(cache.read(real, mtime).isNull());
    const Thumbnail thumb = quickThumbnail(real.toStdString(), 1.0, cache);
    QCOMPARE(thumb.source, ThumbSource::Decoded);
    // Limits the whole test to ten seconds, which catches a long read that does end; a blocked
    // open would never get this far.
    QVERIFY(clock.elapsed() < 10000);
}

// Runs with a QCoreApplication, so no display is needed; QImage works without one.
QTEST_GUILESS_MAIN(TestPhotoFile)
#include "tst_photofile.moc"
