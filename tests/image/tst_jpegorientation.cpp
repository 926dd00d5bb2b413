/*
 * Checks the number readJpegOrientation returns for hand-built byte sequences, and that it throws
 * when the path cannot be read. The data function pairs each sequence with an expected value;
 * readsFixture writes the bytes to a file in the shared temporary folder and reads that path back.
 * Many rows put a second Exif segment behind the point where the walk must end, so that reading
 * too far gives a visible wrong number. The expected values pin the exact walk, including results
 * that a more tolerant JPEG reader would not give.
 */
#include "image/jpegorientation.h"

#include "jpegbytes.h"
#include "testfiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using namespace jpegbytes;
using testsupport::writeFile;

class TestJpegOrientation : public QObject {
    Q_OBJECT

private slots:
    void readsFixture_data();
    void readsFixture();
    void missingFileThrows();
    void directoryThrows();

private:
    QTemporaryDir dir_;
};

void TestJpegOrientation::readsFixture_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("expected");

    const QByteArray app0 = jfifApp0();
    // These flags are passed on to every helper that writes multi-byte numbers. The entries must
    // use the same order as the TIFF header in front of them, or the tag would not be recognised.
    const bool LE = true;
    const bool BE = false;

    QTest::newRow("PNG file yields 0") << pngOf(QImage(2, 2, QImage::Format_RGB32)) << 0;
    QTest::newRow("empty file yields 0") << QByteArray() << 0;
    QTest::newRow("one byte yields 0") << bytes({0xFF}) << 0;
    QTest::newRow("SOI alone yields 0") << soi << 0;
    // Two bytes of entropy data are followed by an Exif segment with 6. An answer of 6 would mean
    // the walk went on past SOS.
    QTest::newRow("APP0 DQT SOF0 DHT SOS: stops at the entropy data, never reads it")
        << soi + plainJpegHeaders() + bytes({0x12, 0x34}) + orientationExif(6) + eoi << 0;

    QTest::newRow("little-endian tag 6") << soi + app0 + orientationExif(6, LE) + eoi << 6;
    QTest::newRow("big-endian tag 6") << soi + app0 + orientationExif(6, BE) + eoi << 6;
    // The result is not limited to 1..8: 0xFFFF comes back as 65535, so callers must cope with any
    // 16-bit value.
    QTest::newRow("value outside 1..8 returned as stored")
        << soi + orientationExif(0xFFFF, LE) << 0xFFFF;
    // Little-endian stores the LONG 6 as 06 00 00 00, and the first two bytes alone read as 6.
    QTest::newRow("LONG value 6 little-endian gives 6")
        << soi + exifSegment({longEntry(0x0112, 6, LE)}, LE) << 6;
    // Big-endian stores it as 00 00 00 06, so the first two bytes read as 0. The second entry
    // holds 3, which shows that the first entry with the tag settles the answer even when it gives
    // 0.
    QTest::newRow("LONG value 6 big-endian gives the high half 0 and ends there")
        << soi + exifSegment({longEntry(0x0112, 6, BE), shortEntry(0x0112, 3, BE)}, BE) << 0;

    QTest::newRow("byte order I with second byte M is little-endian")
        << soi + segment(0xE1, exifId + tiffHeader(LE, 8, "IM") + ifd({shortEntry(0x0112, 6, LE)}, LE)) << 6;
    QTest::newRow("byte order neither I nor M is big-endian")
        << soi + segment(0xE1, exifId + tiffHeader(BE, 8, "XX") + ifd({shortEntry(0x0112, 6, BE)}, BE)) << 6;

    // The explicit length is needed because the text contains a NUL: 28 characters of name, the
    // NUL and 12 characters of XML make 41.
    const QByteArray xmp = segment(0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 41));
    QTest::newRow("XMP APP1 before Exif is skipped") << soi + app0 + xmp + orientationExif(6, LE) << 6;
    // The length 13 is 2 for the length field itself, 6 for the Exif id and 5 zero bytes, too few
    // for the 8-byte TIFF header.
    QTest::newRow("APP1 of length 13 before Exif ends the walk")
        << soi + segment(0xE1, exifId + QByteArray(5, '\0')) + orientationExif(6, LE) << 0;

    QTest::newRow("IFD0 without the tag ends at its next-IFD offset; later Exif unread")
        << soi + exifSegment({shortEntry(0x0100, 40, LE), shortEntry(0x0101, 30, LE)}, LE)
               + orientationExif(6, LE) << 0;
    // The last argument puts a whole Exif segment where the next-IFD offset would stand, so the
    // walk meets its marker right after the entries and returns 8.
    QTest::newRow("after IFD0 without the tag the next bytes are taken as a marker")
        << soi + segment(0xE1, exifId + tiffHeader(BE, 8)
                                   + ifd({shortEntry(0x0100, 40, BE)}, BE, -1, orientationExif(8, BE)))
        << 8;

    {
        // A tolerant reader would skip the fill byte and find 6 in the APP1 at offset 3;
        // the walk takes FF as the marker and E1 00 as its length and lands on the 8.
        QByteArray fill = soi + bytes({0xFF}) + segment(0xE1, exifId + tiffHeader(LE, 8)
                                                                  + ifd({shortEntry(0x0112, 6, LE)}, LE));
        // The trick needs an APP1 shorter than 256 bytes: only then is the high byte of its
        // length, at offset 5, the 00 that completes E1 00.
        QCOMPARE(quint8(fill[5]), quint8(0x00));
        // The false length field stands at offset 4 and claims 0xE100 bytes, so the next marker is
        // expected at 4 + 57600 = 57604. The zeros pad the data to exactly that size.
        fill.append(QByteArray(6 + 0xE100 - 2 - fill.size(), '\0'));
        QTest::newRow("fill byte FF FF E1: FF is the marker, E1 the length's high byte")
            << fill + orientationExif(8, LE) << 8;
    }

    // TEM and the RST markers carry no length field. Taking the next two bytes as a length would
    // jump over the APP1.
    QTest::newRow("TEM before APP1 is stepped over") << soi + bytes({0xFF, 0x01}) + orientationExif(6, LE) << 6;
    QTest::newRow("RST0 to RST7 before APP1 are stepped over")
        << soi + bytes({0xFF, 0xD0, 0xFF, 0xD1, 0xFF, 0xD2, 0xFF, 0xD3, 0xFF, 0xD4, 0xFF, 0xD5, 0xFF, 0xD6, 0xFF, 0xD7})
               + orientationExif(6, LE) << 6;
    QTest::newRow("EOI before APP1 yields 0") << soi + app0 + eoi + orientationExif(6, LE) << 0;

    QTest::newRow("IFD0 offset 8 little-endian") << soi + segment(0xE1, exifId + tiffHeader(LE, 8)
                                                                   + ifd({shortEntry(0x0112, 8, LE)}, LE)) << 8;
    // Offsets count from the start of the TIFF header: 8 bytes of header and 8 of padding make 16.
    QTest::newRow("IFD0 offset 16 skips the 8 bytes after the header")
        << soi + segment(0xE1, exifId + tiffHeader(LE, 16) + QByteArray(8, '\0')
                                   + ifd({shortEntry(0x0112, 3, LE)}, LE)) << 3;
    QTest::newRow("IFD0 offset beyond the end of the file yields 0")
        << soi + segment(0xE1, exifId + tiffHeader(LE, 0x7FFFFFF0) + ifd({shortEntry(0x0112, 6, LE)}, LE)) << 0;
    // The offset is the lowest signed 32-bit value, which points before the start of the file. The
    // IFD stands directly behind the header, so it is still found when the position stays where it
    // was.
    QTest::newRow("IFD0 offset before the file start is ignored, reading on after the header")
        << soi + segment(0xE1, exifId + tiffHeader(BE, -0x7FFFFFFFLL - 1) + ifd({shortEntry(0x0112, 6, BE)}, BE))
        << 6;

    {
        // IFD0 stored inside the APP0 segment ahead of the header: a negative offset.
        const QByteArray early = ifd({shortEntry(0x0112, 3, BE)}, BE);
        const QByteArray head = soi + segment(0xE0, QByteArray("JFIF\0", 5) + early);
        // SOI takes 2 bytes, marker and length 4, the JFIF id 5, so the early IFD starts at 11.
        // The TIFF header starts 4 + 6 bytes into the APP1, behind marker, length and Exif id.
        const int ifdAt = 2 + 4 + 5;
        const int tiffAt = int(head.size()) + 4 + 6;
        QTest::newRow("negative IFD0 offset back into an earlier segment finds its tag")
            << head + segment(0xE1, exifId + tiffHeader(BE, ifdAt - tiffAt)) << 3;
    }

    {
        // Entry count 5, one entry present, then 11 bytes of a tag-274 entry: the short read
        // ends the walk before its value is used.
        const QByteArray partial = order16(0x0112, LE) + order16(3, LE) + order32(1, LE) + order16(6, LE) + bytes({0});
        // mid(2) removes the count of 1 that ifd() writes, so that the 5 takes its place, and the
        // empty last argument leaves out the next-IFD offset.
        QTest::newRow("entry count larger than the entries present yields 0")
            << soi + segment(0xE1, exifId + tiffHeader(LE, 8) + order16(5, LE)
                                       + ifd({shortEntry(0x0100, 40, LE)}, LE, -1, {}).mid(2) + partial) << 0;
    }

    {
        // The offset lands on the two zero bytes closing APP0, right before the APP1: an
        // entry count of 0, then the walk meets the same APP1 again.
        const QByteArray head = soi + segment(0xE0, QByteArray("JFIF\0", 5) + QByteArray(2, '\0'));
        // Here head is 2 + 11 = 13 bytes, so the TIFF header is at 23 and the zero count at 11, an
        // offset of -12. Following the same offset on every visit would never end.
        const int tiffAt = int(head.size()) + 4 + 6;
        const int landing = int(head.size()) - 2;
        QTest::newRow("negative IFD0 offset onto a zero count just before the APP1 ends")
            << head + segment(0xE1, exifId + tiffHeader(LE, landing - tiffAt)) + eoi << 0;
    }
    {
        // Same, with a comment and the APP0 walked again before the APP1 comes round.
        const QByteArray head = soi + segment(0xFE, QByteArray(2, '\0')) + app0;
        const int tiffAt = int(head.size()) + 4 + 6;
        // Offset 6 is the two-byte body of the comment segment, so the walk resumes at APP0.
        const int landing = 2 + 4;
        QTest::newRow("negative IFD0 offset onto a zero count earlier in the file ends")
            << head + segment(0xE1, exifId + tiffHeader(BE, landing - tiffAt)) + eoi << 0;
    }
}

void TestJpegOrientation::readsFixture()
{
    QFETCH(QByteArray, content);
    QFETCH(int, expected);
    QVERIFY(dir_.isValid());
    // All rows share this path, so each one relies on writeFile replacing the content of the row
    // before.
    const QString path = dir_.filePath("fixture.jpg");
    QVERIFY(writeFile(path, content));
    QCOMPARE(readJpegOrientation(path.toStdString()), expected);
}

void TestJpegOrientation::missingFileThrows()
{
    const std::string path = dir_.filePath("no such photo.jpg").toStdString();
    try {
        readJpegOrientation(path);
        QFAIL("no error for a missing file");
    } catch (const std::runtime_error& e) {
        // The whole message is compared: it must be the system's plain text, without a path or
        // prefix.
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("No such file or directory"));
    }
}

void TestJpegOrientation::directoryThrows()
{
    // On Linux a folder can be opened for reading and fails only when read, so this covers a
    // different failure from the missing file.
    QVERIFY(QDir(dir_.path()).mkdir("folder.jpg"));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, readJpegOrientation(dir_.filePath("folder.jpg").toStdString()));
}

QTEST_GUILESS_MAIN(TestJpegOrientation)
#include "tst_jpegorientation.moc"
