/*
 * Checks that a photo becomes an upright thumbnail of the right size, whether it is decoded, taken
 * from the cache on disk or from the preview inside its Exif data. The test pictures have a
 * different colour in each quarter, so a pixel near a corner tells how the result is turned.
 * decodeThumbnail is tested alone for size, failure and use from two threads. quickThumbnail is
 * tested with a ThumbnailCache in a fresh folder, where a first request fills the entry and a
 * second shows whether it is used. The last test hands damaged bytes straight to parseJpegHeader.
 */
#include "image/thumbnail.h"

#include "image/jpegheader.h"
#include "image/thumbcache.h"

#include "exifpreview.h"
#include "jpegbytes.h"
#include "testfiles.h"
#include "testimages.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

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
    void cacheServesUntilPhotoChanges_data();
    void cacheServesUntilPhotoChanges();
    void cacheSizeCoversTheScreen_data();
    void cacheSizeCoversTheScreen();
    void exifPreviewWhenItCoversTheCell_data();
    void exifPreviewWhenItCoversTheCell();
    void damagedHeadersNeverReadOutside_data();
    void damagedHeadersNeverReadOutside();

private:
    // Holds the photos of the tests without a cache. Tests with a cache make a folder of their own
    // for each row, so that no entry is carried over to the next row.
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

    // Red is top left, green top right, blue bottom left and white bottom right. The colour
    // expected at the top left therefore names the stored corner that the orientation brings
    // there.
    const QImage landscape = quadrants(400, 300);
    // The expected sizes fit a box 152 wide and 147 high. Here the width decides: 152 / 400 =
    // 0.38, and 300 * 0.38 = 114. For the portrait below the height does: 147 / 400 = 0.3675, and
    // 300 * 0.3675 = 110.25 gives 110.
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
    // The image is the fitted size times the ratio, rounded: 110 * 1.5 = 165, and 147 * 1.5 =
    // 220.5 becomes 221.
    QTest::newRow("1600x1200 orientation 8 at ratio 1.5")
        << "big8.jpg" << jpegOf(quadrants(1600, 1200), 8) << 1.5 << QSize(1200, 1600) << QSize(110, 147)
        << QSize(165, 221) << Green;
    // fitted and the image size part here: the cell scales 50 x 50 up to 147 x 147, while the
    // image keeps its own pixels, as enlarging it would add no detail.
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
    // The size is compared with fitThumbnail and with the row's literal, so a mistake shared by
    // fitThumbnail and decodeThumbnail still shows.
    const ThumbSize expected = fitThumbnail(upright.width(), upright.height());
    QCOMPARE(thumb.fitted.width, expected.width);
    QCOMPARE(thumb.fitted.height, expected.height);
    QCOMPARE(QSize(thumb.fitted.width, thumb.fitted.height), fitted);
    QCOMPARE(thumb.image.size(), imageSize);
    // JPEG coding and scaling shift colours slightly, hence near and not equality.
    QVERIFY2(near(thumb.image.pixel(0, 0), topLeft), "the thumbnail is not upright");
}

void TestThumbnail::failureThrows_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");  // null: a folder of that name; empty: no file

    QTest::newRow("text file named .jpg") << "notes.jpg" << QByteArray("not a photo\n");
    QTest::newRow("JPEG cut inside its headers") << "cut.jpg" << jpegOf(quadrants(40, 30), 6).left(120);
    // The markers are in order from start to end of image, but there is no frame header between
    // them and so neither a size nor a picture to decode.
    QTest::newRow("Exif and nothing else") << "exif-only.jpg" << soi + orientationExif(6) + eoi;
    QTest::newRow("missing file") << "missing.jpg" << QByteArray("");
    QTest::newRow("folder named .jpg") << "folder.jpg" << QByteArray();
}

void TestThumbnail::failureThrows()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    const QString path = makeNamedEntry(dir_, fileName, content);
    // Without this check a failed setup could pass the row, because decoding an empty path may
    // throw too.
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
    // The owner may read and write the FIFO, so a refusal for lack of permission does not stand in
    // for the case meant here.
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // No writer ever opens this FIFO, so a blocking open would hang the test here instead of
    // failing it.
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
    // Decoded one after the other before any thread starts, as the reference for the threads'
    // results.
    QList<QImage> expected;
    for (const std::string& path : paths)
        expected.append(decodeThumbnail(path, 1.0).image);

    std::atomic<int> mismatches{0};
    // Steps of two from 0 or 1 give one thread files 0 and 2 and the other 1 and 3, so they never
    // share a file, only whatever the decoder itself shares. Mismatches are just counted, since a
    // QCOMPARE in here would return from the lambda and not from the test.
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

void TestThumbnail::cacheServesUntilPhotoChanges_data()
{
    // The test body branches on these words, so a renamed one must change there too. "hit" has no
    // branch: nothing is disturbed between the two requests.
    QTest::addColumn<QString>("situation");
    QTest::addColumn<int>("source");  // ThumbSource of the second request
    QTest::addColumn<bool>("entryAfter");
    QTest::newRow("miss, then hit") << "hit" << int(ThumbSource::Cache) << true;
    QTest::newRow("photo modified since: stale entry is redone") << "stale" << int(ThumbSource::Decoded) << true;
    QTest::newRow("entry for another file under the same name") << "otheruri" << int(ThumbSource::Decoded) << true;
    QTest::newRow("damaged entry") << "damaged" << int(ThumbSource::Decoded) << true;
    QTest::newRow("cache folder cannot be made") << "unwritable" << int(ThumbSource::Decoded) << false;
}

void TestThumbnail::cacheServesUntilPhotoChanges()
{
    QFETCH(QString, situation);
    QFETCH(int, source);
    QFETCH(bool, entryAfter);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString folder = home.filePath("thumbnails/large");
    // Needed before the first request. A regular file in the way stops the folder from being made
    // even for root, whom permission bits would not stop.
    if (situation == "unwritable")  // a file where the cache's folder would go
        QVERIFY(writeFile(home.filePath("thumbnails"), "x"));
    const ThumbnailCache cache(folder);
    const QString photo = writeFileIn(home, "photo.jpg", jpegOf(quadrants(400, 300), 6));
    const std::string path = photo.toStdString();

    const Thumbnail first = quickThumbnail(path, 1.0, cache);
    QCOMPARE(int(first.source), int(ThumbSource::Decoded));
    const QString entry = cache.entryPath(photo);
    // The first request returned a thumbnail in every situation; a cache that cannot be written
    // costs only the entry.
    QCOMPARE(QFile::exists(entry), situation != "unwritable");

    // The time moves an hour back, so the photo is now older than its entry. A check for "photo
    // newer than entry" would miss this; the stored time has to be compared for equality.
    if (situation == "stale") {
        QFile file(photo);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    } else if (situation == "otheruri") {
        // Only the URI is replaced. The picture and the other texts are saved again as they were
        // read, so the URI alone must give the entry away.
        QImage stored(entry);
        QVERIFY(!stored.isNull());
        stored.setText("Thumb::URI", "file:///elsewhere/photo.jpg");
        QVERIFY(stored.save(entry, "png"));
    } else if (situation == "damaged") {
        // 60 bytes still hold the PNG signature and the size chunk (8 + 25 = 33 bytes), so the
        // entry looks sound until its picture is read.
        QVERIFY(writeFile(entry, readFile(entry).left(60)));
    }

    const Thumbnail second = quickThumbnail(path, 1.0, cache);
    QCOMPARE(int(second.source), source);
    // Whatever it came from, the cell gets the same upright picture.
    QCOMPARE(second.fitted.width, 110);
    QCOMPARE(second.fitted.height, 147);
    QCOMPARE(second.image.size(), QSize(110, 147));
    QVERIFY2(near(second.image.pixel(2, 2), Blue), "the thumbnail is not upright");
    // The second corner rules out a mirrored picture: blue at the top left would also come from
    // flipping the stored photo upside down, but then white would be at the top right.
    QVERIFY2(near(second.image.pixel(107, 2), Red), "the thumbnail is not upright");
    QCOMPARE(QFile::exists(entry), entryAfter);
    if (!entryAfter)
        return;

    // The entry as the freedesktop.org standard asks: upright, at most 256, the URI and the
    // photo's current modification time, private to the user, no temporary file left over.
    const QImage stored(entry, "png");
    QCOMPARE(stored.text("Thumb::URI").toUtf8(), QUrl::fromLocalFile(photo).toEncoded());
    std::int64_t mtime = 0;
    // Read after the change above, so in the stale case the entry must carry the new time and not
    // the one from the first request.
    QVERIFY(photoModificationTime(photo, mtime));
    QCOMPARE(stored.text("Thumb::MTime"), QString::number(mtime));
    // The entry is scaled to the cache's limit and not to the cell: 300 x 400 times 256 / 400
    // gives 192 x 256.
    QCOMPARE(stored.size(), QSize(192, 256));
    QVERIFY(near(stored.pixel(2, 2), Blue));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(entry).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0600u);
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0700u);
    // Hidden files are listed as well, because a temporary file whose name starts with a dot would
    // otherwise go unnoticed.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

void TestThumbnail::cacheSizeCoversTheScreen_data()
{
    QTest::addColumn<double>("dpr");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QSize>("entrySize");  // of a 1600 x 1200 photo with orientation 6
    QTest::addColumn<QSize>("cellImage");
    QTest::newRow("ratio 1: large") << 1.0 << "large" << QSize(192, 256) << QSize(110, 147);
    QTest::newRow("ratio 1.5: still large") << 1.5 << "large" << QSize(192, 256) << QSize(165, 221);
    // At ratio 1.5 the cell needs 221 pixels in height, which a 256 entry covers. At ratio 2 it
    // needs 294, so the next size is used: 1200 x 1600 scaled to 512 high is 384 x 512.
    QTest::newRow("ratio 2: x-large") << 2.0 << "x-large" << QSize(384, 512) << QSize(220, 294);
}

void TestThumbnail::cacheSizeCoversTheScreen()
{
    QFETCH(double, dpr);
    QFETCH(QString, folder);
    QFETCH(QSize, entrySize);
    QFETCH(QSize, cellImage);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    // The variable holds for the whole process, so it is set only while standard() picks its
    // folder. It is cleared before the first check, since a failing QCOMPARE returns at once and
    // would leave it set for later rows.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path()));
    const ThumbnailCache cache = ThumbnailCache::standard(dpr);
    qunsetenv("XDG_CACHE_HOME");
    QCOMPARE(cache.folder(), home.path() + QStringLiteral("/thumbnails/") + folder);

    const QString photo = writeFileIn(home, "photo.jpg", jpegOf(quadrants(1600, 1200), 6));
    QCOMPARE(int(quickThumbnail(photo.toStdString(), dpr, cache).source), int(ThumbSource::Decoded));
    // The entry is made at the cache's size even though the request only needed the cell's;
    // otherwise it could not match entrySize.
    QCOMPARE(QImage(cache.entryPath(photo)).size(), entrySize);
    // The entry serves the next visit on the same screen.
    const Thumbnail again = quickThumbnail(photo.toStdString(), dpr, cache);
    QCOMPARE(int(again.source), int(ThumbSource::Cache));
    QCOMPARE(again.image.size(), cellImage);
    QVERIFY(near(again.image.pixel(2, 2), Blue));
}

void TestThumbnail::exifPreviewWhenItCoversTheCell_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<double>("dpr");
    QTest::addColumn<int>("source");
    QTest::addColumn<QSize>("imageSize");
    QTest::addColumn<QRgb>("topLeft");
    QTest::addColumn<QRgb>("bottomRight");

    const QImage wide = quadrants(600, 400);  // 3:2, padded to 4:3 in the preview
    const QImage fourThree = quadrants(800, 600);
    using exifpreview::cameraJpeg;
    using exifpreview::exifWithPreview;
    using exifpreview::paddedPreview;
    // The photo's own shape decides the size, not the 4:3 of the padded preview: 400 * 152 / 600 =
    // 101.33 gives 101, where 4:3 would give 114.
    QTest::newRow("3:2 photo, black bars cropped") << cameraJpeg(wide, 1) << 1.0 << int(ThumbSource::ExifPreview)
                                                   << QSize(152, 101) << Red << White;
    QTest::newRow("4:3 photo, no bars") << cameraJpeg(fourThree, 1) << 1.0 << int(ThumbSource::ExifPreview)
                                        << QSize(152, 114) << Red << White;
    QTest::newRow("orientation 6 turns the preview") << cameraJpeg(wide, 6) << 1.0 << int(ThumbSource::ExifPreview)
                                                     << QSize(98, 147) << Blue << Green;
    QTest::newRow("orientation 3 turns the preview") << cameraJpeg(wide, 3) << 1.0 << int(ThumbSource::ExifPreview)
                                                     << QSize(152, 101) << White << Red;
    // The fitted size is rounded before the ratio is applied: 101 * 2 = 202, whereas 400 * 304 /
    // 600 = 202.67 would have given 203.
    QTest::newRow("too small for ratio 2: reduced decode") << cameraJpeg(wide, 1) << 2.0 << int(ThumbSource::Decoded)
                                                           << QSize(304, 202) << Red << White;
    // A JPEG segment's length has 16 bits, so no segment reaches offset 100000. The photo itself
    // is intact, and a bad preview must lead to a decode and not to an error.
    QTest::newRow("preview offset past the segment: reduced decode")
        << spliceAfterSoi(encodedImage(wide, "JPEG", 90),
                          exifWithPreview(1, encodedImage(paddedPreview(wide), "JPEG", 85), false, 100000))
        << 1.0 << int(ThumbSource::Decoded) << QSize(152, 101) << Red << White;
    QTest::newRow("little-endian Exif") << spliceAfterSoi(encodedImage(wide, "JPEG", 90),
                                                          exifWithPreview(6, encodedImage(paddedPreview(wide), "JPEG", 85), true))
                                        << 1.0 << int(ThumbSource::ExifPreview) << QSize(98, 147) << Blue << Green;
    // This has the same 4:3 shape as a padded preview, so its size cannot rule it out; the grey
    // where black bars belong has to.
    QImage otherShape(160, 120, QImage::Format_RGB32);
    otherShape.fill(Qt::gray);  // no dark bars: a preview of something else
    QTest::newRow("preview of another shape: reduced decode")
        << spliceAfterSoi(encodedImage(wide, "JPEG", 90), exifWithPreview(1, encodedImage(otherShape, "JPEG", 85)))
        << 1.0 << int(ThumbSource::Decoded) << QSize(152, 101) << Red << White;
    // The reverse case: a test for dark bars alone would accept it, and it has pixels enough for
    // 152 x 101, so its shape must rule it out.
    QImage portrait(240, 320, QImage::Format_RGB32);
    portrait.fill(Qt::black);  // dark where a landscape photo's bars would be
    QTest::newRow("portrait preview of a landscape photo: reduced decode")
        << spliceAfterSoi(encodedImage(wide, "JPEG", 90), exifWithPreview(1, encodedImage(portrait, "JPEG", 85)))
        << 1.0 << int(ThumbSource::Decoded) << QSize(152, 101) << Red << White;
    // It opens with the JPEG start marker, so looking at the first two bytes is not enough to
    // reject it.
    QTest::newRow("preview that is not a JPEG: reduced decode")
        << spliceAfterSoi(encodedImage(wide, "JPEG", 90), exifWithPreview(1, QByteArray("\xFF\xD8garbage", 9)))
        << 1.0 << int(ThumbSource::Decoded) << QSize(152, 101) << Red << White;
}

void TestThumbnail::exifPreviewWhenItCoversTheCell()
{
    QFETCH(QByteArray, content);
    QFETCH(double, dpr);
    QFETCH(int, source);
    QFETCH(QSize, imageSize);
    QFETCH(QRgb, topLeft);
    QFETCH(QRgb, bottomRight);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    // The cache starts empty, so the source can only be the preview or a decode.
    const ThumbnailCache cache(home.filePath("large"));
    const QString photo = writeFileIn(home, "camera.jpg", content);

    const Thumbnail thumb = quickThumbnail(photo.toStdString(), dpr, cache);
    QCOMPARE(int(thumb.source), source);
    QCOMPARE(thumb.image.size(), imageSize);
    // No black bar is left at any edge, and the picture is upright.
    const QImage& image = thumb.image;
    // One pixel in from the corner, a bar left by too tight a crop would still show as black.
    QVERIFY2(near(image.pixel(1, 1), topLeft), qPrintable(QString::number(image.pixel(1, 1), 16)));
    QVERIFY2(near(image.pixel(image.width() - 2, image.height() - 2), bottomRight),
             qPrintable(QString::number(image.pixel(image.width() - 2, image.height() - 2), 16)));
    // A preview is only shown until the reduced decode, which goes to the cache, is done.
    QCOMPARE(QFile::exists(cache.entryPath(photo)), source == int(ThumbSource::Decoded));
}

void TestThumbnail::damagedHeadersNeverReadOutside_data()
{
    QTest::addColumn<QByteArray>("content");
    const QByteArray preview = encodedImage(exifpreview::paddedPreview(quadrants(600, 400)), "JPEG", 85);
    const QByteArray good = exifpreview::exifWithPreview(6, preview);
    // Only the bytes are cut; the length field keeps promising the whole segment. Marker and
    // length take 4 bytes, the Exif identifier 6 and the TIFF header 8, so a cut to 10 ends before
    // the TIFF header and a cut to 20 right after IFD0's entry count.
    for (int cut : {4, 10, 20, 30, 40, 60, 100})
        QTest::newRow(qPrintable(QStringLiteral("Exif segment cut to %1 bytes").arg(cut)))
            << soi + good.left(cut);
    // With its low byte still 1, the count becomes 0x7F01 = 32513 entries of 12 bytes each, far
    // more than a segment can hold.
    QByteArray hugeCount = good;
    hugeCount[4 + 6 + 8] = char(0x7F);  // IFD0's entry count (big-endian high byte)
    QTest::newRow("IFD0 entry count past the segment") << soi + hugeCount;
    // Byte 35 is the last of the four-byte offset after IFD0's single entry, and 8 is where IFD0
    // starts, counted from the TIFF header. Following such links without a limit would never end.
    QByteArray loop = good;
    // IFD1's offset pointing back at IFD0.
    loop[4 + 6 + 8 + 2 + 12 + 3] = char(8);
    QTest::newRow("IFD1 pointing back at IFD0") << soi + loop;
    // The length counts its own two bytes, so 1 is impossible; taking 2 from it in unsigned
    // arithmetic would wrap to a huge size.
    QTest::newRow("segment length below 2") << soi + bytes({0xFF, 0xE1, 0x00, 0x01});
}

void TestThumbnail::damagedHeadersNeverReadOutside()
{
    QFETCH(QByteArray, content);
    // Sanitizer builds catch any read outside the bytes; here no preview and no size come out.
    const JpegHeader header =
        parseJpegHeader(reinterpret_cast<const unsigned char*>(content.constData()), std::size_t(content.size()));
    // The contents hold no frame header, so the width has to stay 0.
    QCOMPARE(header.width, 0);
    // Some damage may leave the preview within reach, so one may be returned, but then it must at
    // least begin like a JPEG.
    QVERIFY(header.preview.empty() || (header.preview.size() > 2 && header.preview[0] == '\xFF'));
}

QTEST_GUILESS_MAIN(TestThumbnail)
#include "tst_thumbnail.moc"
