// Photos in the formats phones and cameras save besides JPEG and PNG: HEIC and AVIF through
// libheif, WebP and TIFF through Qt's plugins. Each is read by its content, turned upright by
// its own rules (a HEIF container's transforms, never an Exif orientation inside it; a WebP's,
// PNG's or TIFF's Exif orientation), and gives its camera data; damage is named as such.

#include "image/heifphoto.h"
#include "image/photo.h"
#include "image/photoerror.h"
#include "image/photofile.h"
#include "image/photoheader.h"
#include "image/thumbcache.h"
#include "image/thumbnail.h"

#include "cameraexif.h"
#include "photoencode.h"
#include "testfiles.h"
#include "testimages.h"

#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using namespace cameraexif;
using photoencode::HeifOptions;
using testsupport::near;
using testsupport::quadrants;
using testsupport::writeFileIn;

namespace {

enum class Kind { Heic, Avif, WebP, Png, Tiff };

const char* suffixOf(Kind kind)
{
    switch (kind) {
    case Kind::Heic: return "heic";
    case Kind::Avif: return "avif";
    case Kind::WebP: return "webp";
    case Kind::Png: return "png";
    case Kind::Tiff: return "tif";
    }
    return "";
}

// The Exif a phone writes: make, model, lens, focal length, its 35 mm equivalent and the
// sensor's pixels per inch, and an orientation tag (which a HEIF file must not apply again).
QByteArray phoneExif(int orientation, bool le = false)
{
    QList<Tag> exif{rational(0x920A, 42, 10, le), shortTag(0xA405, 26, le), ascii(0xA434, "Phone back camera"),
                    rational(0xA20E, 12700000, 1000, le), rational(0xA20F, 12700000, 1000, le), shortTag(0xA210, 2, le)};
    return exifBlock({ascii(0x010F, "PhoneMaker"), ascii(0x0110, "Model 12"), shortTag(0x0112, orientation, le)}, exif, le);
}

// picture saved as kind with the phone's Exif (orientation: an Exif tag for WebP and TIFF,
// the container's transforms and a contrary Exif tag for HEIF); empty with a skip reason.
QByteArray encoded(Kind kind, const QImage& picture, int orientation, int thumbnailSide, QString& skip)
{
    switch (kind) {
    case Kind::Heic:
    case Kind::Avif: {
        HeifOptions options;
        options.codec = kind == Kind::Avif ? heif_compression_AV1 : heif_compression_HEVC;
        if (!photoencode::canEncode(options.codec)) {
            skip = QStringLiteral("libheif has no encoder for this codec here");
            return {};
        }
        options.orientation = orientation;
        // The Exif inside says 8, the container says otherwise: the container wins.
        options.exif = photoencode::payloadOfExifSegment(phoneExif(orientation == 1 ? 1 : 8));
        options.thumbnailSide = thumbnailSide;
        QString error;
        const QByteArray bytes = photoencode::heifOf(picture, options, &error);
        if (bytes.isEmpty())
            skip = QStringLiteral("libheif could not encode: ") + error;
        return bytes;
    }
    case Kind::WebP: {
        const QByteArray bytes = photoencode::webpOf(picture, photoencode::tiffOfExifSegment(phoneExif(orientation, true)));
        if (bytes.isEmpty())
            skip = QStringLiteral("Qt has no WebP writer here (qt6-image-formats-plugins)");
        return bytes;
    }
    case Kind::Png:
        return photoencode::pngOf(picture, photoencode::tiffOfExifSegment(phoneExif(orientation)));
    case Kind::Tiff: {
        QList<Tag> exif{rational(0x920A, 42, 10), shortTag(0xA405, 26), ascii(0xA434, "Phone back camera"),
                        rational(0xA20E, 12700000, 1000), rational(0xA20F, 12700000, 1000), shortTag(0xA210, 2)};
        return photoencode::tiffOf(picture, {ascii(0x010F, "PhoneMaker"), ascii(0x0110, "Model 12"), shortTag(0x0112, orientation)},
                                   exif);
    }
    }
    return {};
}

// The colour near each corner of an upright picture: top-left, top-right, bottom-left.
QList<QRgb> corners(const QImage& image)
{
    const int w = image.width();
    const int h = image.height();
    return {image.pixel(w / 8, h / 8), image.pixel(w - 1 - w / 8, h / 8), image.pixel(w / 8, h - 1 - h / 8)};
}

}  // namespace

Q_DECLARE_METATYPE(Kind)

class TestPhotoFormats : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }
    void uprightWithCameraData_data();
    void uprightWithCameraData();
    void contentDecidesNotName();
    void tenBitHeicShowsInEightBits();
    void heifThumbnailIsTheStandIn_data();
    void heifThumbnailIsTheStandIn();
    void damagedFilesNameTheCause_data();
    void damagedFilesNameTheCause();
    void unknownCodecNamesNoDecoder();
    void damagedPngExifIsIgnored_data();
    void damagedPngExifIsIgnored();

private:
    QTemporaryDir dir_;
};

void TestPhotoFormats::uprightWithCameraData_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("orientation");
    for (Kind kind : {Kind::Heic, Kind::Avif, Kind::WebP, Kind::Png, Kind::Tiff}) {
        for (int orientation : {1, 6, 8, 3}) {
            if (kind == Kind::Avif && orientation != 6)
                continue;  // aom is slow: one turned AVIF shows the path
            QTest::addRow("%s, orientation %d", suffixOf(kind), orientation) << kind << orientation;
        }
    }
}

// The stored 64 x 48 quadrants turned by the file's own rule come out upright: the header's
// size, the decode and the reduced decode agree, and the camera data gives K its numbers.
void TestPhotoFormats::uprightWithCameraData()
{
    QFETCH(Kind, kind);
    QFETCH(int, orientation);
    const QImage stored = quadrants(64, 48);
    QString skip;
    const QByteArray bytes = encoded(kind, stored, orientation, 0, skip);
    if (bytes.isEmpty())
        QSKIP(qPrintable(skip));
    const QString path = writeFileIn(dir_, QStringLiteral("o%1.%2").arg(orientation).arg(suffixOf(kind)), bytes);

    QImage expected = stored;
    rotateImage(expected, turnForOrientation(orientation));

    const PhotoHeader header = readPhotoHeader(path.toStdString());
    QCOMPARE(QSize(header.width, header.height), expected.size());
    QCOMPARE(QString::fromStdString(header.camera.make), QStringLiteral("PhoneMaker"));
    QCOMPARE(QString::fromStdString(header.camera.model), QStringLiteral("Model 12"));
    QCOMPARE(QString::fromStdString(header.camera.lensModel), QStringLiteral("Phone back camera"));
    QCOMPARE(header.camera.focalLengthMm, 4.2);
    QCOMPARE(header.camera.focalLength35mm, 26.0);
    QCOMPARE(header.camera.focalPlaneXResolution, 12700.0);
    QCOMPARE(header.camera.focalPlaneResolutionUnit, 2);

    QImage photo;
    const PhotoLoad load = PhotoDecoder().load(path.toStdString(), photo);
    QVERIFY(!load.incomplete());
    QCOMPARE(photo.size(), expected.size());
    QCOMPARE(photo.format(), QImage::Format_RGB32);
    QCOMPARE(QString::fromStdString(load.camera.model), QStringLiteral("Model 12"));
    const QList<QRgb> want = corners(expected);
    const QList<QRgb> got = corners(photo);
    for (int i = 0; i < want.size(); ++i)
        QVERIFY2(near(got[i], want[i]), qPrintable(QStringLiteral("corner %1 is %2, not %3")
                                                        .arg(i).arg(got[i], 8, 16).arg(want[i], 8, 16)));

    PhotoFile file(path.toStdString());
    const QImage reduced = file.decodeReduced(QSize(16, 16));
    QVERIFY(!reduced.isNull());
    const QImage scaled = reduced.scaled(expected.size());
    const QList<QRgb> small = corners(scaled);
    for (int i = 0; i < want.size(); ++i)
        QVERIFY(near(small[i], want[i]));
}

// What a file is comes from its bytes: a HEIC named .jpg, a TIFF named .png and a WebP without
// a suffix all open, and a JPEG named .heic too.
void TestPhotoFormats::contentDecidesNotName()
{
    QString skip;
    const QImage stored = quadrants(32, 24);
    const QByteArray heic = encoded(Kind::Heic, stored, 1, 0, skip);
    if (heic.isEmpty())
        QSKIP(qPrintable(skip));
    const QList<std::pair<QString, QByteArray>> files = {
        {QStringLiteral("heic-named.jpg"), heic},
        {QStringLiteral("tiff-named.png"), encoded(Kind::Tiff, stored, 1, 0, skip)},
        {QStringLiteral("webp-without-suffix"), encoded(Kind::WebP, stored, 1, 0, skip)},
        {QStringLiteral("jpeg-named.heic"), jpegbytes::encodedImage(stored, "JPEG", 90)},
        {QStringLiteral("png-named.jpg"), jpegbytes::encodedImage(stored, "PNG")},
        {QStringLiteral("jpeg-named.png"), jpegbytes::encodedImage(stored, "JPEG", 90)},
    };
    for (const auto& [name, bytes] : files) {
        QVERIFY2(!bytes.isEmpty(), qPrintable(name));
        QImage photo;
        PhotoDecoder().load(writeFileIn(dir_, name, bytes).toStdString(), photo);
        QCOMPARE(photo.size(), stored.size());
    }
}

// A HEIC of 10 bits a sample, as some phones save, is shown and measured as any photo: opaque
// RGB32, its colours where they were.
void TestPhotoFormats::tenBitHeicShowsInEightBits()
{
    HeifOptions options;
    options.bitDepth = 10;
    options.orientation = 8;
    QString error;
    const QImage stored = quadrants(64, 48);
    const QByteArray bytes = photoencode::heifOf(stored, options, &error);
    if (bytes.isEmpty())
        QSKIP(qPrintable(QStringLiteral("libheif could not encode 10 bits here: ") + error));
    QImage photo;
    PhotoDecoder().load(writeFileIn(dir_, QStringLiteral("ten.heic"), bytes).toStdString(), photo);
    QImage expected = stored;
    rotateImage(expected, 270);
    QCOMPARE(photo.size(), expected.size());
    QCOMPARE(photo.format(), QImage::Format_RGB32);
    const QList<QRgb> want = corners(expected);
    const QList<QRgb> got = corners(photo);
    for (int i = 0; i < want.size(); ++i)
        QVERIFY2(near(got[i], want[i]), qPrintable(QString::number(got[i], 16)));
}

void TestPhotoFormats::heifThumbnailIsTheStandIn_data()
{
    QTest::addColumn<int>("orientation");
    QTest::newRow("unturned") << 1;
    QTest::newRow("turned a quarter clockwise") << 6;
}

// The thumbnail item is the photo's preview, upright as the photo is, and the browser's
// first picture; a file without one gives none.
void TestPhotoFormats::heifThumbnailIsTheStandIn()
{
    QFETCH(int, orientation);
    QString skip;
    const QImage stored = quadrants(512, 384);
    const QByteArray bytes = encoded(Kind::Heic, stored, orientation, 160, skip);
    if (bytes.isEmpty())
        QSKIP(qPrintable(skip));
    const QString path = writeFileIn(dir_, QStringLiteral("thumb%1.heic").arg(orientation), bytes);
    QImage upright = stored;
    rotateImage(upright, turnForOrientation(orientation));

    PhotoFile file(path.toStdString());
    const PhotoInfo info = file.info();
    QCOMPARE(info.upright(), upright.size());
    QCOMPARE(info.thumbnailSize, upright.size().scaled(160, 160, Qt::KeepAspectRatio));
    const QImage preview = file.preview();
    QCOMPARE(preview.size(), info.thumbnailSize);
    const QList<QRgb> want = corners(upright);
    const QList<QRgb> got = corners(preview);
    for (int i = 0; i < want.size(); ++i)
        QVERIFY(near(got[i], want[i]));

    QTemporaryDir cacheDir;
    const ThumbnailCache cache(cacheDir.path(), 256);
    const Thumbnail thumb = quickThumbnail(path.toStdString(), 1.0, cache);
    QCOMPARE(thumb.source, ThumbSource::ExifPreview);
    QVERIFY(near(corners(thumb.image)[0], want[0]));

    const QByteArray without = encoded(Kind::Heic, stored, orientation, 0, skip);
    PhotoFile plain(writeFileIn(dir_, QStringLiteral("nothumb%1.heic").arg(orientation), without).toStdString());
    QVERIFY(plain.info().thumbnailSize.isEmpty());
    QVERIFY(plain.preview().isNull());
}

void TestPhotoFormats::damagedFilesNameTheCause_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("keep");  // bytes kept of the file; negative: cut that many from the end
    QTest::addColumn<bool>("headerReads");
    QTest::addColumn<QString>("reason");
    QTest::newRow("HEIC cut in its boxes") << Kind::Heic << 40 << false << "The HEIF file is damaged";
    // The coded data lies in the last box, which then runs past the file's end.
    QTest::newRow("HEIC cut in its coded data") << Kind::Heic << -200 << false << "The HEIF file is damaged";
    QTest::newRow("AVIF cut in its coded data") << Kind::Avif << -200 << false << "The AVIF file is damaged";
    QTest::newRow("WebP cut in its data") << Kind::WebP << -200 << true << "The WebP image data is damaged";
    QTest::newRow("TIFF cut in its header") << Kind::Tiff << 6 << false << "";
}

void TestPhotoFormats::damagedFilesNameTheCause()
{
    QFETCH(Kind, kind);
    QFETCH(int, keep);
    QFETCH(bool, headerReads);
    QFETCH(QString, reason);
    QString skip;
    const QByteArray whole = encoded(kind, quadrants(96, 64), 1, 0, skip);
    if (whole.isEmpty())
        QSKIP(qPrintable(skip));
    const QByteArray cut = keep >= 0 ? whole.left(keep) : whole.left(whole.size() + keep);
    const QString path = writeFileIn(dir_, QStringLiteral("cut%1.%2").arg(keep).arg(suffixOf(kind)), cut);

    bool headerRead = true;
    try {
        readPhotoHeader(path.toStdString());
    } catch (const std::runtime_error&) {
        headerRead = false;
    }
    QCOMPARE(headerRead, headerReads);
    QImage photo;
    try {
        const PhotoLoad load = PhotoDecoder().load(path.toStdString(), photo);
        QVERIFY2(load.incomplete(), "a damaged file decoded as whole");
    } catch (const PhotoError& e) {
        QCOMPARE(e.fault(), PhotoFault::Damaged);
        QVERIFY2(QString::fromUtf8(e.what()).startsWith(reason), e.what());
    } catch (const std::runtime_error& e) {
        QVERIFY2(QString::fromUtf8(e.what()).startsWith(reason), e.what());
    }
}

// A HEIF file whose image is coded in a codec no decoder here reads says so, as NoDecoder.
void TestPhotoFormats::unknownCodecNamesNoDecoder()
{
    QString skip;
    QByteArray bytes = encoded(Kind::Heic, quadrants(64, 48), 1, 0, skip);
    if (bytes.isEmpty())
        QSKIP(qPrintable(skip));
    // The primary item's type and its configuration box's become JPEG 2000's, which libheif
    // here knows by name but has no decoder for.
    // Every item of the HEVC codec becomes one of VVC, which libheif here knows by name but
    // has no decoder for.
    qsizetype at = 0;
    while ((at = bytes.indexOf("hvc1", at)) >= 0)
        bytes.replace(at, 4, "vvc1");
    const QString path = writeFileIn(dir_, QStringLiteral("vvc.heic"), bytes);
    QImage photo;
    try {
        PhotoDecoder().load(path.toStdString(), photo);
        QFAIL("an image without a decoder decoded");
    } catch (const PhotoError& e) {
        QVERIFY2(e.fault() == PhotoFault::NoDecoder, e.what());
        QVERIFY2(QString::fromUtf8(e.what()).startsWith(QStringLiteral("No decoder for this file's codec")), e.what());
    }
}

void TestPhotoFormats::damagedPngExifIsIgnored_data()
{
    QTest::addColumn<bool>("badCrc");
    QTest::addColumn<bool>("garbled");
    QTest::newRow("CRC wrong") << true << false;
    QTest::newRow("CRC right, TIFF data garbled") << false << true;
}

// An eXIf chunk that cannot be trusted tells nothing: the photo opens as stored, unturned and
// without camera data, rather than turned or refused.
void TestPhotoFormats::damagedPngExifIsIgnored()
{
    QFETCH(bool, badCrc);
    QFETCH(bool, garbled);
    const QImage stored = quadrants(64, 48);
    QByteArray tiff = photoencode::tiffOfExifSegment(phoneExif(6));
    if (garbled)
        tiff.replace(4, 4, QByteArray("\xFF\xFF\xFF\x00", 4));  // IFD0 far beyond the data
    const QByteArray bytes = photoencode::pngOf(stored, tiff, badCrc);
    QVERIFY(!bytes.isEmpty());
    const QString path = writeFileIn(dir_, QStringLiteral("damaged-exif-%1.png").arg(badCrc), bytes);

    const PhotoHeader header = readPhotoHeader(path.toStdString());
    QCOMPARE(QSize(header.width, header.height), stored.size());
    QVERIFY(header.camera.make.empty());
    QImage photo;
    const PhotoLoad load = PhotoDecoder().load(path.toStdString(), photo);
    QVERIFY(!load.incomplete());
    QCOMPARE(photo.size(), stored.size());
    const QList<QRgb> want = corners(stored);
    const QList<QRgb> got = corners(photo);
    for (int i = 0; i < want.size(); ++i)
        QVERIFY(near(got[i], want[i]));
    PhotoFile file(path.toStdString());
    QCOMPARE(file.orientation(), 0);
    QVERIFY(file.exifPayload().empty() || garbled);
}

QTEST_GUILESS_MAIN(TestPhotoFormats)
#include "tst_photoformats.moc"
