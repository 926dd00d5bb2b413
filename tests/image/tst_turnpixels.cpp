#include "image/turnpixels.h"

#include <QImage>
#include <QTest>
#include <QTransform>

#include <algorithm>
#include <cstring>

namespace {

// Random opaque pixels: a pixel in the wrong place cannot pass for the right one.
QImage randomPixels(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    quint32 state = 2463534242u;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            row[x] = state | 0xFF000000u;
        }
    }
    return image;
}

}  // namespace

class TestTurnPixels : public QObject {
    Q_OBJECT

private slots:
    void turnerAsQtTurns_data();
    void turnerAsQtTurns();
};

void TestTurnPixels::turnerAsQtTurns_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("clockwise");
    QTest::addColumn<int>("stripRows");

    // Off the 4-pixel groups and the strips, a strip of one row and one pixel, and a photo's
    // width in more strips than are in flight, handed over faster than they are turned, so
    // that the caller turns some of them itself.
    const struct {
        QSize size;
        int stripRows;
    } cases[] = {{{1, 1}, 16}, {{37, 23}, 16}, {{130, 97}, 7}, {{64, 64}, 1}, {{6001, 203}, 16}};
    for (const auto& c : cases)
        for (bool clockwise : {true, false})
            QTest::addRow("%dx%d in %d-row strips, %s", c.size.width(), c.size.height(), c.stripRows,
                          clockwise ? "clockwise" : "counter-clockwise")
                << c.size << clockwise << c.stripRows;
}

void TestTurnPixels::turnerAsQtTurns()
{
    QFETCH(QSize, size);
    QFETCH(bool, clockwise);
    QFETCH(int, stripRows);
    const QImage source = randomPixels(size.width(), size.height());
    QImage dest(size.height(), size.width(), QImage::Format_RGB32);
    dest.fill(0);

    StripTurner turner;
    QVERIFY(turner.start(size.width(), size.height(), clockwise, dest.bits(), dest.bytesPerLine(), stripRows));
    const qsizetype rowBytes = qsizetype(size.width()) * 4;
    for (int first = 0; first < size.height(); first += stripRows) {
        const int rows = std::min(stripRows, size.height() - first);
        uchar* const strip = turner.nextStrip();
        for (int r = 0; r < rows; ++r)
            std::memcpy(strip + r * turner.stripStride(), source.constScanLine(first + r), size_t(rowBytes));
        turner.submit(first, rows, true);
    }
    turner.finish(true);

    const QImage expected = source.transformed(QTransform().rotate(clockwise ? 90 : 270));
    QCOMPARE(dest.size(), expected.size());
    for (int y = 0; y < dest.height(); ++y)
        QVERIFY2(std::memcmp(dest.constScanLine(y), expected.constScanLine(y), size_t(dest.width()) * 4) == 0,
                 qPrintable(QStringLiteral("row %1 differs").arg(y)));
}

QTEST_GUILESS_MAIN(TestTurnPixels)
#include "tst_turnpixels.moc"
