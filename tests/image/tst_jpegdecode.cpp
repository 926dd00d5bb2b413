#include "image/jpegdecode.h"
#include "image/pagebuffer.h"
#include "image/photo.h"

#include "jpegbytes.h"
#include "jpegencode.h"
#include "testfiles.h"

#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>
#include <QTransform>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>
#include <stdexcept>

using jpegencode::Layout;
using namespace testsupport;

namespace {

// Gradients with noise and sharp edges: every decoding step (IDCT, upsampling, colour
// conversion, the turn) leaves its mark on such pixels, so a difference cannot hide.
QImage patterned(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    quint32 state = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state = state * 1103515245u + 12345u;
            const int n = int((state >> 16) % 41) - 20;
            const int r = (x * 255 / std::max(1, width - 1) + n) & 0xFF;
            const int g = (y * 255 / std::max(1, height - 1) - n) & 0xFF;
            const int b = ((x / 5 + y / 3) % 2 ? 230 : 20) + n / 4;
            image.setPixel(x, y, qRgb(r, g, std::clamp(b, 0, 255)));
        }
    }
    return image;
}

QByteArray withOrientation(const QByteArray& jpeg, int orientation)
{
    return orientation < 0 ? jpeg : jpegbytes::spliceAfterSoi(jpeg, jpegbytes::orientationExif(orientation));
}

// What the tool showed before this decoder: Qt's decode in stored order, then the turn.
QImage qtDecodeAndTurn(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(false);
    QImage image = reader.read();
    if (!image.isNull())
        correctOrientation(image, path.toStdString());
    return image;
}

// The stored picture as the window shows a photo with this Exif orientation, by Qt's own
// turn: a quarter or half turn for 6, 8 and 3 (a turned grey photo comes out as RGB32), and
// as stored for every other value, the mirrored ones too.
QImage referenceUpright(const QImage& stored, int orientation)
{
    const int angle = orientation == 3 ? 180 : orientation == 6 ? 90 : orientation == 8 ? 270 : 0;
    if (angle == 0)
        return stored;
    return stored.transformed(QTransform().rotate(angle)).convertToFormat(QImage::Format_RGB32);
}

// Empty when a and b have the same format, size and bytes in every pixel; else where not.
QString difference(const QImage& a, const QImage& b)
{
    if (a.format() != b.format())
        return QStringLiteral("format %1 against %2").arg(a.format()).arg(b.format());
    if (a.size() != b.size())
        return QStringLiteral("size %1x%2 against %3x%4").arg(a.width()).arg(a.height()).arg(b.width()).arg(b.height());
    const qsizetype rowBytes = qsizetype(a.width()) * a.depth() / 8;
    for (int y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(rowBytes)) != 0)
            return QStringLiteral("row %1 differs").arg(y);
    }
    return {};
}

// A progressive JPEG whose last scan is repeated until the file has more than limit scans.
QByteArray withRepeatedLastScan(const QByteArray& progressive, int copies)
{
    const qsizetype lastScan = progressive.lastIndexOf(QByteArray("\xFF\xDA", 2));
    const qsizetype end = progressive.lastIndexOf(QByteArray("\xFF\xD9", 2));
    const QByteArray scan = progressive.mid(lastScan, end - lastScan);
    return progressive.left(end) + scan.repeated(copies) + progressive.mid(end);
}

// The offset of the first byte of entropy-coded data: after the SOS segment.
qsizetype scanDataStart(const QByteArray& jpeg)
{
    const qsizetype sos = jpeg.indexOf(QByteArray("\xFF\xDA", 2));
    const int length = (quint8(jpeg[sos + 2]) << 8) | quint8(jpeg[sos + 3]);
    return sos + 2 + length;
}

}  // namespace

class TestJpegDecode : public QObject {
    Q_OBJECT

private slots:
    void sameAsQtDecodeAndTurn_data();
    void sameAsQtDecodeAndTurn();
    void damagedStillOpens_data();
    void damagedStillOpens();
    void failsWithReason_data();
    void failsWithReason();
    void revealsRowsAsTheyCome_data();
    void revealsRowsAsTheyCome();
    void turnedAsQtTurns_data();
    void turnedAsQtTurns();
    void stopsWhileTurning();

private:
    QTemporaryDir dir_;
};

void TestJpegDecode::sameAsQtDecodeAndTurn_data()
{
    QTest::addColumn<QByteArray>("content");

    struct Kind {
        const char* name;
        jpegencode::Options options;
    };
    const Kind kinds[] = {
        {"4:2:0", {Layout::Ycc420, 90, false, 0}},
        {"4:2:2", {Layout::Ycc422, 90, false, 0}},
        {"4:4:4 with restarts", {Layout::Ycc444, 85, false, 1}},
        {"grey", {Layout::Grey, 90, false, 0}},
        {"CMYK", {Layout::Cmyk, 90, false, 0}},
        {"progressive 4:2:0", {Layout::Ycc420, 80, true, 0}},
    };
    // Widths and heights off the 8- and 16-pixel blocks, off the 4-pixel groups of the turn
    // and across the 32-row strips the decoder turns at a time.
    const QSize sizes[] = {{70, 75}, {33, 17}, {1, 1}, {130, 97}};
    for (const Kind& kind : kinds) {
        for (const QSize& size : sizes) {
            const QByteArray jpeg = jpegencode::encode(patterned(size.width(), size.height()), kind.options);
            // Every orientation on the common layout, the turned ones on the others.
            const bool all = kind.options.layout == Layout::Ycc420 && !kind.options.progressive;
            for (int o : {-1, 1, 2, 3, 4, 5, 6, 7, 8}) {
                if (!all && o != -1 && o != 3 && o != 6 && o != 8)
                    continue;
                QTest::addRow("%s %dx%d orientation %d", kind.name, size.width(), size.height(), o)
                    << withOrientation(jpeg, o);
            }
        }
    }
    QTest::newRow("Qt's own encoding, orientation 6") << jpegbytes::jpegOf(patterned(61, 45), 6);
}

void TestJpegDecode::sameAsQtDecodeAndTurn()
{
    QFETCH(QByteArray, content);
    const QString path = writeFileIn(dir_, "photo.jpg", content);
    const QImage expected = qtDecodeAndTurn(path);
    QVERIFY(!expected.isNull());

    PhotoDecoder decoder;
    QImage photo;
    const PhotoLoad loaded = decoder.load(path.toStdString(), photo);
    QVERIFY2(difference(photo, expected).isEmpty(), qPrintable(difference(photo, expected)));
    QVERIFY2(!loaded.incomplete(), loaded.damage.c_str());
}

void TestJpegDecode::damagedStillOpens_data()
{
    QTest::addColumn<QByteArray>("content");

    const QByteArray baseline = withOrientation(jpegencode::encode(patterned(90, 70)), 6);
    const QByteArray progressive = jpegencode::encode(patterned(90, 70), {Layout::Ycc420, 90, true, 0});
    const qsizetype data = scanDataStart(baseline);
    QTest::newRow("cut inside the scan data") << baseline.left(data + (baseline.size() - data) / 2);
    QTest::newRow("cut inside the progressive scans") << progressive.left(progressive.size() * 2 / 3);
    QByteArray marker = baseline;
    marker.replace(data + (baseline.size() - data) / 3, 2, QByteArray("\xFF\xD9", 2));
    QTest::newRow("end marker in the middle of the scan") << marker;
    QByteArray stray = withOrientation(jpegencode::encode(patterned(90, 70), {Layout::Ycc444, 90, false, 1}), 3);
    stray.replace(scanDataStart(stray) + 200, 2, QByteArray("\xFF\xD5", 2));
    QTest::newRow("restart marker out of sequence, half turn") << stray;
}

void TestJpegDecode::damagedStillOpens()
{
    QFETCH(QByteArray, content);
    const QString path = writeFileIn(dir_, "damaged.jpg", content);
    const QImage expected = qtDecodeAndTurn(path);  // Qt opens these too, greying what is lost
    QVERIFY(!expected.isNull());

    PhotoDecoder decoder;
    QImage photo;
    const PhotoLoad loaded = decoder.load(path.toStdString(), photo);
    QVERIFY2(loaded.incomplete(), "the damage went unreported");
    QVERIFY2(difference(photo, expected).isEmpty(), qPrintable(difference(photo, expected)));
}

void TestJpegDecode::failsWithReason_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<qint64>("maxImageBytes");  // 0: the window's limit

    const QByteArray jpeg = jpegencode::encode(patterned(40, 30));
    QByteArray badTable = jpeg;
    const qsizetype dht = badTable.indexOf(QByteArray("\xFF\xC4", 2));
    badTable[dht + 5] = char(0xFF);  // the count of 1-bit codes: more codes than bits allow
    QTest::newRow("damaged Huffman table") << badTable << "Bogus Huffman table definition" << qint64(0);
    QByteArray twelveBit = jpeg;
    twelveBit[twelveBit.indexOf(QByteArray("\xFF\xC0", 2)) + 4] = 12;
    QTest::newRow("12-bit samples") << twelveBit << "Unsupported JPEG data precision 12" << qint64(0);
    QTest::newRow("cut inside the headers") << jpeg.left(jpeg.indexOf(QByteArray("\xFF\xDA", 2)) - 20)
                                            << "The file is incomplete" << qint64(0);
    const QByteArray progressive = jpegencode::encode(patterned(40, 30), {Layout::Ycc420, 90, true, 0});
    QTest::newRow("progressive with 300 scans") << withRepeatedLastScan(progressive, 300)
                                                << "more than 256 scans" << qint64(0);
    QTest::newRow("two colour components") << jpegencode::encode(patterned(40, 30), {Layout::TwoChannel})
                                           << "2 colour components" << qint64(0);
    // 4:4:4 keeps 6 bytes of coefficients per pixel while decoding, more than the 4 of the
    // photo that is within the limit.
    QTest::newRow("progressive over the working memory")
        << jpegencode::encode(patterned(200, 100), {Layout::Ycc444, 90, true, 0})
        << "The photo is too large to open: 200 x 100 pixels" << qint64(200 * 100 * 4);
}

void TestJpegDecode::failsWithReason()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    QFETCH(qint64, maxImageBytes);
    const std::string path = writeFileIn(dir_, "bad.jpg", content).toStdString();

    PhotoDecoder decoder(maxImageBytes > 0 ? maxImageBytes : DefaultMaxImageBytes);
    QImage photo;
    try {
        decoder.load(path, photo);
        QFAIL("the load did not fail");
    } catch (const std::runtime_error& e) {
        const QString text = QString::fromUtf8(e.what());
        QVERIFY2(!text.isEmpty(), "no reason given");
        QVERIFY2(text.contains(reason), qPrintable(text));
    }
    QVERIFY(photo.isNull());
}

void TestJpegDecode::revealsRowsAsTheyCome_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("angle");
    QTest::addColumn<int>("scaleDenom");
    QTest::addColumn<int>("revealDenom");

    // Taller than several strips at every scale; the quarter turns fill the picture across.
    // 123 x 403: the last blocks of an eighth-size copy are cut short both ways.
    const QByteArray jpeg = jpegencode::encode(patterned(123, 403));
    for (int angle : {0, 90, 180, 270}) {
        QTest::addRow("turned %d, 1/1", angle) << jpeg << angle << 1 << 1;
        QTest::addRow("turned %d, 1/8", angle) << jpeg << angle << 8 << 1;
        QTest::addRow("turned %d, 1/1 revealed at 1/8", angle) << jpeg << angle << 1 << 8;
    }
    // Over 8 MB of pixels, a quarter turn is placed on a thread of its own: what is shown
    // of the photo itself must already hold every strip decoded.
    QTest::newRow("turned 270 on the turning thread, 1/1") << jpegencode::encode(patterned(10001, 211)) << 270 << 1 << 1;
}

void TestJpegDecode::revealsRowsAsTheyCome()
{
    QFETCH(QByteArray, content);
    QFETCH(int, angle);
    QFETCH(int, scaleDenom);
    QFETCH(int, revealDenom);
    QFile file(writeFileIn(dir_, "revealed.jpg", content));
    QVERIFY(file.open(QIODevice::ReadOnly));

    JpegDecodeOptions plain;
    plain.angle = angle;
    plain.scaleDenom = scaleDenom;
    const QImage decodedPlainly = decodeJpeg(file.handle(), plain).image;
    // What the views should come to: the photo, or a pixel from the middle of each block of
    // the photo as stored, then turned.
    QImage expected = decodedPlainly;
    if (revealDenom > 1) {
        JpegDecodeOptions stored;
        const QImage photo = decodeJpeg(file.handle(), stored).image;
        const auto middle = [revealDenom](int i, int length) { return std::min(i * revealDenom + revealDenom / 2, length - 1); };
        expected = QImage((photo.width() + revealDenom - 1) / revealDenom, (photo.height() + revealDenom - 1) / revealDenom,
                          photo.format());
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                expected.setPixel(x, y, photo.pixel(middle(x, photo.width()), middle(y, photo.height())));
        rotateImage(expected, angle);
    }

    std::vector<QImage> seen;
    const std::function<void(const QImage&)> reveal = [&](const QImage& sofar) { seen.push_back(sofar.copy()); };
    JpegDecodeOptions revealing = plain;
    revealing.reveal = &reveal;
    revealing.revealDenom = revealDenom;
    const QImage decoded = decodeJpeg(file.handle(), revealing).image;
    QVERIFY2(difference(decoded, decodedPlainly).isEmpty(), qPrintable(difference(decoded, decodedPlainly)));

    QVERIFY(seen.size() >= 3);
    // Each view holds the photo's own pixels where decoded, grey elsewhere, more of the photo
    // each time; the first still lacks some, the last has it all.
    const QRgb grey = qRgb(128, 128, 128);
    qint64 before = -1;
    // Read as RGB32 rows (as pixel() gives them, grey included): a large photo has millions.
    expected = expected.convertToFormat(QImage::Format_RGB32);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const QImage view = seen[i].convertToFormat(QImage::Format_RGB32);
        QCOMPARE(view.size(), expected.size());
        qint64 shown = 0;
        for (int y = 0; y < view.height(); ++y) {
            const auto* const viewRow = reinterpret_cast<const QRgb*>(view.constScanLine(y));
            const auto* const expectedRow = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
            for (int x = 0; x < view.width(); ++x) {
                const QRgb v = viewRow[x] | 0xFF000000u;
                if (v == (expectedRow[x] | 0xFF000000u))
                    ++shown;
                else if (v != grey)
                    QFAIL(qPrintable(QStringLiteral("view %1: pixel %2,%3").arg(i).arg(x).arg(y)));
            }
        }
        QVERIFY2(shown >= before, qPrintable(QStringLiteral("view %1 shows less than the one before").arg(i)));
        before = shown;
        if (i == 0)
            QVERIFY(shown < qint64(view.width()) * view.height());
    }
    QCOMPARE(before, qint64(expected.width()) * expected.height());
}

void TestJpegDecode::turnedAsQtTurns_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("replacing");  // written over the pages of a photo of its size

    struct Kind {
        const char* name;
        jpegencode::Options options;
    };
    const Kind kinds[] = {
        {"4:2:0", {Layout::Ycc420, 90, false, 0}},
        {"4:2:2", {Layout::Ycc422, 90, false, 0}},
        {"4:4:4", {Layout::Ycc444, 85, false, 0}},
        {"grey", {Layout::Grey, 90, false, 0}},
        {"CMYK", {Layout::Cmyk, 90, false, 0}},
        {"progressive 4:2:0", {Layout::Ycc420, 80, true, 0}},
    };
    // Off the 8- and 16-pixel blocks, the 4-pixel groups of the turn and the 16-row strips;
    // the last is over the 8 MB from which the turn runs on a thread of its own, in more
    // strips than are in flight at once.
    const QSize sizes[] = {{33, 17}, {130, 97}, {1733, 1213}};
    for (const Kind& kind : kinds) {
        for (const QSize& size : sizes) {
            const QByteArray jpeg = jpegencode::encode(patterned(size.width(), size.height()), kind.options);
            const bool all = kind.options.layout == Layout::Ycc420 && !kind.options.progressive;
            for (int o = 1; o <= 8; ++o) {
                if (!all && o != 6 && o != 8)
                    continue;
                QTest::addRow("%s %dx%d orientation %d", kind.name, size.width(), size.height(), o)
                    << withOrientation(jpeg, o) << o << false;
            }
        }
    }
    const QByteArray large = jpegencode::encode(patterned(1733, 1213));
    for (int o : {6, 8})
        QTest::addRow("4:2:0 1733x1213 orientation %d, over the last photo's pages", o) << withOrientation(large, o) << o
                                                                                        << true;
}

void TestJpegDecode::turnedAsQtTurns()
{
    QFETCH(QByteArray, content);
    QFETCH(int, orientation);
    QFETCH(bool, replacing);
    const QString path = writeFileIn(dir_, "turned.jpg", content);

    PhotoDecoder decoder;
    QImage stored;
    decoder.decode(path.toStdString(), stored);
    QVERIFY(!stored.isNull());
    const QImage expected = referenceUpright(stored, orientation);

    QImage photo;
    if (replacing) {
        decoder.decode(path.toStdString(), photo);  // a photo of the same size, not turned
        QVERIFY(isPageImage(photo));
    }
    const uchar* const before = photo.constBits();
    const PhotoLoad loaded = decoder.load(path.toStdString(), photo);
    QVERIFY2(difference(photo, expected).isEmpty(), qPrintable(difference(photo, expected)));
    QVERIFY2(!loaded.incomplete(), loaded.damage.c_str());
    if (replacing)
        QCOMPARE(photo.constBits(), before);  // written over, not a second photo's memory
}

void TestJpegDecode::stopsWhileTurning()
{
    // Large enough for the turn to run on its own thread; stopped after a few strips, while
    // strips are in flight there.
    const QString path = writeFileIn(dir_, "stopped.jpg", withOrientation(jpegencode::encode(patterned(1733, 1213)), 6));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    int asked = 0;
    const std::function<bool()> stop = [&asked] { return ++asked > 5; };
    JpegDecodeOptions options;
    options.angle = 90;
    options.stop = &stop;
    try {
        decodeJpeg(file.handle(), options);
        QFAIL("the decode did not stop");
    } catch (const std::runtime_error& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains("stopped before the end"), e.what());
    }
    QCOMPARE(asked, 6);

    // The next turn on the same thread's kept memory comes out whole.
    PhotoDecoder decoder;
    QImage stored;
    decoder.decode(path.toStdString(), stored);
    QImage photo;
    decoder.load(path.toStdString(), photo);
    QVERIFY2(difference(photo, referenceUpright(stored, 6)).isEmpty(), qPrintable(difference(photo, referenceUpright(stored, 6))));
}

QTEST_GUILESS_MAIN(TestJpegDecode)
#include "tst_jpegdecode.moc"
