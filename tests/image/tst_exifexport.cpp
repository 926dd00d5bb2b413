#include "image/exifexport.h"

#include "cameraexif.h"

#include <QTest>

using namespace cameraexif;

namespace {

// The Exif payload (from "Exif\0\0") of a block made by exifBlock.
std::string payloadOf(const QByteArray& segment)
{
    return segment.mid(4).toStdString();
}

}  // namespace

class TestExifExport : public QObject {
    Q_OBJECT

private slots:
    void damagedBlocksGiveNothing_data();
    void damagedBlocksGiveNothing();
    void sizeThatAShortCannotHold();
    void segmentsGoWhereReadersLook_data();
    void segmentsGoWhereReadersLook();
};

void TestExifExport::damagedBlocksGiveNothing_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("date");  // what exifDateTimeOriginal still finds
    const std::string whole = payloadOf(exifBlock({shortTag(0x0112, 6)}, {ascii(0x9003, "2026:05:01 14:03:22")}));
    const QByteArray good = QByteArray::fromStdString(whole);
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("no Exif identifier") << QByteArray("Exif") + good.mid(6) << QByteArray();
    QTest::newRow("cut inside the TIFF header") << good.left(10) << QByteArray();
    QTest::newRow("unknown byte order") << good.left(6) + "XX" + good.mid(8) << QByteArray();
    QTest::newRow("IFD0 past the end") << good.left(10) + QByteArray("\xFF\xFF\xFF\xF0", 4) + good.mid(14) << QByteArray();
    QTest::newRow("IFD0's entries past the end") << good.left(6 + 8 + 2) << QByteArray();
    QByteArray wrongType = good;
    wrongType[6 + 8 + 2 + 3] = 4;  // the orientation as a LONG, which no reader takes
    QTest::newRow("orientation of another type") << wrongType << QByteArray("2026:05:01 14:03:22");
}

void TestExifExport::damagedBlocksGiveNothing()
{
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, date);
    // Nothing broken is written, and nothing is read outside the block.
    QCOMPARE(exifForExport(payload.toStdString(), 100, 80), std::string());
    QCOMPARE(exifDateTimeOriginal(payload.toStdString()), date.toStdString());
}

void TestExifExport::sizeThatAShortCannotHold()
{
    // A stitched panorama: 70000 pixels across do not fit the SHORT the camera wrote.
    const std::string payload = payloadOf(exifBlock({shortTag(0x0112, 8, true)},
                                                    {shortTag(0xA002, 4000, true), shortTag(0xA003, 3000, true)}, true));
    const std::string out = exifForExport(payload, 70000, 3100);
    QCOMPARE(out.size(), payload.size());
    // IFD0 at 8 holds the orientation and the Exif IFD's link; the Exif IFD follows it.
    const auto* t = reinterpret_cast<const unsigned char*>(out.data()) + 6;
    const auto u16 = [&](int at) { return int(t[at] | t[at + 1] << 8); };
    const auto u32 = [&](int at) { return quint32(u16(at)) | quint32(u16(at + 2)) << 16; };
    QCOMPARE(u16(8 + 2 + 8), 1);  // orientation 1
    const int exif = int(u32(8 + 2 + 12 + 8));
    QCOMPARE(u16(exif + 2 + 2), 4);  // PixelXDimension now a LONG
    QCOMPARE(u32(exif + 2 + 8), 70000u);
    QCOMPARE(u16(exif + 2 + 12 + 2), 3);  // PixelYDimension still a SHORT
    QCOMPARE(u16(exif + 2 + 12 + 8), 3100);
}

void TestExifExport::segmentsGoWhereReadersLook_data()
{
    QTest::addColumn<bool>("exif");
    QTest::addColumn<QByteArray>("comment");
    QTest::addColumn<QByteArray>("markers");  // the markers after SOI, in order, up to the frame
    QTest::newRow("Exif and a comment: no JFIF") << true << QByteArray("a note") << QByteArray("\xE1\xFE\xDB", 3);
    QTest::newRow("Exif alone") << true << QByteArray() << QByteArray("\xE1\xDB", 2);
    QTest::newRow("a comment alone: JFIF stays first") << false << QByteArray("a note") << QByteArray("\xE0\xFE\xDB", 3);
}

void TestExifExport::segmentsGoWhereReadersLook()
{
    QFETCH(bool, exif);
    QFETCH(QByteArray, comment);
    QFETCH(QByteArray, markers);
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(QColor(120, 90, 60));
    const QByteArray encoded = encodedImage(image, "JPEG", 90);
    QCOMPARE(encoded.mid(2, 2), QByteArray("\xFF\xE0", 2));  // the encoder's JFIF first
    const std::string payload = exif ? payloadOf(exifBlock({shortTag(0x0112, 1)}, {})) : std::string();
    const std::string out = withExifSegment(encoded.toStdString(), payload, comment.toStdString());
    const QByteArray bytes = QByteArray::fromStdString(out);
    QByteArray seen;
    for (qsizetype at = 2; at + 4 <= bytes.size() && seen.size() < markers.size();) {
        seen += bytes[at + 1];
        at += 2 + (static_cast<unsigned char>(bytes[at + 2]) << 8 | static_cast<unsigned char>(bytes[at + 3]));
    }
    QCOMPARE(seen.toHex(), markers.toHex());
    QCOMPARE(exifPayloadOf(out), payload);
    // Still a JPEG of the same picture.
    QCOMPARE(QImage::fromData(bytes).size(), image.size());
}

QTEST_GUILESS_MAIN(TestExifExport)
#include "tst_exifexport.moc"
