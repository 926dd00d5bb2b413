// The annotated export in app/ writes only the words its caller gives: the caption's and the
// file's comment come from the words function, so that the window can make them in the
// user's language.
#include "app/annotatedexport.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

namespace {

// Words unlike the window's, so that any text app/ made itself would show.
QString otherWords(CaptionWord word, const QString& value)
{
    switch (word) {
    case CaptionWord::Taken: return QStringLiteral("aufgenommen ") + value;
    case CaptionWord::FileDated: return QStringLiteral("Datei vom ") + value;
    case CaptionWord::KValue: return QStringLiteral("K=") + value;
    case CaptionWord::Distance: return QStringLiteral("Abstand ") + value;
    case CaptionWord::VAngle: return QStringLiteral("Winkel ") + value;
    case CaptionWord::Width: return QStringLiteral("Breite ") + value;
    case CaptionWord::Height: return QStringLiteral("Höhe ") + value;
    case CaptionWord::Description: return QStringLiteral("Beschreibung ") + value;
    }
    return value;
}

MeasurementState squareMarks()
{
    MeasurementState state;
    state.imageLoaded = true;
    state.imageWidth = 240;
    state.imageHeight = 160;
    state.marks = {MarkPoint{60, 40}, MarkPoint{180, 40}, MarkPoint{180, 120}, MarkPoint{60, 120}};
    state.measureRect = {60, 40, 180, 120};
    return state;
}

}  // namespace

class TestAnnotatedExport : public QObject {
    Q_OBJECT

private slots:
    void writesTheCallersWords_data();
    void writesTheCallersWords();
};

void TestAnnotatedExport::writesTheCallersWords_data()
{
    QTest::addColumn<QString>("kValue");
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QStringList>("captionParts");  // after the file name and date
    QTest::addColumn<QStringList>("commentLines");  // after the caption

    QTest::newRow("every part") << "0.0004" << "120.00 cm" << "North wall" << QStringList{"K=0.0004"}
                                << QStringList{"Breite 120.00 cm", "Beschreibung North wall"};
    QTest::newRow("no K, no description") << "" << "120.00 cm" << "" << QStringList{} << QStringList{"Breite 120.00 cm"};
    QTest::newRow("nothing measured") << "0.0004" << "" << "" << QStringList{"K=0.0004"} << QStringList{};
}

void TestAnnotatedExport::writesTheCallersWords()
{
    QFETCH(QString, kValue);
    QFETCH(QString, width);
    QFETCH(QString, description);
    QFETCH(QStringList, captionParts);
    QFETCH(QStringList, commentLines);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QImage photo(240, 160, QImage::Format_RGB32);
    photo.fill(qRgb(120, 90, 60));
    const QString photoPath = dir.filePath(QStringLiteral("wall.png"));
    QVERIFY(photo.save(photoPath));

    AnnotationTexts texts;
    texts.photoPath = photoPath;
    texts.kValue = kValue;
    texts.width = width;
    texts.description = description;
    // A PNG has no Exif date: the file's date is told.
    const QString caption = exportCaption(texts, &otherWords);
    QVERIFY2(caption.startsWith(QStringLiteral("wall.png \u00B7 Datei vom ")), qPrintable(caption));
    QCOMPARE(caption.split(QStringLiteral(" \u00B7 ")).mid(2), captionParts);

    const QString target = dir.filePath(QStringLiteral("out.png"));
    std::atomic<bool> cancel{false};
    QCOMPARE(writeAnnotatedImage(photo, squareMarks(), texts, &otherWords, target, cancel), ExportResult::Written);
    QImageReader reader(target);
    // The comment: the caption, then the results' and description's lines.
    const QString comment = reader.text(QStringLiteral("Comment"));
    QVERIFY2(comment.startsWith(caption), qPrintable(comment));
    // (Qt reads them back joined by spaces.)
    QCOMPARE(comment.mid(caption.size()).trimmed(), commentLines.join(QLatin1Char(' ')));
    for (const QString& english : {QStringLiteral("Width"), QStringLiteral("Description"), QStringLiteral("distance")})
        QVERIFY2(!comment.contains(english), qPrintable(comment));
    QCOMPARE(reader.text(QStringLiteral("Description")), description);
}

QTEST_MAIN(TestAnnotatedExport)
#include "tst_annotatedexport.moc"
