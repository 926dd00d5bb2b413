/*
 * Checks that a failed image export is worded identically by the exception's what() and by
 * exportFailureText(). One table builds ExportError objects directly and compares both wordings
 * with fixed English sentences. The other calls writeAnnotatedImage() with input it must refuse,
 * then checks the failure kind, the path and that the two wordings agree.
 */
#include "ui/annotatedexport.h"

#include <QTest>

// The export's failures as the window words them through tr(), reading as they always have.
class TestExportWords : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its table by the _data suffix, so rename the two together.
    void failuresReadAsBefore_data();
    void failuresReadAsBefore();
    void refusedExportsNameTheirCause_data();
    void refusedExportsNameTheirCause();
};

void TestExportWords::failuresReadAsBefore_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("text");
    QTest::newRow("wrong name") << int(ExportFailure::WrongName) << QString()
                                << "Unable to write image \"/tmp/a/wall.gif\": the name must end in .png, .jpg or .jpeg";
    QTest::newRow("no image") << int(ExportFailure::NoImage) << QString()
                              << "Unable to write image \"/tmp/a/wall.gif\": no image loaded";
    QTest::newRow("no memory") << int(ExportFailure::NoMemory) << QString()
                               << "Unable to write image \"/tmp/a/wall.gif\": not enough memory";
    // Here the sentence ends in the detail itself; the rows above pass an empty detail and expect
    // a fixed reason.
    QTest::newRow("os error") << int(ExportFailure::System) << "No space left on device"
                              << "Unable to write image \"/tmp/a/wall.gif\": No space left on device";
}

void TestExportWords::failuresReadAsBefore()
{
    QFETCH(int, failure);
    QFETCH(QString, detail);
    QFETCH(QString, text);
    const ExportError error(ExportFailure(failure), QStringLiteral("/tmp/a/wall.gif"), detail);
    QCOMPARE(QString::fromUtf8(error.what()), text);
    QCOMPARE(exportFailureText(error), text);
}

void TestExportWords::refusedExportsNameTheirCause_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("withPhoto");
    QTest::addColumn<int>("failure");
    // Each row breaks one rule only: the badly named ones have a photo, and the one without a
    // photo has a valid name, so neither cause can hide the other.
    QTest::newRow("gif") << "wall.gif" << true << int(ExportFailure::WrongName);
    QTest::newRow("no ending") << "wall" << true << int(ExportFailure::WrongName);
    QTest::newRow("no photo") << "wall.png" << false << int(ExportFailure::NoImage);
}

void TestExportWords::refusedExportsNameTheirCause()
{
    QFETCH(QString, name);
    QFETCH(bool, withPhoto);
    QFETCH(int, failure);
    // Stays a null image in the "no photo" row.
    QImage photo;
    if (withPhoto) {
        photo = QImage(32, 24, QImage::Format_RGB32);
        photo.fill(Qt::gray);
    }
    const std::atomic<bool> cancel{false};
    const QString path = QStringLiteral("/nonexistent-folder/") + name;
    try {
        writeAnnotatedImage(photo, MeasurementState{}, AnnotationTexts{}, path, cancel);
        // Reached only if nothing was thrown; QFAIL records the failure and returns.
        QFAIL("the export was not refused");
    } catch (const ExportError& e) {
        QCOMPARE(int(e.failure()), failure);
        QCOMPARE(e.path(), path);
        QCOMPARE(exportFailureText(e), QString::fromUtf8(e.what()));
    }
}

QTEST_MAIN(TestExportWords)
#include "tst_exportwords.moc"
