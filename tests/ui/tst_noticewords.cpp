/*
 * Pins down the exact sentences shown when a photo cannot be opened. One pair of functions builds
 * failures by hand and compares the text of PhotoError with that of NoticeWords::openFailure().
 * Another writes spoilt files and lets PhotoSource fail on them, so that the kind of fault is
 * checked along with the words. The last test covers kinds for which the window's sentence does
 * not depend on the reason handed to it, and the one kind where it is that reason.
 */
#include "image/photoerror.h"
#include "image/photoreader.h"
#include "ui/noticewords.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

// The window words a failed open through tr(); the report and the browser take the plain
// reason. Both must read as the reader's texts always have.
class TestNoticeWords : public QObject {
    Q_OBJECT

private slots:
    void readerFailuresReadAsBefore_data();
    void readerFailuresReadAsBefore();
    void filesFailWithTheirKind_data();
    void filesFailWithTheirKind();
    void kindsTheWindowWordsItselfKeepTheirWords();
};

void TestNoticeWords::readerFailuresReadAsBefore_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<qint64>("width");
    QTest::addColumn<qint64>("height");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("imageData");
    QTest::addColumn<QString>("text");
    // Fills in the columns for failures that do not concern the image data. The fault travels as
    // an int and is cast back in the test.
    const auto row = [](const char* name, PhotoFault fault, const QString& codec, const QString& detail, qint64 w,
                        qint64 h, qint64 limit, const QString& text) {
        QTest::newRow(name) << int(fault) << codec << detail << w << h << limit << false << text;
    };
    // Sets imageData, which selects the sentence about damaged image data rather than a damaged
    // file.
    const auto damaged = [](const char* name, const QString& format, const QString& text) {
        QTest::newRow(name) << int(PhotoFault::Damaged) << format << QString() << qint64(0) << qint64(0) << qint64(0)
                            << true << text;
    };
    row("unknown format", PhotoFault::UnknownFormat, {}, {}, 0, 0, 0,
        "The file is not an image in a format Mirelta reads (JPEG, PNG, HEIC/HEIF, AVIF, WebP or TIFF)");
    // 40000 x 30000 is 1200000000 pixels, more than the limit of 1073741824 (2 to the power of
    // 30).
    row("too large", PhotoFault::TooLarge, {}, {}, 40000, 30000, 1073741824,
        "The photo is too large to open: 40000 x 30000 pixels, over the limit of 1073741824 pixels");
    row("empty", PhotoFault::Empty, {}, {}, 0, 0, 0, "The file is empty");
    row("incomplete", PhotoFault::Incomplete, {}, {}, 0, 0, 0, "The file is incomplete: it ends before the image data");
    damaged("png damaged", "PNG", "The PNG image data is damaged");
    damaged("jpeg damaged", "JPEG", "The JPEG image data is damaged");
    // With no format name the sentence simply leaves it out, without a gap.
    damaged("format unknown, damaged", {}, "The image data is damaged");
    row("no webp plugin", PhotoFault::NoPlugin, "WebP", {}, 0, 0, 0,
        "No decoder for WebP images is installed (Qt's image format plugins)");
    // The system's own text is passed on unchanged.
    row("os error", PhotoFault::System, {}, "Permission denied", 0, 0, 0, "Permission denied");
}

void TestNoticeWords::readerFailuresReadAsBefore()
{
    QFETCH(int, fault);
    QFETCH(QString, codec);
    QFETCH(QString, detail);
    QFETCH(qint64, width);
    QFETCH(qint64, height);
    QFETCH(qint64, limit);
    QFETCH(bool, imageData);
    QFETCH(QString, text);
    const PhotoFailure failure{PhotoFault(fault), codec.toStdString(), detail.toStdString(), width, height, limit,
                               imageData};
    const PhotoError error(failure);
    QCOMPARE(QString::fromStdString(error.what()), text);
    // The reason handed beside it is not what the window shows for a kind it words itself.
    QCOMPARE(NoticeWords::openFailure(failure, QStringLiteral("unused")), text);
}

void TestNoticeWords::filesFailWithTheirKind_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("text");
    // Encoded in memory and then cut or spoilt, so the bad files derive from a valid one.
    QByteArray png;
    {
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(Qt::gray);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(image.save(&buffer, "PNG"));
    }
    // The chunks stay whole, so the file does not end early; the coded pixels inside are spoilt.
    QByteArray damagedPng = png;
    const qsizetype idat = damagedPng.indexOf("IDAT");
    QVERIFY(idat > 0);
    // Four bytes of chunk type and the two-byte zlib header are passed over, then six bytes of
    // compressed data are overwritten. The chunk's length field is untouched, so a reader still
    // finds where the chunk ends.
    for (qsizetype i = idat + 6; i < idat + 12; ++i)
        damagedPng[i] = char(0xff);
    QTest::newRow("empty") << QByteArray() << int(PhotoFault::Empty) << "The file is empty";
    QTest::newRow("text") << QByteArray("just some words, not a picture\n") << int(PhotoFault::UnknownFormat)
                          << "The file is not an image in a format Mirelta reads (JPEG, PNG, HEIC/HEIF, AVIF, WebP or TIFF)";
    // The PNG signature takes 8 bytes and the header chunk 25, together 33. A cut at 40 falls
    // inside the length and type of the next chunk, before any pixels.
    QTest::newRow("cut png") << png.left(40) << int(PhotoFault::Incomplete)
                             << "The file is incomplete: it ends before the image data";
    QTest::newRow("damaged png") << damagedPng << int(PhotoFault::Damaged) << "The PNG image data is damaged";
}

void TestNoticeWords::filesFailWithTheirKind()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, fault);
    QFETCH(QString, text);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Every row uses the same .png name, even the plain text, so the kind has to be found from the
    // contents.
    const QString path = dir.filePath(QStringLiteral("photo.png"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing writes out buffered bytes; the source opened next would otherwise find the file
    // short.
    file.close();
    try {
        PhotoSource source(path.toStdString());
        source.readWithQt(qint64(1) << 30);
        // Reached only when no exception came; without it a read that succeeds would pass
        // unnoticed.
        QFAIL("the read did not fail");
    } catch (const PhotoError& e) {
        QCOMPARE(int(e.fault()), fault);
        QCOMPARE(QString::fromUtf8(e.what()), text);
        // The window's words and the plain reason must agree for these kinds.
        QCOMPARE(NoticeWords::openFailure(e.failure(), QString::fromUtf8(e.what())), text);
    }
}

void TestNoticeWords::kindsTheWindowWordsItselfKeepTheirWords()
{
    QCOMPARE(NoticeWords::openFailure({PhotoFault::NoDecoder, "HEVC", {}}, QStringLiteral("reason")),
             QStringLiteral("No decoder for this file's codec (HEVC) is installed."));
    // The same kind as in the PNG and JPEG rows above, but without imageData being given, so the
    // sentence is about the file as a whole.
    QCOMPARE(NoticeWords::openFailure({PhotoFault::Damaged, "HEIF", {}}, QStringLiteral("reason")),
             QStringLiteral("The HEIF file is damaged and cannot be decoded."));
    // For this kind there is no sentence of its own, and the given reason is shown as it stands.
    QCOMPARE(NoticeWords::openFailure({PhotoFault::Other, {}, {}}, QStringLiteral("Not a regular file")),
             QStringLiteral("Not a regular file"));
}

QTEST_MAIN(TestNoticeWords)
#include "tst_noticewords.moc"
