/*
 * Writes small image files and checks how they load through PhotoDecoder, together with the
 * rotation and page memory beneath it. A load must give the picture upright, reuse the pages of
 * the photo it replaces unless a copy still holds them, and on failure throw a reason while
 * leaving the old photo alone. Other tests turn images with rotateImage pixel by pixel, run
 * PageFaulter while its memory is written or unmapped, and measure the resident size of the
 * process. The slots share one temporary folder and one process, so file names and the order of
 * memory-hungry tests matter.
 */
#include "image/pagebuffer.h"
#include "image/photo.h"

#include "jpegbytes.h"
#include "testfiles.h"
#include "testimages.h"

#include <QColorSpace>
#include <QTemporaryDir>
#include <QTest>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <stdexcept>
#include <string>

using namespace jpegbytes;
using namespace testsupport;

namespace {

using Corners = std::array<QRgb, 4>;  // top-left, top-right, bottom-left, bottom-right

// Alpha is left out, so two colours that differ only there print alike.
QString describe(QRgb c)
{
    return QStringLiteral("(%1,%2,%3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}

// Compares with near, not exactly, because JPEG changes colours slightly. The text in why is set
// only when the result is false, and it names the first corner that differs.
bool cornersAre(const QImage& image, const Corners& expected, QString* why)
{
    const int r = image.width() - 1;
    const int b = image.height() - 1;
    const Corners actual = {image.pixel(0, 0), image.pixel(r, 0), image.pixel(0, b), image.pixel(r, b)};
    for (int i = 0; i < 4; ++i) {
        if (!near(actual[i], expected[i])) {
            *why = QStringLiteral("corner %1 is %2, expected %3").arg(i).arg(describe(actual[i]), describe(expected[i]));
            return false;
        }
    }
    return true;
}

// A source image whose every pixel encodes its own position.
QImage numbered(int width, int height, QImage::Format format = QImage::Format_RGB32)
{
    // Numbers run from 1, row by row: in a 4 x 3 image pixel (3, 2) holds 2 * 4 + 3 + 1 = 12. They
    // fit in the 24 colour bits, so a 24-bit format keeps them too, and no pixel is plain black.
    QImage image(width, height, format);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, 0xFF000000u | quint32(y * width + x + 1));
    return image;
}

// The peak since the process began, in KiB on Linux. It never falls, so a difference of two
// readings shows only growth beyond the highest level reached before the first.
long maxRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The process's resident size now, from /proc/self/status.
long rssKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The label is six characters long; stol skips the blanks after it and stops at the unit,
        // so "VmRSS:   51234 kB" gives 51234.
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

// jpeg with the size in its SOF0 segment replaced: the header claims what the data is not.
QByteArray claimingSize(const QByteArray& jpeg, int width, int height)
{
    QByteArray patched = jpeg;
    // After the two marker bytes come two of segment length and one of precision, so the height
    // lies at offset 5 and the width at 7, in that order. The input has to be a baseline JPEG: a
    // progressive one has FF C2 here instead.
    const qsizetype sof = patched.indexOf(QByteArray("\xFF\xC0", 2));
    patched.replace(sof + 5, 2, be16(height));
    patched.replace(sof + 7, 2, be16(width));
    return patched;
}

// A PNG that is only a signature and an IHDR claiming the given size, then IEND.
QByteArray pngHeaderOnly(quint32 width, quint32 height)
{
    // The CRC-32 that PNG prescribes, one bit at a time. With a wrong sum a reader could reject
    // the chunk before it looked at the size or the data that the test is about.
    auto crc = [](const QByteArray& data) {
        quint32 c = 0xFFFFFFFFu;
        for (char ch : data) {
            c ^= quint8(ch);
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        return c ^ 0xFFFFFFFFu;
    };
    // The length counts the data alone, while the checksum covers the type as well.
    auto chunk = [&](const QByteArray& type, const QByteArray& data) {
        const QByteArray body = type + data;
        return order32(data.size(), false) + body + order32(crc(body), false);
    };
    // The five bytes after the size mean 8 bits per channel, RGBA, and the standard compression
    // and filter, without interlacing.
    const QByteArray ihdr = order32(width, false) + order32(height, false) + bytes({8, 6, 0, 0, 0});
    // The IDAT holds just four bytes, the start of a zlib stream. Even a 40 x 30 image would need
    // 30 * (1 + 160) = 4830 bytes once unpacked, so a size within the limit still fails, on its
    // data.
    return bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}) + chunk("IHDR", ihdr)
        + chunk("IDAT", bytes({0x78, 0x9C, 0x63, 0x00})) + chunk("IEND", {});
}

}  // namespace

// QTest runs the slots in this order, which the memory checks lean on: decodeFailureKeepsPhoto
// compares peak sizes and so has to come before largePhotoLoads, whose 183 MiB would lift the peak
// and hide growth below it.
class TestPhoto : public QObject {
    Q_OBJECT

private slots:
    void loadsUpright_data();
    void loadsUpright();
    void decoderReusedAcrossPhotos();
    void samePageSizeReusesPages();
    void reusedBufferDropsOldMetadata();
    void rotateImageMapping_data();
    void rotateImageMapping();
    void rotateImageDropsAlpha();
    void rotateImageLeavesSharedCopies();
    void decodeFailureKeepsPhoto_data();
    void decodeFailureKeepsPhoto();
    void errorNamesCause_data();
    void errorNamesCause();
    void memoryGoesBackForSmallerPhoto();
    void faultingKeepsPixels_data();
    void faultingKeepsPixels();
    void faultingOtherMemory_data();
    void faultingOtherMemory();
    void largePhotoLoads();
    void otherExtensionDecidedByContent();
    void orientationOfMissingFileThrows();

private:
    // Shared by all slots and removed with the test object. The names missing.jpg and gone.jpg
    // stand for files that do not exist, so no test may write them.
    QTemporaryDir dir_;
};

void TestPhoto::loadsUpright_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<Corners>("corners");

    const QImage stored = quadrants();
    const Corners asStored = {Red, Green, Blue, White};
    QTest::newRow("orientation 3 half turn") << "o3.jpg" << jpegOf(stored, 3) << QSize(40, 30)
                                             << Corners{White, Blue, Green, Red};
    // A clockwise quarter turn brings the stored bottom-left corner, blue, to the top left and the
    // stored top-left one, red, to the top right; width and height change places.
    QTest::newRow("orientation 6 quarter turn clockwise") << "o6.jpg" << jpegOf(stored, 6) << QSize(30, 40)
                                                          << Corners{Blue, Red, White, Green};
    QTest::newRow("orientation 8 quarter turn counter-clockwise") << "o8.jpeg" << jpegOf(stored, 8) << QSize(30, 40)
                                                                  << Corners{Green, White, Red, Blue};
    // Only the pure turns 3, 6 and 8 are applied. The mirrored orientations are left alone, so 5
    // and 7 also keep 40 x 30 instead of becoming 30 x 40.
    for (int o : {1, 2, 4, 5, 7})
        QTest::addRow("orientation %d loads as stored", o) << QStringLiteral("o%1.jpg").arg(o) << jpegOf(stored, o)
                                                           << QSize(40, 30) << asStored;
    QTest::newRow("no Exif loads as stored") << "plain.jpg" << jpegOf(stored, -1) << QSize(40, 30) << asStored;
    QTest::newRow("PNG loads as stored") << "plain.png" << pngOf(stored) << QSize(40, 30) << asStored;
}

void TestPhoto::loadsUpright()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QSize, size);
    QFETCH(Corners, corners);
    const std::string path = writeFileIn(dir_, fileName, content).toStdString();

    PhotoDecoder decoder;
    QImage photo;
    QVERIFY(!decoder.load(path, photo).incomplete());
    QCOMPARE(photo.size(), size);
    QString why;
    QVERIFY2(cornersAre(photo, corners, &why), qPrintable(why));

    // The stored decode turned by the free function used for thumbnails gives the same picture.
    QImage viaFree;
    // decode alone leaves the picture as stored; correctOrientation then reads the orientation
    // from the file again, which is why it needs the path.
    decoder.decode(path, viaFree);
    correctOrientation(viaFree, path);
    QCOMPARE(viaFree.size(), size);
    // Both sides are brought to one format, as the two ways may end in different ones. Equality is
    // exact here, with no allowance for JPEG: turning must not alter a colour.
    QCOMPARE(viaFree.convertToFormat(QImage::Format_RGB32), photo.convertToFormat(QImage::Format_RGB32));
}

void TestPhoto::decoderReusedAcrossPhotos()
{
    // The decoder recycles buffers between loads; every load must still be right, and a copy
    // of an earlier photo held elsewhere (as a window might) must never change under it.
    const QImage stored = quadrants();
    struct Step {
        QString name;
        QByteArray content;
        QSize size;
        QRgb topLeft;
    };
    // The order mixes repeats, changes of shape and size, and a PNG in between. After each kind of
    // change a recycled buffer could have the wrong dimensions or hold leftovers. topLeft is the
    // colour after turning.
    const QList<Step> steps = {
        {"a6.jpg", jpegOf(stored, 6), {30, 40}, Blue},
        {"b6.jpg", jpegOf(stored, 6), {30, 40}, Blue},
        {"c8.jpg", jpegOf(stored, 8), {30, 40}, Green},
        {"d3.jpg", jpegOf(stored, 3), {40, 30}, White},
        {"e1.jpg", jpegOf(stored, 1), {40, 30}, Red},
        {"f6.jpg", jpegOf(quadrants(24, 18), 6), {18, 24}, Blue},
        {"g6.jpg", jpegOf(stored, 6), {30, 40}, Blue},
        {"h.png", pngOf(stored), {40, 30}, Red},
        {"i8.jpg", jpegOf(stored, 8), {30, 40}, Green},
    };

    PhotoDecoder decoder;
    QImage photo;
    QList<QImage> held;
    QList<QImage> snapshots;
    for (const Step& step : steps) {
        const std::string path = writeFileIn(dir_, step.name, step.content).toStdString();
        decoder.load(path, photo);
        QCOMPARE(photo.size(), step.size);
        QVERIFY2(near(photo.pixel(0, 0), step.topLeft), qPrintable(step.name + " " + describe(photo.pixel(0, 0))));
        // Appending the photo shares its pixels, while copy() duplicates them. If a later load
        // wrote into a buffer still in use, the held image would change and its snapshot would
        // not.
        held.append(photo);
        snapshots.append(photo.copy());
        for (int i = 0; i < held.size(); ++i)
            QVERIFY2(held[i] == snapshots[i], qPrintable("copy of " + steps[i].name + " changed"));
    }
}

void TestPhoto::samePageSizeReusesPages()
{
    // Photos of one size, as a camera's folder holds them: once nothing can fail, the next
    // decode writes over the pages of the photo it replaces instead of touching fresh ones.
    const std::string a = writeFileIn(dir_, "same-a.jpg", jpegOf(quadrants(400, 300), 6)).toStdString();
    // Orientations 6 and 8 are both quarter turns, so the two photos come out as 300 x 400 and can
    // use the same pages, yet differ in their top-left colour.
    const std::string b = writeFileIn(dir_, "same-b.jpg", jpegOf(quadrants(400, 300), 8)).toStdString();

    PhotoDecoder decoder;
    QImage photo;
    decoder.load(a, photo);
    QVERIFY(isPageImage(photo));
    // constBits, because bits() would copy the pixels if they were shared and so change the
    // address that is compared here.
    const uchar* const pages = photo.constBits();
    decoder.load(b, photo);
    QCOMPARE(photo.constBits(), pages);
    QVERIFY(near(photo.pixel(0, 0), Green));

    // A copy held elsewhere keeps its pixels: the next photo takes fresh pages.
    const QImage held = photo;
    const QImage snapshot = photo.copy();
    decoder.load(a, photo);
    // held keeps the old pages alive, so the same address could only mean that the load wrote into
    // them.
    QVERIFY(photo.constBits() != pages);
    QVERIFY(near(photo.pixel(0, 0), Blue));
    QCOMPARE(held, snapshot);
}

void TestPhoto::reusedBufferDropsOldMetadata()
{
    // Same size and format, so the second and third decodes land in the first one's pages.
    QImage tagged = quadrants();
    tagged.setColorSpace(QColorSpace::DisplayP3);
    // 300 dots per 25.4 mm are 300 / 0.0254 = 11811 dots per metre.
    tagged.setDotsPerMeterX(11811);  // 300 dpi
    tagged.setDotsPerMeterY(11811);
    const std::string first = writeFileIn(dir_, "p3.jpg", jpegOf(tagged, -1)).toStdString();
    const std::string plain = writeFileIn(dir_, "plain-same-size.jpg", jpegOf(quadrants(), -1)).toStdString();

    PhotoDecoder decoder;
    QImage photo;
    decoder.load(first, photo);
    QVERIFY(photo.colorSpace().isValid());
    QCOMPARE(photo.dotsPerMeterX(), 11811);
    // Read by Qt itself as the yardstick. It must differ from the tagged density, or a value
    // carried over would go unnoticed.
    const int plainDensity = QImage(QString::fromStdString(plain)).dotsPerMeterX();
    QVERIFY(plainDensity != 11811);
    // The first round replaces the tagged photo and the second a plain one, so an old tag
    // lingering in a spare buffer has a second chance to show.
    for (int i = 0; i < 2; ++i) {
        decoder.load(plain, photo);
        QVERIFY2(!photo.colorSpace().isValid(), "colour space of the earlier photo carried over");
        QCOMPARE(photo.dotsPerMeterX(), plainDensity);
    }
}

void TestPhoto::rotateImageMapping_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("angle");
    QTest::addColumn<QImage::Format>("format");

    QTest::newRow("4x3 by 90") << QSize(4, 3) << 90 << QImage::Format_RGB32;
    QTest::newRow("4x3 by 180") << QSize(4, 3) << 180 << QImage::Format_RGB32;
    QTest::newRow("4x3 by 270") << QSize(4, 3) << 270 << QImage::Format_RGB32;
    // 70 = 17 * 4 + 2 and 45 = 11 * 4 + 1, so both directions leave pixels over that fill no 4 x 4
    // block.
    QTest::newRow("70x45 by 90, partial blocks at both edges") << QSize(70, 45) << 90 << QImage::Format_RGB32;
    // With an odd height the middle row, 22, lands on itself and has to be reversed in place.
    QTest::newRow("70x45 by 180, odd height") << QSize(70, 45) << 180 << QImage::Format_RGB32;
    QTest::newRow("70x45 by 270, partial blocks at both edges") << QSize(70, 45) << 270 << QImage::Format_RGB32;
    QTest::newRow("8x8 by 90, whole 4x4 blocks") << QSize(8, 8) << 90 << QImage::Format_RGB32;
    QTest::newRow("8x8 by 270, whole 4x4 blocks") << QSize(8, 8) << 270 << QImage::Format_RGB32;
    // 262 = 2 * 128 + 6 and 131 = 128 + 3: several tiles, with a narrow strip left at both edges.
    QTest::newRow("262x131 by 90 crosses 128-pixel tiles") << QSize(262, 131) << 90 << QImage::Format_RGB32;
    QTest::newRow("262x131 by 270 crosses 128-pixel tiles") << QSize(262, 131) << 270 << QImage::Format_RGB32;
    QTest::newRow("131x262 by 180") << QSize(131, 262) << 180 << QImage::Format_RGB32;
    QTest::newRow("1x1 by 90") << QSize(1, 1) << 90 << QImage::Format_RGB32;
    // The result must be RGB32 for 24-bit sources as well, so these rows cover a conversion along
    // with the turn.
    QTest::newRow("24-bit 5x7 by 90") << QSize(5, 7) << 90 << QImage::Format_RGB888;
    QTest::newRow("24-bit 5x7 by 180") << QSize(5, 7) << 180 << QImage::Format_RGB888;
}

void TestPhoto::rotateImageMapping()
{
    QFETCH(QSize, size);
    QFETCH(int, angle);
    QFETCH(QImage::Format, format);
    const QImage src = numbered(size.width(), size.height(), format);
    const int w = size.width();
    const int h = size.height();

    QImage image = src;
    rotateImage(image, angle);
    QCOMPARE(image.format(), QImage::Format_RGB32);
    QCOMPARE(image.size(), angle == 180 ? size : size.transposed());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Positive angles turn clockwise: by 90, source row y becomes column h - 1 - y. Each
            // source pixel has its own target and the pixel counts agree, so the loop covers the
            // whole result.
            const QPoint dest = angle == 180 ? QPoint(w - 1 - x, h - 1 - y)
                              : angle == 90  ? QPoint(h - 1 - y, x)
                                             : QPoint(y, w - 1 - x);
            if (image.pixel(dest) != src.pixel(x, y))
                QFAIL(qPrintable(QStringLiteral("source (%1,%2) not at (%3,%4)").arg(x).arg(y).arg(dest.x()).arg(dest.y())));
        }
    }
    // In numbers, the top-left pixel is then 9 after 90, 4 after 270 and 12 after 180, and (0, 0)
    // of the source held 1.
    if (size == QSize(4, 3)) {
        // The worked example: the top-left pixel after each turn.
        const QPoint from = angle == 90 ? QPoint(0, 2) : angle == 270 ? QPoint(3, 0) : QPoint(3, 2);
        QCOMPARE(image.pixel(0, 0), src.pixel(from));
    }
}

void TestPhoto::rotateImageDropsAlpha()
{
    // ARGB32 stores colours apart from alpha, so a fully transparent pixel still has its RGB. A
    // detour through a premultiplied format would turn pixel (0, 0) black.
    QImage src(4, 3, QImage::Format_ARGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            src.setPixel(x, y, qRgba(10 + x, 20 + y, 30, (x + y) * 40));
    for (int angle : {90, 180, 270}) {
        QImage image = src;
        rotateImage(image, angle);
        QCOMPARE(image.format(), QImage::Format_RGB32);
        // Where source pixel (0, 0) ends up: (h - 1, 0), (w - 1, h - 1) or (0, w - 1), with w = 4
        // and h = 3.
        const QPoint at = angle == 90 ? QPoint(2, 0) : angle == 180 ? QPoint(3, 2) : QPoint(0, 3);
        QCOMPARE(image.pixel(at), qRgb(10, 20, 30));  // source (0,0), alpha 0, keeps its RGB
        QCOMPARE(qAlpha(image.pixel(1, 1)), 255);
    }
}

void TestPhoto::rotateImageLeavesSharedCopies()
{
    const QImage original = numbered(5, 3);
    // -90 and 360 are not reduced to 270 and 0; like 45, they count as angles that do nothing.
    for (int angle : {0, 45, -90, 360, 90, 180, 270}) {
        QImage other = original;  // shares the pixels
        QImage image = original;
        rotateImage(image, angle);
        // Compared with a newly built image, because original shares its pixels with other: a
        // write into the shared buffer would change both alike and pass unseen.
        QCOMPARE(other, numbered(5, 3));
        if (angle != 90 && angle != 180 && angle != 270)
            QCOMPARE(image, original);  // any other angle changes nothing
    }
}

void TestPhoto::decodeFailureKeepsPhoto_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");  // null: a folder of that name; empty: no file

    const QByteArray jpeg = jpegOf(quadrants(), 6);
    QTest::newRow("text file named .jpg") << "notes.jpg" << QByteArray("not a photo\n");
    QTest::newRow("JPEG cut inside its headers") << "cut.jpg" << jpeg.left(120);
    QTest::newRow("PNG header claiming 100000 x 100000") << "huge.png" << pngHeaderOnly(100000, 100000);
    QTest::newRow("JPEG header claiming 20000 x 20000") << "huge.jpg" << claimingSize(jpeg, 20000, 20000);
    // The marker, the length and the table id take five bytes, then come sixteen code counts,
    // hence the offsets 5 and 21. Counts of 255 claim 4080 codes where a table may hold 256. The
    // header stays valid, so the file still announces the size of the photo already loaded.
    QTest::newRow("damaged Huffman table, same size as the photo")
        << "table.jpg" << jpeg.left(jpeg.indexOf(QByteArray("\xFF\xC4", 2)) + 5) + QByteArray(16, char(0xFF))
                              + jpeg.mid(jpeg.indexOf(QByteArray("\xFF\xC4", 2)) + 21);
    // An empty array and a null one mean different things here: QByteArray("") is empty but not
    // null, QByteArray() is null.
    QTest::newRow("missing file") << "missing.jpg" << QByteArray("");
    QTest::newRow("folder named .jpg") << "folder.jpg" << QByteArray();
}

void TestPhoto::decodeFailureKeepsPhoto()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    const QString path = makeNamedEntry(dir_, fileName, content);
    QVERIFY(!path.isEmpty());

    PhotoDecoder decoder;
    QImage photo;
    const std::string good = writeFileIn(dir_, "good.jpg", jpegOf(quadrants(), 6)).toStdString();
    decoder.load(good, photo);
    const QImage before = photo.copy();
    // The address and the copy are both needed: the address shows that the photo was not swapped
    // for another buffer, the copy that nothing was written into the one it has.
    const uchar* const pages = photo.constBits();

    const long rssBefore = maxRssKiB();
    try {
        decoder.load(path.toStdString(), photo);
        QFAIL("decoding did not fail");
    } catch (const std::runtime_error& e) {
        QVERIFY2(qstrlen(e.what()) > 0, "no reason given");
    }
    QCOMPARE(photo.constBits(), pages);
    QCOMPARE(photo, before);
    // Resident size counts touched pages, not mere reservations. The 20000 x 20000 claim would
    // take about 1.5 GiB at four bytes per pixel, so actually filling it would break this limit.
    QVERIFY2(maxRssKiB() - rssBefore < 256 * 1024, "decoding a bad file took hundreds of megabytes");

    // The decoder is still usable afterwards.
    decoder.load(good, photo);
    QCOMPARE(photo.size(), QSize(30, 40));
}

// EmptyFile exists because empty content already means "no file" in the table. Unreadable takes
// the read permission away after the file is written.
enum class Setup { AsGiven, Unreadable, EmptyFile };
Q_DECLARE_METATYPE(Setup)

void TestPhoto::errorNamesCause_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");  // null: a folder of that name; empty: no file
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("reason");

    const QByteArray jpeg = jpegOf(quadrants(), -1);
    const QByteArray png = pngOf(quadrants());
    QTest::newRow("text named .jpg") << "notes.jpg" << QByteArray("site notes\n") << Setup::AsGiven
                                     << "The file is not an image in a format Mirelta reads";
    QTest::newRow("text named .dat") << "notes.dat" << QByteArray("site notes\n") << Setup::AsGiven
                                     << "The file is not an image in a format Mirelta reads";
    QTest::newRow("text named .heic") << "notes.heic" << QByteArray("site notes\n") << Setup::AsGiven
                                      << "The file is not an image in a format Mirelta reads";
    QTest::newRow("empty .jpg") << "empty.jpg" << QByteArray("") << Setup::EmptyFile << "The file is empty";
    // 400000000 pixels against a limit of 268435456, which is 16384 x 16384. The size comes from
    // the header alone; the image data behind it is still that of the small picture.
    QTest::newRow("JPEG over the limit") << "huge.jpg" << claimingSize(jpeg, 20000, 20000) << Setup::AsGiven
                                         << "The photo is too large to open: 20000 x 20000 pixels, over the "
                                            "limit of 268435456 pixels";
    QTest::newRow("PNG over the limit") << "huge.png" << pngHeaderOnly(100000, 100000) << Setup::AsGiven
                                        << "The photo is too large to open: 100000 x 100000 pixels";
    QTest::newRow("JPEG cut in its headers") << "cut.jpg" << jpeg.left(150) << Setup::AsGiven
                                             << "The file is incomplete: it ends before the image data";
    // The closing IEND chunk takes 12 bytes, so cutting 30 also removes 18 bytes of what stands
    // before it.
    QTest::newRow("PNG cut in its data") << "cut.png" << png.left(png.size() - 30) << Setup::AsGiven
                                         << "The file is incomplete: it ends before the image data";
    // 40 x 30 is far below the limit, so the load gets past the size check and has to fail on the
    // four data bytes.
    QTest::newRow("PNG with damaged data") << "bad.png" << pngHeaderOnly(40, 30) << Setup::AsGiven
                                           << "The PNG image data is damaged";
    QTest::newRow("missing file") << "missing.jpg" << QByteArray("") << Setup::AsGiven << "No such file or directory";
    QTest::newRow("no permission to read") << "locked.jpg" << jpeg << Setup::Unreadable << "Permission denied";
}

void TestPhoto::errorNamesCause()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(Setup, setup);
    QFETCH(QString, reason);
    // Permission bits do not stop root from reading, so the load would succeed and the row would
    // fail for no fault of the decoder.
    if (setup == Setup::Unreadable && geteuid() == 0)
        QSKIP("root reads every file");
    const QString path = setup == Setup::EmptyFile ? writeFileIn(dir_, fileName, {})
                                                   : makeNamedEntry(dir_, fileName, content);
    QVERIFY(!path.isEmpty());
    if (setup == Setup::Unreadable)
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));

    PhotoDecoder decoder;
    QImage photo;
    try {
        decoder.load(path.toStdString(), photo);
        QFAIL("the load did not fail");
    } catch (const std::runtime_error& e) {
        // Only the beginning is compared, so a reason in the table may leave out what follows, as
        // the row for the oversized PNG does with the limit.
        QCOMPARE(QString::fromUtf8(e.what()).left(reason.size()), reason);
    }
}

void TestPhoto::memoryGoesBackForSmallerPhoto()
{
    // 24 MB of pixels, then a 0.3 MP photo: the large one's memory must leave the process.
    QImage big(3000, 2000, QImage::Format_RGB32);
    big.fill(qRgb(40, 90, 160));
    const std::string large = writeFileIn(dir_, "6mp.jpg", jpegOf(big, 6, 50)).toStdString();
    // The test's own 24 MB must be gone before the first reading; freed later, they would make the
    // decoder's share look smaller.
    big = QImage();
    const std::string small = writeFileIn(dir_, "vga.jpg", jpegOf(quadrants(640, 480), 6)).toStdString();

    PhotoDecoder decoder;
    QImage photo;
    decoder.load(small, photo);  // libraries and buffers that stay are in place from here on
    const long idle = rssKiB();
    decoder.load(large, photo);
    const long withLarge = rssKiB();
    // 3000 x 2000 pixels of four bytes are about 22.9 MiB, so growth under 20 MiB would mean that
    // the large photo was not resident and the check below proved nothing.
    QVERIFY2(withLarge - idle > 20 * 1024, qPrintable(QStringLiteral("%1 KiB").arg(withLarge - idle)));
    decoder.load(small, photo);
    const long after = rssKiB();
    // The small photo is itself only 1.2 MB, so 4 MiB leaves room for the allocator's scatter but
    // not for the large buffer.
    QVERIFY2(after - idle < 4 * 1024, qPrintable(QStringLiteral("%1 KiB still held").arg(after - idle)));
}

void TestPhoto::faultingKeepsPixels_data()
{
    QTest::addColumn<int>("writtenBefore");  // rows written before the faulting starts
    QTest::addRow("fresh") << 0;
    QTest::addRow("half written") << 1000;
    QTest::addRow("all written") << 2000;
}

void TestPhoto::faultingKeepsPixels()
{
    // 12 MB: pages the faulter works on. The rows are written before and while it runs, from
    // the top as a decoder writes them; none may change under it.
    QFETCH(int, writtenBefore);
    QImage image = newPageImage(1500, 2000, QImage::Format_RGB32);
    // The colour depends on both x and y, so a page that was cleared or filled from elsewhere
    // stands out when the rows are read back.
    const auto row = [&](int y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb(x & 0xFF, y & 0xFF, (x ^ y) & 0xFF);
    };
    for (int y = 0; y < writtenBefore; ++y)
        row(y);
    PageFaulter faulter;
    // From here the faulter works on the same pages as the loop below. If it touched a page by
    // storing a value of its own, it could wipe out a row already written.
    faulter.start(image);
    for (int y = writtenBefore; y < image.height(); ++y)
        row(y);
    // The check must wait for this: until finish returns, the faulter may still be busy and a late
    // change would be missed.
    faulter.finish();
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        // Not QVERIFY2: it would build its message for each of the 3 million pixels.
        for (int x = 0; x < image.width(); ++x)
            if (line[x] != qRgb(x & 0xFF, y & 0xFF, (x ^ y) & 0xFF))
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 changed").arg(x).arg(y)));
    }
}

void TestPhoto::faultingOtherMemory_data()
{
    // Memory the faulter did not make, as a window's backing store shared with the display:
    // its bytes written while it runs, or the memory gone before it is done.
    QTest::addColumn<bool>("goesMeanwhile");
    QTest::addRow("written meanwhile") << false;
    QTest::addRow("unmapped meanwhile") << true;
}

void TestPhoto::faultingOtherMemory()
{
    QFETCH(bool, goesMeanwhile);
    constexpr std::size_t Length = std::size_t(6) << 20;
    void* mapping = mmap(nullptr, Length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    QVERIFY(mapping != MAP_FAILED);
    // Not on a page boundary at either end, as an image inside a larger buffer.
    auto* data = static_cast<unsigned char*>(mapping) + 100;
    // The range stops 4900 bytes before the end of the mapping, so with 4 KiB pages it ends inside
    // a page and leaves the last one out altogether.
    const std::size_t bytes = Length - 5000;
    PageFaulter faulter;
    faulter.start(data, bytes);
    if (goesMeanwhile) {
        // Unmapped before finish, so the faulter may still be at work. An ordinary read or write
        // in the range would now end the process with SIGSEGV; getting to the return is the test.
        QCOMPARE(munmap(mapping, Length), 0);
        faulter.finish();  // ends without touching what is no longer there
        return;
    }
    // 7 * 4096 is a multiple of 256, so i * 7 alone would repeat itself on each 4 KiB page. Adding
    // i >> 12 makes neighbouring pages differ, and a page swapped with the next would show.
    for (std::size_t i = 0; i < bytes; ++i)
        data[i] = static_cast<unsigned char>(i * 7 + (i >> 12));
    faulter.finish();
    // Counts the wrong bytes and compares once, instead of running a QTest check for each of over
    // six million.
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < bytes; ++i)
        wrong += data[i] != static_cast<unsigned char>(i * 7 + (i >> 12));
    QCOMPARE(wrong, std::size_t(0));
    // This byte shares the first page with data but lies outside the range given to the faulter. A
    // write at the rounded-down page start would land here.
    QCOMPARE(static_cast<unsigned char*>(mapping)[0], static_cast<unsigned char>(0));  // before data: still zero
    QCOMPARE(munmap(mapping, Length), 0);
}

void TestPhoto::largePhotoLoads()
{
    // 48 MP in 32-bit pixels is 183 MiB, beyond Qt's default allocation limit of 128 MB.
    QImage big(8000, 6000, QImage::Format_RGB32);
    big.fill(qRgb(40, 90, 160));
    const std::string path = writeFileIn(dir_, "48mp.jpg", jpegOf(big, -1, 50)).toStdString();
    // Frees the 183 MiB source before the load, so that it and the decoded photo are not in memory
    // together.
    big = QImage();
    PhotoDecoder decoder;
    QImage photo;
    decoder.load(path, photo);
    QCOMPARE(photo.size(), QSize(8000, 6000));
}

void TestPhoto::otherExtensionDecidedByContent()
{
    const QImage stored = quadrants();
    PhotoDecoder decoder;
    QImage photo;
    // A PNG under an extension that says nothing about it, then a JPEG with its extension in
    // capitals: both must load.
    decoder.load(writeFileIn(dir_, "png-content.dat", pngOf(stored)).toStdString(), photo);
    QCOMPARE(photo.size(), QSize(40, 30));
    decoder.load(writeFileIn(dir_, "UPPER.JPG", jpegOf(stored, -1)).toStdString(), photo);
    QCOMPARE(photo.size(), QSize(40, 30));
}

void TestPhoto::orientationOfMissingFileThrows()
{
    QImage photo = quadrants();
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, correctOrientation(photo, dir_.filePath("gone.jpg").toStdString()));
    // The image must be unchanged after the throw, so a caller can go on showing it as it was
    // stored.
    QCOMPARE(photo, quadrants());
}

// Starts a QCoreApplication only: QImage needs no display, so these tests also run on a machine
// without one.
QTEST_GUILESS_MAIN(TestPhoto)
#include "tst_photo.moc"
