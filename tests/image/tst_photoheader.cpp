/*
 * Checks that readPhotoHeader gives the size of a photo as seen upright, and that it throws when
 * no size can be read. Each test runs once per row of its _data partner: the row's bytes go into a
 * temporary folder under the row's name, and the reader gets the path. Images are generated in
 * memory, so the expected sizes follow from the numbers beside them.
 */
#include "image/photoheader.h"

#include "jpegbytes.h"
#include "testfiles.h"
#include "testimages.h"

#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using testsupport::makeNamedEntry;
using testsupport::writeFileIn;

class TestPhotoHeader : public QObject {
    Q_OBJECT

private slots:
    void uprightSize_data();
    void uprightSize();
    void unreadablePhotoThrows_data();
    void unreadablePhotoThrows();

private:
    // Shared by the rows of both tests, so every row has its own file name and missing.jpg is
    // never created by another one.
    QTemporaryDir dir_;
};

void TestPhotoHeader::uprightSize_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QSize>("size");

    const QImage landscape = testsupport::quadrants(40, 30);
    QTest::newRow("JPEG without Exif") << "plain.jpg" << jpegbytes::jpegOf(landscape, -1) << QSize(40, 30);
    QTest::newRow("orientation 1") << "o1.jpg" << jpegbytes::jpegOf(landscape, 1) << QSize(40, 30);
    QTest::newRow("orientation 3: half turn keeps the size") << "o3.jpeg" << jpegbytes::jpegOf(landscape, 3) << QSize(40, 30);
    // A quarter turn swaps the sides: 40 x 30 as stored is reported as 30 x 40. The suffix is in
    // capitals here.
    QTest::newRow("orientation 6: portrait") << "o6.JPG" << jpegbytes::jpegOf(landscape, 6) << QSize(30, 40);
    QTest::newRow("orientation 8: portrait") << "o8.jpg" << jpegbytes::jpegOf(landscape, 8) << QSize(30, 40);
    QTest::newRow("PNG as stored") << "p.png" << jpegbytes::pngOf(testsupport::quadrants(50, 20)) << QSize(50, 20);
    // Headers up to the start of the scan and no image data at all: a header reader needs
    // nothing more, a decoder would fail.
    QTest::newRow("JPEG headers only, no image data")
        << "headers.jpg" << jpegbytes::soi + jpegbytes::orientationExif(6) + jpegbytes::plainJpegHeaders()
        << QSize(8, 8);
}

void TestPhotoHeader::uprightSize()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QSize, size);
    const PhotoHeader header = readPhotoHeader(writeFileIn(dir_, name, content).toStdString());
    QCOMPARE(QSize(header.width, header.height), size);
}

void TestPhotoHeader::unreadablePhotoThrows_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");  // null: a folder; empty: no file at all
    QTest::newRow("text named .jpg") << "notes.jpg" << QByteArray("this is not a photo\n");
    QTest::newRow("one byte named .png") << "short.png" << QByteArray("\x89");
    // The start of the JPEG is kept, so the error has to come from running out of header.
    QTest::newRow("JPEG cut inside its headers") << "cut.jpg" << jpegbytes::jpegOf(testsupport::quadrants(), -1).left(40);
    QTest::newRow("missing file") << "missing.jpg" << QByteArray("");
    QTest::newRow("folder named .jpg") << "folder.jpg" << QByteArray();
}

void TestPhotoHeader::unreadablePhotoThrows()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    const QString path = makeNamedEntry(dir_, name, content);
    QVERIFY(!path.isEmpty());
    // QFAIL is reached only when the call returns normally; an exception of another type is not
    // caught here and fails the test as well.
    try {
        readPhotoHeader(path.toStdString());
        QFAIL("no error");
    } catch (const std::runtime_error& e) {
        QVERIFY(*e.what() != '\0');
    }
}

QTEST_GUILESS_MAIN(TestPhotoHeader)
#include "tst_photoheader.moc"
