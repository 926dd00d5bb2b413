#include "image/thumbnail.h"

#include "jpegbytes.h"
#include "testfiles.h"
#include "testimages.h"

#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <atomic>
#include <stdexcept>
#include <thread>

using namespace jpegbytes;
using namespace testsupport;

class TestThumbnail : public QObject {
    Q_OBJECT

private slots:
    void fitsUprightSize_data();
    void fitsUprightSize();
    void failureThrows_data();
    void failureThrows();
    void fifoNamedJpgThrows();
    void twoThreadsAtOnce();

private:
    QTemporaryDir dir_;
};

void TestThumbnail::fitsUprightSize_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<double>("dpr");
    QTest::addColumn<QSize>("upright");
    QTest::addColumn<QSize>("fitted");
    QTest::addColumn<QSize>("imageSize");
    QTest::addColumn<QRgb>("topLeft");

    const QImage landscape = quadrants(400, 300);
    QTest::newRow("orientation 1") << "o1.jpg" << jpegOf(landscape, 1) << 1.0 << QSize(400, 300)
                                   << QSize(152, 114) << QSize(152, 114) << Red;
    QTest::newRow("orientation 6 turns to portrait") << "o6.jpg" << jpegOf(landscape, 6) << 1.0 << QSize(300, 400)
                                                     << QSize(110, 147) << QSize(110, 147) << Blue;
    QTest::newRow("orientation 8 turns to portrait") << "o8.jpg" << jpegOf(landscape, 8) << 1.0 << QSize(300, 400)
                                                     << QSize(110, 147) << QSize(110, 147) << Green;
    QTest::newRow("orientation 3 half turn") << "o3.jpg" << jpegOf(landscape, 3) << 1.0 << QSize(400, 300)
                                             << QSize(152, 114) << QSize(152, 114) << White;
    QTest::newRow("no Exif") << "plain.jpg" << jpegOf(landscape, -1) << 1.0 << QSize(400, 300)
                             << QSize(152, 114) << QSize(152, 114) << Red;
    QTest::newRow("PNG") << "plain.png" << pngOf(landscape) << 1.0 << QSize(400, 300)
                         << QSize(152, 114) << QSize(152, 114) << Red;
    QTest::newRow("orientation 6 at device pixel ratio 2") << "o6x2.jpg" << jpegOf(landscape, 6) << 2.0
                                                           << QSize(300, 400) << QSize(110, 147) << QSize(220, 294) << Blue;
    QTest::newRow("1600x1200 orientation 8 at ratio 1.5")
        << "big8.jpg" << jpegOf(quadrants(1600, 1200), 8) << 1.5 << QSize(1200, 1600) << QSize(110, 147)
        << QSize(165, 221) << Green;
    QTest::newRow("50x50 is enlarged in the cell but decoded as it is")
        << "small.jpg" << jpegOf(quadrants(50, 50), 6) << 1.0 << QSize(50, 50) << QSize(147, 147) << QSize(50, 50)
        << Blue;
}

void TestThumbnail::fitsUprightSize()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(double, dpr);
    QFETCH(QSize, upright);
    QFETCH(QSize, fitted);
    QFETCH(QSize, imageSize);
    QFETCH(QRgb, topLeft);

    const Thumbnail thumb = decodeThumbnail(writeFileIn(dir_, fileName, content).toStdString(), dpr);
    const ThumbSize expected = fitThumbnail(upright.width(), upright.height());
    QCOMPARE(thumb.fitted.width, expected.width);
    QCOMPARE(thumb.fitted.height, expected.height);
    QCOMPARE(QSize(thumb.fitted.width, thumb.fitted.height), fitted);
    QCOMPARE(thumb.image.size(), imageSize);
    QVERIFY2(near(thumb.image.pixel(0, 0), topLeft), "the thumbnail is not upright");
}

void TestThumbnail::failureThrows_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");  // null: a folder of that name; empty: no file

    QTest::newRow("text file named .jpg") << "notes.jpg" << QByteArray("not a photo\n");
    QTest::newRow("JPEG cut inside its headers") << "cut.jpg" << jpegOf(quadrants(40, 30), 6).left(120);
    QTest::newRow("Exif and nothing else") << "exif-only.jpg" << soi + orientationExif(6) + eoi;
    QTest::newRow("missing file") << "missing.jpg" << QByteArray("");
    QTest::newRow("folder named .jpg") << "folder.jpg" << QByteArray();
}

void TestThumbnail::failureThrows()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    const QString path = makeNamedEntry(dir_, fileName, content);
    QVERIFY(!path.isEmpty());
    try {
        decodeThumbnail(path.toStdString(), 1.0);
        QFAIL("no error");
    } catch (const std::runtime_error& e) {
        QVERIFY2(qstrlen(e.what()) > 0, "no reason given");
    }
}

void TestThumbnail::fifoNamedJpgThrows()
{
    // Opening a FIFO for reading waits for a writer: the browser would hang on it.
    const QString path = dir_.filePath("pipe.jpg");
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, decodeThumbnail(path.toStdString(), 1.0));
}

void TestThumbnail::twoThreadsAtOnce()
{
    // The browser may decode on both cores; each thread gets the same as a lone decode.
    const QList<std::string> paths = {
        writeFileIn(dir_, "t1.jpg", jpegOf(quadrants(640, 480), 6)).toStdString(),
        writeFileIn(dir_, "t2.jpg", jpegOf(quadrants(480, 640), 3)).toStdString(),
        writeFileIn(dir_, "t3.png", pngOf(quadrants(300, 200))).toStdString(),
        writeFileIn(dir_, "t4.jpg", jpegOf(quadrants(800, 600), 8)).toStdString(),
    };
    QList<QImage> expected;
    for (const std::string& path : paths)
        expected.append(decodeThumbnail(path, 1.0).image);

    std::atomic<int> mismatches{0};
    auto work = [&](int first) {
        for (int round = 0; round < 10; ++round) {
            for (int i = first; i < paths.size(); i += 2) {
                if (decodeThumbnail(paths[i], 1.0).image != expected[i])
                    ++mismatches;
            }
        }
    };
    std::thread a(work, 0);
    std::thread b(work, 1);
    a.join();
    b.join();
    QCOMPARE(mismatches.load(), 0);
}

QTEST_GUILESS_MAIN(TestThumbnail)
#include "tst_thumbnail.moc"
