#include "app/folderreportjob.h"

#include "app/reportlens.h"
#include "files/csvreport.h"
#include "files/recordfile.h"
#include "image/photofile.h"
#include "cameraexif.h"
#include "testfiles.h"

#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <stdexcept>

using namespace testsupport;

class TestFolderReportJob : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void stopsWhereAsked_data();
    void stopsWhereAsked();
    void photoSizeFromTheHeader();
    void eachRowOpensItsPhotoOnce_data();
    void eachRowOpensItsPhotoOnce();
    void exifKOfACopyFollowsItsSize_data();
    void exifKOfACopyFollowsItsSize();

private:
    QTemporaryDir dir_;
    QStringList photos_;
};

void TestFolderReportJob::initTestCase()
{
    QVERIFY(dir_.isValid());
    for (const char* name : {"a.png", "b.png", "c.png"}) {
        QImage photo(40, 30, QImage::Format_RGB32);
        photo.fill(Qt::gray);
        const QString path = dir_.filePath(QString::fromLatin1(name));
        QVERIFY(photo.save(path));
        photos_ << path;
    }
}

void TestFolderReportJob::stopsWhereAsked_data()
{
    QTest::addColumn<int>("cancelAt");   // -1: never
    QTest::addColumn<int>("failWriteAt");  // -1: never; 0 the header
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("completed");

    QTest::newRow("all rows") << -1 << -1 << 3 << true;
    QTest::newRow("cancelled before the first photo") << 0 << -1 << 0 << false;
    QTest::newRow("cancelled after two photos") << 2 << -1 << 2 << false;
    QTest::newRow("cancelled at the very end") << 3 << -1 << 3 << false;
    QTest::newRow("the header cannot be written") << -1 << 0 << 0 << false;
    QTest::newRow("the second row cannot be written") << -1 << 2 << 1 << false;
}

void TestFolderReportJob::stopsWhereAsked()
{
    QFETCH(int, cancelAt);
    QFETCH(int, failWriteAt);
    QFETCH(int, rows);
    QFETCH(bool, completed);

    QStringList written;
    std::string firstWrite;
    int writes = 0;
    QList<int> asked;
    const FolderReportJob job{
        [&](const std::string& text) {
            if (writes++ == failWriteAt)
                return false;
            if (written.isEmpty())
                firstWrite = text;
            written << QString::fromStdString(text);
            return true;
        },
        [&](int done) {
            asked << done;
            return done != cancelAt;
        },
        {},
        {}};
    QCOMPARE(job.run(photos_), completed);
    QCOMPARE(written.size(), failWriteAt == 0 ? 0 : rows + 1);
    if (!written.isEmpty())
        // Bytes, not QString: converting from UTF-8 would drop the byte-order mark unseen.
        QCOMPARE(QByteArray::fromStdString(firstWrite), QByteArray::fromStdString(std::string(CsvByteOrderMark) + csvHeader()));
    for (int i = 1; i < written.size(); ++i)
        QVERIFY2(written[i].contains(QFileInfo(photos_[i - 1]).fileName()), qPrintable(written[i]));
    // Progress is asked before each photo, in order, and once at the end.
    for (int i = 0; i < asked.size(); ++i)
        QCOMPARE(asked[i], i);
}

void TestFolderReportJob::photoSizeFromTheHeader()
{
    const PhotoSize size = readPhotoSize(photos_[0].toStdString());
    QCOMPARE(size.width, 40);
    QCOMPARE(size.height, 30);
    const QString junk = writeFileIn(dir_, QStringLiteral("junk.jpg"), "not a photo");
    QVERIFY_THROWS_EXCEPTION(std::exception, readPhotoSize(junk.toStdString()));
}

void TestFolderReportJob::eachRowOpensItsPhotoOnce_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("record");    // a record with four marks beside each photo
    QTest::addColumn<bool>("fitEdges");  // the fit decodes the photo after its size was read

    for (const char* format : {"jpg", "png"}) {
        const QString f = QString::fromLatin1(format);
        QTest::newRow(qPrintable(f + ", no records")) << f << false << false;
        QTest::newRow(qPrintable(f + ", records")) << f << true << false;
        QTest::newRow(qPrintable(f + ", records, fitted to the edges")) << f << true << true;
    }
}

void TestFolderReportJob::eachRowOpensItsPhotoOnce()
{
    QFETCH(QString, format);
    QFETCH(bool, record);
    QFETCH(bool, fitEdges);
    QTemporaryDir dir;
    QStringList photos;
    for (int i = 0; i < 3; ++i) {
        QImage photo(200, 150, QImage::Format_RGB32);
        photo.fill(Qt::white);
        for (int y = 40; y < 110; ++y)
            for (int x = 50; x < 150; ++x)
                photo.setPixel(x, y, qRgb(20, 20, 20));
        const QString path = dir.filePath(QStringLiteral("p%1.%2").arg(i).arg(format));
        QVERIFY(photo.save(path));
        photos << path;
        if (record)
            writeFileIn(dir, QStringLiteral("p%1.json").arg(i),
                        "{\"kValue\": 0.0002, \"distance\": 3, \"markPoints\": [{\"x\": 52, \"y\": 42}, "
                        "{\"x\": 148, \"y\": 41}, {\"x\": 147, \"y\": 108}, {\"x\": 51, \"y\": 109}]}");
    }
    QStringList written;
    FolderReportJob job{[&](const std::string& text) {
                            written << QString::fromStdString(text);
                            return true;
                        },
                        {},
                        {},
                        {}};
    job.options.fitEdges = fitEdges;
    const long before = PhotoFile::openings();
    QVERIFY(job.run(photos));
    // A photo without a record is not read at all.
    QCOMPARE(PhotoFile::openings() - before, record ? long(photos.size()) : 0L);
    QCOMPARE(written.size(), photos.size() + 1);
    if (fitEdges)
        QVERIFY2(written.last().contains(QLatin1String(",ok,")), qPrintable(written.last()));
}

void TestFolderReportJob::exifKOfACopyFollowsItsSize_data()
{
    QTest::addColumn<QSize>("exifSize");  // PixelX/YDimension; empty: not given
    QTest::addColumn<QString>("kSource");
    QTest::addColumn<QString>("status");

    QTest::newRow("the camera's image size given: scaled") << QSize(5616, 3744) << "exif" << "";
    QTest::newRow("no image size, the sensor's much larger")
        << QSize() << "" << "K or distance not above zero; no Exif K: photo smaller than the camera's sensor";
    QTest::newRow("another shape") << QSize(5616, 5616) << ""
                                   << "K or distance not above zero; no Exif K: photo cut from the camera's image";
}

// A 1,200 x 800 copy of a 5D Mark II photo: its focal-plane resolution is the full image's.
void TestFolderReportJob::exifKOfACopyFollowsItsSize()
{
    QFETCH(QSize, exifSize);
    QFETCH(QString, kSource);
    QFETCH(QString, status);
    QTemporaryDir dir;
    QImage image(1200, 800, QImage::Format_RGB32);
    image.fill(Qt::gray);
    const QString photo = writeFileIn(dir, QStringLiteral("copy.jpg"),
                                      cameraexif::cameraJpeg(image, "Canon", "Canon EOS 5D Mark II", "", 24,
                                                             cameraexif::sensorTags(3849.2, exifSize.width(),
                                                                                    exifSize.height(), 24)));
    RecordValues values;
    values.kValue = 0;
    values.distance = 20;
    values.marks = {MarkPoint{300, 200}, MarkPoint{900, 200}, MarkPoint{900, 600}, MarkPoint{300, 600}};
    values.measureRect = {300, 200, 900, 600};
    writeFileIn(dir, QStringLiteral("copy.json"), QByteArray::fromStdString(composeRecord(values)));
    std::vector<std::string> errors;
    const ReportOptions options{false, {}, reportLensChooser({}, {}, errors)};
    const ReportRow row = reportRow(photo.toStdString(), readPhotoSize, options);
    QCOMPARE(QString::fromStdString(row.kSource), kSource);
    QCOMPARE(QString::fromStdString(row.status), status);
    QCOMPARE(row.solved, status.isEmpty());
    if (row.solved) {
        // 600 of the copy's pixels, each 5616 / 1200 of the camera's, seen front-on at 20 m.
        const double expected = 600 * 2.7494890713221793e-4 * 5616 / 1200 * 20 * 100;
        QVERIFY2(std::fabs(row.perspective.widthCm - expected) < 0.01 * expected,
                 qPrintable(QString::number(row.perspective.widthCm)));
    }
}

QTEST_MAIN(TestFolderReportJob)
#include "tst_folderreportjob.moc"
