/*
 * Drives the folder report from outside, once as a whole job that streams a header and rows
 * through callbacks, and once as single rows built straight from a photo and the record beside it.
 * Fixtures are real image files in temporary directories, with JSON records sharing their base
 * names, so size reading, Exif and measuring run on actual bytes. Qt Test runs the slots in
 * declaration order after the set-up slot and feeds each parameterised test from its _data twin.
 * The expected widths are worked out by hand from pixels, K and distance.
 */
#include "app/folderreportjob.h"

#include "app/reportlens.h"
#include "files/csvreport.h"
#include "files/recordfile.h"
#include "image/photofile.h"
#include "cameraexif.h"
#include "photoencode.h"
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
    // Qt Test calls this slot by its name before any other; a failed check here stops the
    // remaining tests from running, so they can rely on the photos it leaves.
    void initTestCase();
    void stopsWhereAsked_data();
    void stopsWhereAsked();
    void photoSizeFromTheHeader();
    void eachRowOpensItsPhotoOnce_data();
    void eachRowOpensItsPhotoOnce();
    void exifKOfACopyFollowsItsSize_data();
    void exifKOfACopyFollowsItsSize();
    void exifKOfEveryFormat_data();
    void exifKOfEveryFormat();

private:
    // Removed with its contents when the test object is destroyed, so the paths in photos_ stay
    // valid through every test.
    QTemporaryDir dir_;
    // Filled once in set-up and only read afterwards. Its order is the expected row order, and
    // none of these photos has a record beside it.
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

    // The two stop columns count differently: cancelAt is the number of photos done, failWriteAt
    // the index of a write with the header as 0. Failing write 2 therefore lets the header and one
    // row through, giving rows = 1.
    QTest::newRow("all rows") << -1 << -1 << 3 << true;
    QTest::newRow("cancelled before the first photo") << 0 << -1 << 0 << false;
    QTest::newRow("cancelled after two photos") << 2 << -1 << 2 << false;
    // The last question comes after the third row, so a refusal there leaves all three rows
    // written and still makes the run count as not completed.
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
            // The counter goes up on failing writes too, while the list below takes only
            // successful ones. With -1 the comparison never holds, so nothing fails.
            if (writes++ == failWriteAt)
                return false;
            if (written.isEmpty())
                firstWrite = text;
            written << QString::fromStdString(text);
            return true;
        },
        [&](int done) {
            asked << done;
            // Returning false asks the job to stop. With cancelAt 2 the answers to 0 and 1 are
            // true and the answer to 2 is false, so the third photo gets no row.
            return done != cancelAt;
        },
        {},
        {}};
    QCOMPARE(job.run(photos_), completed);
    // The extra one is the header, which goes out before the first progress question: cancelling
    // at 0 still leaves one text written. Only a failed header leaves none.
    QCOMPARE(written.size(), failWriteAt == 0 ? 0 : rows + 1);
    if (!written.isEmpty())
        // Bytes, not QString: converting from UTF-8 would drop the byte-order mark unseen.
        QCOMPARE(QByteArray::fromStdString(firstWrite), QByteArray::fromStdString(std::string(CsvByteOrderMark) + csvHeader()));
    // Index 0 holds the header, so text i belongs to photo i - 1; finding the file name there
    // proves both order and one write per row.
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
    // The extension claims a JPEG but the bytes are not one, so the size reader has to fail by
    // throwing instead of returning an empty size.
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
        // A dark rectangle covering x 50 to 149 and y 40 to 109 on white gives the edge fit sharp
        // sides to find; the record's marks lie within two pixels of its corners.
        for (int y = 40; y < 110; ++y)
            for (int x = 50; x < 150; ++x)
                photo.setPixel(x, y, qRgb(20, 20, 20));
        const QString path = dir.filePath(QStringLiteral("p%1.%2").arg(i).arg(format));
        QVERIFY(photo.save(path));
        photos << path;
        // K and distance are both above zero here, so the row can be measured without falling back
        // on Exif.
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
    // The counter is shared by the whole process, so only the difference across the run means
    // anything. It is taken after the photos are made, leaving just the job's own openings.
    const long before = PhotoFile::openings();
    QVERIFY(job.run(photos));
    // A photo without a record is not read at all.
    QCOMPARE(PhotoFile::openings() - before, record ? long(photos.size()) : 0L);
    QCOMPARE(written.size(), photos.size() + 1);
    // The opening count alone would also pass if the fit had given up, so the last row's status
    // must show that it was measured.
    if (fitEdges)
        QVERIFY2(written.last().contains(QLatin1String(",ok,")), qPrintable(written.last()));
}

void TestFolderReportJob::exifKOfACopyFollowsItsSize_data()
{
    QTest::addColumn<QSize>("exifSize");  // PixelX/YDimension; empty: not given
    QTest::addColumn<QString>("kSource");
    QTest::addColumn<QString>("status");

    // 5616 x 3744 and 1200 x 800 are both 3:2, so the copy can be a plain reduction and K can be
    // scaled. A square 5616 x 5616 cannot shrink to 3:2, which is why that row expects a refusal.
    QTest::newRow("the camera's image size given: scaled") << QSize(5616, 3744) << "exif" << "";
    QTest::newRow("no image size, the sensor's much larger")
        << QSize() << "" << "K or distance not above zero; no Exif K: photo smaller than the camera's sensor";
    QTest::newRow("another shape") << QSize(5616, 5616) << ""
                                   << "K or distance not above zero; no Exif K: photo cut from the camera's image";
}

// A 1,200 x 800 copy of a 5D Mark II photo: its focal-plane resolution is the full image's.
void TestFolderReportJob::exifKOfACopyFollowsItsSize()
{
    // A default QSize is -1 by -1, and those values go to sensorTags unchanged for the row without
    // an image size.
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
    // A zero K in the record is what makes the row turn to Exif; the distance still comes from the
    // record.
    values.kValue = 0;
    values.distance = 20;
    values.marks = {MarkPoint{300, 200}, MarkPoint{900, 200}, MarkPoint{900, 600}, MarkPoint{300, 600}};
    // The rectangle has the same corners as the marks, so no perspective has to be undone and the
    // width follows from simple multiplication.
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

void TestFolderReportJob::exifKOfEveryFormat_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("turn");  // what the file's own rule turns the stored 600 x 400 pixels by
    QTest::newRow("HEIC") << "p.heic" << 0;
    QTest::newRow("HEIC turned by its container") << "q.heic" << 90;
    QTest::newRow("AVIF") << "r.avif" << 0;
    QTest::newRow("WebP turned by its Exif") << "s.webp" << 90;
    QTest::newRow("TIFF") << "t.tif" << 0;
    QTest::newRow("PNG turned by its eXIf chunk") << "u.png" << 90;
}

// A phone's photo in each format gets its K from its own Exif as a JPEG does, in the upright
// photo's axes, from one opening of the file.
void TestFolderReportJob::exifKOfEveryFormat()
{
    QFETCH(QString, name);
    QFETCH(int, turn);
    using namespace cameraexif;
    QImage image(600, 400, QImage::Format_RGB32);
    image.fill(Qt::gray);
    // Make, model and orientation; orientation 6 means the stored pixels need a quarter turn
    // clockwise to stand upright.
    const QList<Tag> ifd0{ascii(0x010F, "Canon"), ascii(0x0110, "Canon EOS 5D Mark II"),
                          shortTag(0x0112, turn == 90 ? 6 : 1)};
    QList<Tag> exif{rational(0x920A, 240, 10)};
    // The resolution is reduced along with the image, 3849.2 * 600 / 5616 or about 411.2, and the
    // stated size is the stored 600 x 400. K thus needs no further scaling, unlike in the copy
    // test above.
    exif.append(sensorTags(3849.2 * 600 / 5616, 600, 400, 24));
    QByteArray bytes;
    if (name.endsWith(QLatin1String(".tif"))) {
        // A TIFF holds the tags in its own directories, so they are passed as they are; the other
        // formats embed a finished Exif block, each in the form its container takes.
        bytes = photoencode::tiffOf(image, ifd0, exif);
    } else if (name.endsWith(QLatin1String(".webp"))) {
        bytes = photoencode::webpOf(image, photoencode::tiffOfExifSegment(exifBlock(ifd0, exif)));
    } else if (name.endsWith(QLatin1String(".png"))) {
        bytes = photoencode::pngOf(image, photoencode::tiffOfExifSegment(exifBlock(ifd0, exif)));
    } else {
        photoencode::HeifOptions options;
        options.codec = name.endsWith(QLatin1String(".avif")) ? heif_compression_AV1 : heif_compression_HEVC;
        // HEVC and AV1 encoders depend on how libheif was built, so a missing one skips this data
        // row instead of failing it.
        if (!photoencode::canEncode(options.codec))
            QSKIP("libheif has no encoder for this codec here");
        // The turn is given to the container as well as to the Exif block, so a turned HEIC states
        // it twice.
        options.orientation = turn == 90 ? 6 : 1;
        options.exif = photoencode::payloadOfExifSegment(exifBlock(ifd0, exif));
        bytes = photoencode::heifOf(image, options);
    }
    QVERIFY(!bytes.isEmpty());
    QTemporaryDir dir;
    const QString photo = writeFileIn(dir, name, bytes);
    RecordValues values;
    values.kValue = 0;
    values.distance = 20;
    // A square of 200 pixels about the upright photo's centre.
    const double cx = turn == 90 ? 200 : 300;
    const double cy = turn == 90 ? 300 : 200;
    values.marks = {MarkPoint{cx - 100, cy - 100}, MarkPoint{cx + 100, cy - 100}, MarkPoint{cx + 100, cy + 100},
                    MarkPoint{cx - 100, cy + 100}};
    values.measureRect = {cx - 100, cy - 100, cx + 100, cy + 100};
    writeFileIn(dir, QFileInfo(name).completeBaseName() + QStringLiteral(".json"),
                QByteArray::fromStdString(composeRecord(values)));
    std::vector<std::string> errors;
    const ReportOptions options{false, {}, reportLensChooser({}, {}, errors)};
    const long before = PhotoFile::openings();
    const ReportRow row = reportRow(photo.toStdString(), readPhotoSize, options);
    // Size and Exif must both come from the same opening; the count starts after the fixture files
    // are written.
    QCOMPARE(PhotoFile::openings() - before, 1L);
    QCOMPARE(QString::fromStdString(row.kSource), QStringLiteral("exif"));
    QVERIFY2(row.solved, row.status.c_str());
    // 200 pixels of a 600-pixel copy of the 5D's 5616-pixel frame, front-on at 20 m.
    const double expected = 200 * 2.7494890713221793e-4 * 5616 / 600 * 20 * 100;
    QVERIFY2(std::fabs(row.perspective.widthCm - expected) < 0.01 * expected,
             qPrintable(QString::number(row.perspective.widthCm)));
}

// Supplies main(). The moc output has to be included after it because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_MAIN(TestFolderReportJob)
#include "tst_folderreportjob.moc"
