#include "app/measurementdocument.h"
#include "app/photoopening.h"
#include "app/undostep.h"
#include "files/cameraprofile.h"
#include "files/settingsfile.h"
#include "image/lensdatabase.h"

#include "cameraexif.h"

#include "exifpreview.h"
#include "photoencode.h"
#include "files/paths.h"
#include "files/recordfile.h"
#include "image/photofile.h"
#include "testfiles.h"

#include <QScopeGuard>
#include <QSemaphore>
#include <QThreadPool>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdlib>

#include <QImage>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <cmath>

using namespace testsupport;

using Precisions = std::array<double, 4>;
// QFETCH and addColumn need the type known to Qt's meta-type system. The alias matters here, as
// the comma in std::array<double, 4> would split the macro's argument in two.
Q_DECLARE_METATYPE(Precisions)

class TestDocument : public QObject {
    Q_OBJECT

private slots:
    void init();
    void openReadsPhotoAndRecord_data();
    void openReadsPhotoAndRecord();
    void failedOpenLeavesNoPhoto();
    void saveRewritesTheRecordByteForByte();
    void saveKeepsTheRecordsMeasurements();
    void itemsFollowAMarksDragWhenLetGo();
    void savedResultsAreRoundedAsShown_data();
    void savedResultsAreRoundedAsShown();
    void saveKeepsAnotherProgramsRecord_data();
    void saveKeepsAnotherProgramsRecord();
    void dragIsOneStep();
    void undoneToTheOpenedMarksStandsAsOpened_data();
    void undoneToTheOpenedMarksStandsAsOpened();
    void editsMakeSteps_data();
    void editsMakeSteps();
    void perspectiveFollowsInputsAndMarks();
    void backgroundOpenShowsStandInThenPhoto_data();
    void backgroundOpenShowsStandInThenPhoto();
    void standInShowsAsItDecodes();
    void secondOpenDuringDecodeWins();
    void secondOpenDuringSlowDecode_data();
    void secondOpenDuringSlowDecode();
    void photoReplacedByAPreviewLendsItsPages();
    void noFileWhereAPhotoOrRecordShouldBe_data();
    void noFileWhereAPhotoOrRecordShouldBe();
    void failedBackgroundOpenAsOpen();
    void precisionFollowsPlacementZoom_data();
    void precisionFollowsPlacementZoom();
    void lensCorrectionChosenForEachCombination_data();
    void lensCorrectionChosenForEachCombination();
    void lensDatabaseLoadsBesideABackgroundOpen();
    void exifKFollowsThePhotosSize_data();
    void exifKFollowsThePhotosSize();
    void profilesAreReadAgainOnlyWhenChanged();

private:
    // Photo and record share the base name p1, which is how the document finds the record for a
    // photo.
    QString photoPath() const { return dir_->filePath(QStringLiteral("p1.png")); }
    QString recordPath() const { return dir_->filePath(QStringLiteral("p1.json")); }
    void writeRecord(const RecordValues& values) const;
    // Opens the 400 x 300 photo, fitted into an 800 x 600 paint area: one paint-area pixel
    // is half an image pixel, so nudges land on exact values.
    void openFitted(MeasurementDocument& doc) const;

    // Replaced by init(), which deletes the previous directory with all its files.
    std::unique_ptr<QTemporaryDir> dir_;
};

namespace {

// The decimal sign comes first; the tests with a decimal comma build their own format with the two
// swapped.
const NumberFormat DotFormat{".", ","};

// The step Undo takes back; a MoveMark step to no mark when there is none.
UndoStep topStep(MeasurementDocument& doc)
{
    const UndoStep* step = undoStepOf(doc.undoStack()->command(doc.undoStack()->index() - 1));
    return step ? *step : UndoStep{};
}

// A record as the tool writes it: marks inside the 400 x 300 photo, usable inputs.
RecordValues usableRecord()
{
    RecordValues v;
    v.kValue = 0.0005;
    v.distance = 20;
    v.vAngle = 0;
    // Clockwise from the top left, a rectangle of 300 x 220 pixels. Its second mark at x = 350 is
    // what many tests look for, as it differs from the default of 300.
    v.marks = {MarkPoint{50, 40}, MarkPoint{350, 40}, MarkPoint{350, 260}, MarkPoint{50, 260}};
    v.measureRect = {50, 40, 350, 260};
    // UTF-8 bytes for two accented letters. The literal is split after each of them because a
    // following 'd' or 'a' would otherwise be read as one more hex digit.
    v.description = "S\xC3\xBC" "d fa\xC3\xA7" "ade";
    return v;
}

// Compares through a snapshot of the live state, the same form the tests keep from before an edit.
bool sameMarks(const MarkSnapshot& a, const MeasurementState& s)
{
    return sameSnapshot(a, takeSnapshot(s));
}

}  // namespace

void TestDocument::init()
{
    // The old directory goes away only after the new one exists, so the two never share a path.
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QImage photo(400, 300, QImage::Format_RGB32);
    photo.fill(Qt::gray);
    QVERIFY(photo.save(photoPath()));
}

void TestDocument::writeRecord(const RecordValues& values) const
{
    // A failed check here returns from this helper alone; the calling test goes on, already marked
    // as failed.
    QVERIFY(writeFile(recordPath(), QByteArray::fromStdString(composeRecord(values))));
}

void TestDocument::openFitted(MeasurementDocument& doc) const
{
    // The photo has to be open before the fit, which works from the picture's size. 800 / 400 and
    // 600 / 300 both give a scale of 2, so there is no empty border to allow for.
    QVERIFY(doc.open(photoPath()));
    fitToView(doc.state(), 800, 600);
}

void TestDocument::openReadsPhotoAndRecord_data()
{
    QTest::addColumn<QByteArray>("record");  // empty: no record file
    QTest::addColumn<QString>("kValueText");
    QTest::addColumn<double>("mark1x");
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("notice");  // RecordNotice::Kind

    const int none = int(RecordNotice::Kind::None);
    QTest::newRow("no record: inputs kept, marks at their defaults")
        << QByteArray() << QStringLiteral("0") << 300.0 << QString() << none;
    QTest::newRow("a record gives inputs, marks and description")
        << QByteArray::fromStdString(composeRecord(usableRecord())) << QStringLiteral("0.0005") << 350.0
        << QStringLiteral("Süd façade") << none;
    QTest::newRow("marks a record leaves out stay at their defaults")
        << QByteArray("{\"kValue\": 0.25}") << QStringLiteral("0.25") << 300.0 << QString() << none;
    QTest::newRow("an unreadable record changes nothing and says so")
        << QByteArray("{\"kValue\": ") << QStringLiteral("0") << 300.0 << QString()
        << int(RecordNotice::Kind::Unreadable);
}

void TestDocument::openReadsPhotoAndRecord()
{
    QFETCH(QByteArray, record);
    QFETCH(QString, kValueText);
    QFETCH(double, mark1x);
    QFETCH(QString, description);
    QFETCH(int, notice);
    if (!record.isEmpty())
        QVERIFY(writeFile(recordPath(), record));

    MeasurementDocument doc(DotFormat);
    QSignalSpy photoChanged(&doc, &MeasurementDocument::photoChanged);
    QString error;
    QVERIFY(doc.open(photoPath(), &error));
    QVERIFY(error.isEmpty());
    QVERIFY(doc.hasPhoto());
    QCOMPARE(photoChanged.count(), 1);
    QCOMPARE(doc.photo().size(), QSize(400, 300));
    QCOMPARE(doc.state().imageWidth, 400);
    QCOMPARE(doc.recordPath(), recordPath());
    QCOMPARE(QString::fromStdString(doc.inputs().kValueText), kValueText);
    QCOMPARE(doc.state().marks[1].x, mark1x);
    QCOMPARE(doc.description(), description);
    QCOMPARE(int(doc.recordNotice().kind), notice);
    if (doc.recordNotice().kind == RecordNotice::Kind::Unreadable) {
        QCOMPARE(doc.recordNotice().recordName, QStringLiteral("p1.json"));
        QCOMPARE(doc.recordNotice().keptAs, QStringLiteral("p1.json.unreadable"));
        QVERIFY(doc.recordNotice().reason.startsWith(QStringLiteral("not valid JSON")));
    }
    QVERIFY(!doc.isModified());
    QVERIFY(!doc.undoStack()->canUndo());
}

void TestDocument::failedOpenLeavesNoPhoto()
{
    MeasurementDocument doc(DotFormat);
    // The document starts with a photo and, after the nudge below, with one undo step, so the
    // failed open has something to clear away.
    openFitted(doc);
    const QString bad = dir_->filePath(QStringLiteral("notes.jpg"));
    QVERIFY(writeFile(bad, "this is not a photo\n"));
    QVERIFY(doc.nudgeActiveMark(1, 0) == false);  // no mark active yet
    doc.setActiveMark(0);
    QVERIFY(doc.nudgeActiveMark(1, 0));

    QString error;
    QVERIFY(!doc.open(bad, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!doc.hasPhoto());
    QVERIFY(!doc.undoStack()->canUndo());  // the old photo's history went with it
    // The path of the failed file is kept, so the document names what it could not open and not
    // the photo before it.
    QCOMPARE(doc.imagePath(), bad);
    QVERIFY(!doc.nudgeActiveMark(1, 0));
    QVERIFY(doc.calculateSize().message == MsgLoadImageFirst);
}

void TestDocument::saveRewritesTheRecordByteForByte()
{
    writeRecord(usableRecord());
    MeasurementDocument doc(DotFormat);
    QVERIFY(doc.open(photoPath()));
    // A measured photo reopens measured: the save adds the results and the size in perspective,
    // and keeps every other byte.
    QVERIFY(doc.results().known);
    QVERIFY(doc.recordPerspective());
    // The expected record is the one written, plus the three values taken from the document
    // itself. So the test fixes which fields a save adds and how the rest is kept, not whether the
    // measures are right.
    RecordValues measured = usableRecord();
    measured.width = doc.recordValues().width;
    measured.height = doc.recordValues().height;
    measured.perspective = doc.recordPerspective();
    QVERIFY(measured.width > 0);
    doc.save();
    QCOMPARE(readFile(recordPath()), QByteArray::fromStdString(composeRecord(measured)));

    // An edited description is written as shown; the inputs still as the record gave them.
    doc.setDescription(QStringLiteral("North wall"));
    QVERIFY(doc.isModified());
    doc.save();
    QVERIFY(!doc.isModified());
    // Only the description differs from the record saved before, so any other field that changes
    // in the second save shows as a byte difference.
    RecordValues expected = measured;
    expected.description = "North wall";
    QCOMPARE(readFile(recordPath()), QByteArray::fromStdString(composeRecord(expected)));
}

// The further measurements a record holds survive opening and saving, with their numbers on
// the plane beside them; another photo opened after it has none of them.
void TestDocument::saveKeepsTheRecordsMeasurements()
{
    RecordValues v = usableRecord();
    v.measurements = {
        MeasurementItem{ItemKind::Segment, "door", {MarkPoint{60, 50}, MarkPoint{340, 50}}, {}},
        MeasurementItem{ItemKind::Polygon, "wall", {MarkPoint{50, 40}, MarkPoint{350, 40}, MarkPoint{200, 260}}, {}},
    };
    writeRecord(v);
    MeasurementDocument doc(DotFormat);
    QVERIFY(doc.open(photoPath()));
    QCOMPARE(doc.measurements().size(), std::size_t(2));
    QCOMPARE(doc.measurements()[1].label, std::string("wall"));
    // Head-on at 20 m with K 0.0005, a pixel is a centimetre: 280 pixels across.
    const ItemResult door = doc.measurementResult(0);
    QVERIFY(door.ok());
    QVERIFY2(std::fabs(door.lengthCm - 280.0) < 0.5, qPrintable(QString::number(door.lengthCm)));
    QVERIFY(doc.measurementResult(1).areaCm2 > 0);
    QVERIFY(!doc.measurementResult(2).ok());

    doc.save();
    RecordFields fields;
    const RecordReadResult read = readRecordFile(recordPath().toStdString(), fields, DotFormat);
    QCOMPARE(int(read.status), int(RecordReadStatus::Complete));
    QCOMPARE(fields.measurements.size(), std::size_t(2));
    QCOMPARE(fields.measurements[0].points[1].x, 340.0);
    QVERIFY(readFile(recordPath()).contains("\"lengthError\""));

    const QString other = dir_->filePath(QStringLiteral("p2.png"));
    QVERIFY(QFile::copy(photoPath(), other));
    QVERIFY(doc.open(other));
    QVERIFY(doc.measurements().empty());
}

// While a mark is dragged the further items keep their numbers, as the results do; they
// follow it when it is let go, and with an undo.
void TestDocument::itemsFollowAMarksDragWhenLetGo()
{
    RecordValues v = usableRecord();
    v.measurements = {MeasurementItem{ItemKind::Segment, "door", {MarkPoint{60, 50}, MarkPoint{340, 50}}, {}}};
    writeRecord(v);
    MeasurementDocument doc(DotFormat);
    openFitted(doc);
    const double opened = doc.measurementResult(0).lengthCm;
    QVERIFY(opened > 0);
    QSignalSpy changed(&doc, &MeasurementDocument::measurementResultsChanged);
    // Mark 3 (index 2) at image (350, 260): paint-area (700, 520); the plane tilts under the door.
    QCOMPARE(doc.beginMarkDrag(700, 520, 800, 600), 2);
    for (int step = 1; step <= 5; ++step)
        QVERIFY(doc.dragMarkTo(700 - 8 * step, 520 + 6 * step));
    QCOMPARE(doc.measurementResult(0).lengthCm, opened);
    QCOMPARE(changed.count(), 0);
    doc.endMarkDrag();
    QCOMPARE(changed.count(), 1);
    const double dragged = doc.measurementResult(0).lengthCm;
    QVERIFY2(std::fabs(dragged - opened) > 0.5, qPrintable(QStringLiteral("%1 vs %2").arg(dragged).arg(opened)));
    QVERIFY(doc.undo());
    QCOMPARE(doc.measurementResult(0).lengthCm, opened);
}

// The saved number is the one the user reads, not the full calculation: 12.345678 is shown and
// stored as 12.35, and 1999.994 goes down to 1999.99.
void TestDocument::savedResultsAreRoundedAsShown_data()
{
    QTest::addColumn<bool>("calculated");
    QTest::addColumn<double>("widthCm");
    QTest::addColumn<double>("savedWidth");
    QTest::addColumn<QString>("formatDecimal");

    QTest::newRow("no calculation yet: 0") << false << 0.0 << 0.0 << QStringLiteral(".");
    QTest::newRow("two decimals as the label shows") << true << 12.345678 << 12.35 << QStringLiteral(".");
    QTest::newRow("with a decimal comma") << true << 12.345678 << 12.35 << QStringLiteral(",");
    QTest::newRow("rounded down") << true << 1999.994 << 1999.99 << QStringLiteral(".");
}

void TestDocument::savedResultsAreRoundedAsShown()
{
    QFETCH(bool, calculated);
    QFETCH(double, widthCm);
    QFETCH(double, savedWidth);
    QFETCH(QString, formatDecimal);

    // The other sign always takes the second place, so the two signs of the format never coincide.
    MeasurementDocument doc(NumberFormat{formatDecimal.toStdString(), formatDecimal == "." ? "," : "."});
    QVERIFY(doc.open(photoPath()));
    QSignalSpy resultsChanged(&doc, &MeasurementDocument::resultsChanged);
    if (calculated)
        doc.setResults(widthCm, 3.0);
    // Opening a photo without a record must not report results by itself, hence zero signals in
    // the row without a calculation.
    QCOMPARE(resultsChanged.count(), calculated ? 1 : 0);
    QCOMPARE(doc.recordValues().width, savedWidth);
    doc.save();
    const QByteArray saved = readFile(recordPath());
    // formatRecordFloat is not given the display format, so the same text is expected in the file
    // whether the label uses a point or a comma.
    QVERIFY2(saved.contains("\"width\" : " + QByteArray::fromStdString(formatRecordFloat(savedWidth))),
             saved.constData());
}

// Sets the file's modification time one second after the given one, so that a rewrite of the
// same size shows without waiting for the clock.
bool setModifiedAfter(const QString& path, const struct stat& before)
{
    struct timespec times[2];
    times[0].tv_sec = before.st_atim.tv_sec;
    times[0].tv_nsec = before.st_atim.tv_nsec;
    times[1].tv_sec = before.st_mtim.tv_sec + 1;
    times[1].tv_nsec = before.st_mtim.tv_nsec;
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

void TestDocument::saveKeepsAnotherProgramsRecord_data()
{
    // What another program does to p1.json between the opening (or a save of ours, with
    // savedFirst) and the save.
    QTest::addColumn<bool>("recordAtOpening");
    QTest::addColumn<bool>("savedFirst");
    QTest::addColumn<QString>("change");  // "rewrite", "same size", "replace", "delete", "create", ""
    QTest::addColumn<int>("onDisk");      // RecordOnDisk

    QTest::newRow("untouched: saved at once") << true << false << "" << int(RecordOnDisk::AsRead);
    QTest::newRow("untouched after our own save") << true << true << "" << int(RecordOnDisk::AsRead);
    QTest::newRow("no record, still none") << false << false << "" << int(RecordOnDisk::AsRead);
    QTest::newRow("rewritten in place") << true << false << "rewrite" << int(RecordOnDisk::Changed);
    QTest::newRow("rewritten, same size, later time") << true << false << "same size" << int(RecordOnDisk::Changed);
    QTest::newRow("rewritten after our own save") << true << true << "rewrite" << int(RecordOnDisk::Changed);
    QTest::newRow("another file renamed over it") << true << false << "replace" << int(RecordOnDisk::Replaced);
    QTest::newRow("deleted") << true << false << "delete" << int(RecordOnDisk::Deleted);
    QTest::newRow("created where there was none") << false << false << "create" << int(RecordOnDisk::Created);
    QTest::newRow("created after our own save of none") << false << true << "rewrite" << int(RecordOnDisk::Changed);
}

void TestDocument::saveKeepsAnotherProgramsRecord()
{
    QFETCH(bool, recordAtOpening);
    QFETCH(bool, savedFirst);
    QFETCH(QString, change);
    QFETCH(int, onDisk);

    if (recordAtOpening)
        writeRecord(usableRecord());
    MeasurementDocument doc(DotFormat);
    openFitted(doc);
    if (savedFirst)
        QCOMPARE(doc.save(), SaveOutcome::Saved);
    doc.setDescription(QStringLiteral("North wall"));

    const QByteArray before = readFile(recordPath());
    RecordValues other = usableRecord();
    other.description = "Written by another program";
    const QByteArray otherBytes = QByteArray::fromStdString(composeRecord(other));
    struct stat was {};
    const bool existed = ::stat(QFile::encodeName(recordPath()).constData(), &was) == 0;
    if (change == "rewrite" || change == "create") {
        QVERIFY(writeFile(recordPath(), otherBytes));
    } else if (change == "same size") {
        QVERIFY(existed);
        // One letter of the description changed: the same size.
        QByteArray same = before;
        const qsizetype at = same.indexOf("ade\"");
        QVERIFY(at > 0);
        same[at] = 'i';
        QVERIFY(writeFile(recordPath(), same));
        QVERIFY(setModifiedAfter(recordPath(), was));
    } else if (change == "replace") {
        const QString staged = dir_->filePath(QStringLiteral("staged.json"));
        QVERIFY(writeFile(staged, otherBytes));
        QVERIFY(::rename(QFile::encodeName(staged).constData(), QFile::encodeName(recordPath()).constData()) == 0);
    } else if (change == "delete") {
        QVERIFY(QFile::remove(recordPath()));
    }
    QCOMPARE(int(doc.recordOnDisk()), onDisk);
    const QByteArray othersRecord = readFile(recordPath());

    if (onDisk == int(RecordOnDisk::AsRead)) {
        QCOMPARE(doc.save(), SaveOutcome::Saved);
    } else {
        // Not replaced without a word: the other program's record and the measurement both stay.
        QCOMPARE(doc.save(), SaveOutcome::RecordChangedOnDisk);
        QCOMPARE(readFile(recordPath()), othersRecord);
        QVERIFY(doc.isModified());
        QCOMPARE(doc.description(), QStringLiteral("North wall"));
        // Asked to, the save replaces it; what it wrote is then the document's own.
        QCOMPARE(doc.save(SaveOverwrite::ReplaceOtherChanges), SaveOutcome::Saved);
    }
    QVERIFY(!doc.isModified());
    QVERIFY(readFile(recordPath()).contains("North wall"));
    QCOMPARE(doc.recordOnDisk(), RecordOnDisk::AsRead);
    doc.setDescription(QStringLiteral("South wall"));
    QCOMPARE(doc.save(), SaveOutcome::Saved);
    QVERIFY(readFile(recordPath()).contains("South wall"));
}

void TestDocument::dragIsOneStep()
{
    writeRecord(usableRecord());
    MeasurementDocument doc(DotFormat);
    openFitted(doc);
    const MarkSnapshot opened = takeSnapshot(doc.state());
    // Mark 3 (index 2) at image (350, 260): paint-area (700, 520).
    QCOMPARE(doc.beginMarkDrag(700, 520, 800, 600), 2);
    for (int step = 1; step <= 5; ++step)
        QVERIFY(doc.dragMarkTo(700 - 4 * step, 520 - 2 * step));
    QVERIFY(!doc.undoStack()->canUndo());  // nothing until the release
    doc.endMarkDrag();
    const MarkSnapshot dragged = takeSnapshot(doc.state());
    QCOMPARE(dragged.marks[2].x, 340.0);
    QCOMPARE(dragged.marks[2].y, 255.0);
    QCOMPARE(doc.undoStack()->count(), 1);
    QCOMPARE(topStep(doc), (UndoStep{UndoStep::Kind::MoveMark, 2, ItemKind::Target}));
    QVERIFY(doc.isModified());

    QVERIFY(doc.undo());
    QVERIFY(sameMarks(opened, doc.state()));
    QVERIFY(!doc.isModified());
    QVERIFY(doc.redo());
    QVERIFY(sameMarks(dragged, doc.state()));
    QCOMPARE(doc.state().activeMark, 2);

    // A grab released in place is no step.
    QCOMPARE(doc.beginMarkDrag(680, 510, 800, 600), 2);
    doc.endMarkDrag();
    QCOMPARE(doc.undoStack()->count(), 1);
}

void TestDocument::undoneToTheOpenedMarksStandsAsOpened_data()
{
    QTest::addColumn<bool>("record");    // the photo's record gives marks and inputs
    QTest::addColumn<QString>("script"); // "d" drags mark 3 and calculates, "n" nudges it and
                                         // calculates, "f" fits the marks, "u" undoes, "r" redoes

    QTest::newRow("default marks, dragged, undone") << false << "d u";
    QTest::newRow("default marks, nudged twice, undone") << false << "n u";
    QTest::newRow("default marks, two steps, both undone") << false << "d n u u";
    QTest::newRow("default marks, undone, redone, undone") << false << "d u r u";
    QTest::newRow("record's marks, dragged, undone") << true << "d u";
    QTest::newRow("record's marks, two steps, both undone") << true << "d n u u";
    QTest::newRow("record's marks, undone, redone, undone") << true << "n u r u";
}

void TestDocument::undoneToTheOpenedMarksStandsAsOpened()
{
    QFETCH(bool, record);
    QFETCH(QString, script);

    if (record)
        writeRecord(usableRecord());
    else  // inputs a size can be made from, but no marks
        QVERIFY(writeFile(recordPath(), "{\"kValue\": 0.0005, \"distance\": 20}"));
    MeasurementDocument doc(DotFormat);
    openFitted(doc);
    const SizeResults opened = doc.results();
    const bool openedPerspective = doc.recordPerspective().has_value();
    QCOMPARE(opened.known, record);
    QCOMPARE(doc.marksPlaced(), record);
    QCOMPARE(openedPerspective, record);
    const MarkSnapshot openedMarks = takeSnapshot(doc.state());
    const std::array<double, 4> openedPrecision = doc.markPrecision();

    for (const QString& token : script.split(QLatin1Char(' '))) {
        if (token == QLatin1String("d")) {
            const MarkPoint m = doc.state().marks[2];
            const ScreenPoint at = imageToScreen(doc.state(), m.x, m.y);
            QCOMPARE(doc.beginMarkDrag(int(at.x), int(at.y), 800, 600), 2);
            QVERIFY(doc.dragMarkTo(int(at.x) - 10, int(at.y) - 6));
            doc.endMarkDrag();
            QVERIFY(doc.calculateSize().ok);
        } else if (token == QLatin1String("n")) {
            doc.setActiveMark(2);
            QVERIFY(doc.nudgeActiveMark(-1, 0));
            QVERIFY(doc.nudgeActiveMark(-1, 0));
            QVERIFY(doc.calculateSize().ok);
        } else if (token == QLatin1String("u")) {
            QVERIFY(doc.undo());
        } else if (token == QLatin1String("r")) {
            QVERIFY(doc.redo());
            QVERIFY(doc.isModified());
        }
    }
    // Back at the marks as opened, the photo stands as opened: nothing to save, and no size
    // for marks the tool put there.
    QVERIFY(sameMarks(openedMarks, doc.state()));
    QVERIFY(!doc.isModified());
    QCOMPARE(doc.marksPlaced(), record);
    QCOMPARE(doc.results(), opened);
    QCOMPARE(doc.recordPerspective().has_value(), openedPerspective);
    QCOMPARE(doc.markPrecision(), openedPrecision);
}

void TestDocument::editsMakeSteps_data()
{
    // Script, one token per action: "m2" makes mark 2 active, "n" nudges the active mark one
    // paint-area pixel right and "N" one left, "d" drags it, "u" undoes, "s" saves, "t" edits
    // the description, "c" calculates.
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("steps");  // done steps, as Undo walks them
    QTest::addColumn<int>("undoMark");  // the mark the step Undo takes back moved, 1 to 4; 0: no step
    QTest::addColumn<bool>("modified");

    QTest::newRow("taps of one mark are one step") << "m2 n n n" << 1 << 2 << true;
    QTest::newRow("choosing the same mark again keeps the step") << "m2 n m2 n" << 1 << 2 << true;
    QTest::newRow("another mark between ends the step") << "m2 n m3 n m2 n" << 3 << 2 << true;
    QTest::newRow("a drag between ends the step") << "m2 n d n" << 3 << 2 << true;
    QTest::newRow("nudged back to the start: no step") << "m2 n N" << 0 << 0 << false;
    QTest::newRow("a save ends the step") << "m2 n s n" << 2 << 2 << true;
    QTest::newRow("saved: not modified") << "m2 n n s" << 1 << 2 << false;
    QTest::newRow("undone to the saved marks: not modified") << "m2 n s m3 n u" << 1 << 2 << false;
    QTest::newRow("undo ends the step") << "m2 n d u n" << 2 << 2 << true;
    QTest::newRow("a new description is a change") << "t" << 0 << 0 << true;
    QTest::newRow("the same results again are no change") << "c" << 0 << 0 << false;
    QTest::newRow("results for moved marks are a change") << "m2 n c" << 1 << 2 << true;
}

void TestDocument::editsMakeSteps()
{
    QFETCH(QString, script);
    QFETCH(int, steps);
    QFETCH(int, undoMark);
    QFETCH(bool, modified);

    writeRecord(usableRecord());
    MeasurementDocument doc(DotFormat);
    openFitted(doc);
    const MarkSnapshot opened = takeSnapshot(doc.state());
    QSignalSpy modifiedChanged(&doc, &MeasurementDocument::modifiedChanged);
    QSignalSpy marksChanged(&doc, &MeasurementDocument::marksChanged);
    int nudges = 0;
    for (const QString& token : script.split(QLatin1Char(' '))) {
        if (token.startsWith(QLatin1Char('m'))) {
            doc.setActiveMark(token.mid(1).toInt() - 1);
        } else if (token == QLatin1String("n") || token == QLatin1String("N")) {
            QVERIFY(doc.nudgeActiveMark(token == QLatin1String("n") ? 1 : -1, 0));
            ++nudges;
        } else if (token == QLatin1String("d")) {
            const MarkPoint m = doc.state().marks[doc.state().activeMark];
            const ScreenPoint at = imageToScreen(doc.state(), m.x, m.y);
            QVERIFY(doc.beginMarkDrag(int(at.x), int(at.y), 800, 600) >= 0);
            QVERIFY(doc.dragMarkTo(int(at.x) + 6, int(at.y) + 4));
            doc.endMarkDrag();
        } else if (token == QLatin1String("u")) {
            QVERIFY(doc.undo());
        } else if (token == QLatin1String("s")) {
            doc.save();
        } else if (token == QLatin1String("t")) {
            doc.setDescription(QStringLiteral("North wall"));
        } else if (token == QLatin1String("c")) {
            QVERIFY(doc.calculateSize().ok);
        }
    }
    QCOMPARE(doc.undoStack()->index(), steps);
    if (undoMark > 0)
        QCOMPARE(topStep(doc), (UndoStep{UndoStep::Kind::MoveMark, undoMark - 1, ItemKind::Target}));
    else
        QVERIFY(!undoStepOf(doc.undoStack()->command(doc.undoStack()->index() - 1)));
    QCOMPARE(doc.isModified(), modified);
    if (!modifiedChanged.isEmpty())
        QCOMPARE(modifiedChanged.last().at(0).toBool(), modified);
    QVERIFY(marksChanged.count() >= nudges);

    // Undoing every step brings back the marks as opened.
    while (doc.undo()) {
    }
    QVERIFY(sameMarks(opened, doc.state()));
}

// The expected precision is half a paint-area pixel in photo pixels. At the fit that is 4 / 2 = 2;
// at 8 times the fit a paint-area pixel covers 0.5, which gives 0.25. Marks that nobody has moved
// keep the 1 given to those from a record.
void TestDocument::precisionFollowsPlacementZoom_data()
{
    // The 400 x 300 photo fitted into a 100 x 75 paint area: one paint-area pixel covers four
    // image pixels, so a hand lands within 2. Script tokens: "d" drags mark 1 by a paint-area
    // pixel, "n" nudges it, "zF" zooms in by F about the paint area's centre.
    QTest::addColumn<QString>("script");
    QTest::addColumn<Precisions>("precision");
    QTest::addColumn<bool>("fittedViewLimits");

    QTest::newRow("record's marks: 1 px") << "" << Precisions{1, 1, 1, 1} << false;
    QTest::newRow("dragged at the fit: 2 px, the fit limits") << "d" << Precisions{2, 1, 1, 1} << true;
    QTest::newRow("nudged at the fit: the same") << "n" << Precisions{2, 1, 1, 1} << true;
    QTest::newRow("nudged at 8 x the fit: 0.25 px") << "z8 n" << Precisions{0.25, 1, 1, 1} << false;
    QTest::newRow("the last placement counts") << "d z8 n" << Precisions{0.25, 1, 1, 1} << false;
    // 8 times 0.125 is 1, so the view is back at the fit and the coarser placement replaces the
    // finer one.
    QTest::newRow("dragged at the fit after zooming out again") << "z8 n z0.125 d" << Precisions{2, 1, 1, 1} << true;
    // Half a pixel at such a zoom would come out far below what a hand can claim, so the floor of
    // 0.1 decides.
    QTest::newRow("at the closest zoom: never below 0.1 px") << "z1000 n" << Precisions{0.1, 1, 1, 1} << false;
}

void TestDocument::precisionFollowsPlacementZoom()
{
    QFETCH(QString, script);
    QFETCH(Precisions, precision);
    QFETCH(bool, fittedViewLimits);
    constexpr int AreaW = 100, AreaH = 75;
    writeRecord(usableRecord());
    MeasurementDocument doc(DotFormat);
    QVERIFY(doc.open(photoPath()));
    fitToView(doc.state(), AreaW, AreaH);
    // Taken while the four marks still have the record's precision, as the measure for the
    // comparison at the end.
    const double recordError = doc.perspective().widthErrorCm;
    doc.setActiveMark(0);
    for (const QString& token : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (token == QLatin1String("d")) {
            const MarkPoint m = doc.state().marks[0];
            const ScreenPoint at = imageToScreen(doc.state(), m.x, m.y);
            // Mark 1 at x = 50 falls on 12.5 in this small area, so it is rounded to a whole pixel
            // to press on. The drag then starts from that same rounded point.
            QVERIFY(doc.beginMarkDrag(int(std::lround(at.x)), int(std::lround(at.y)), AreaW, AreaH) == 0);
            QVERIFY(doc.dragMarkTo(int(std::lround(at.x)) + 1, int(std::lround(at.y))));
            doc.endMarkDrag();
        } else if (token == QLatin1String("n")) {
            QVERIFY(doc.nudgeActiveMark(1, 0));
        } else {
            // The view's centre stays in place while zooming, so the mark may leave the visible
            // area; the nudge works all the same.
            zoomAt(doc.state(), AreaW / 2.0, AreaH / 2.0, token.mid(1).toDouble(), AreaW, AreaH);
        }
    }
    const Precisions shown = doc.markPrecision();
    // All four are compared, which also shows that placing mark 1 leaves the precision of the
    // others alone.
    for (std::size_t k = 0; k < 4; ++k)
        QVERIFY2(std::abs(shown[k] - precision[k]) < 1e-12,
                 qPrintable(QStringLiteral("mark %1: %2 px").arg(k + 1).arg(shown[k])));
    // True only where a mark was last placed at the fit, the case in which zooming in and placing
    // it again would help.
    QCOMPARE(doc.fittedViewLimits(), fittedViewLimits);
    // The +/- follows: wider for a mark placed coarser than a record's, narrower for a finer one.
    const double error = doc.perspective().widthErrorCm;
    if (precision[0] > 1)
        QVERIFY(error > recordError);
    else if (precision[0] < 1)
        QVERIFY(error < recordError);
}

// Follows the live perspective from no photo at all, through a solved one, to inputs that cannot
// be solved, and checks that each change is announced.
void TestDocument::perspectiveFollowsInputsAndMarks()
{
    MeasurementDocument doc(DotFormat);
    QVERIFY(!doc.perspective().ok());
    writeRecord(usableRecord());
    openFitted(doc);
    QVERIFY(doc.perspective().ok());
    const double width = doc.perspective().widthCm;

    QSignalSpy changed(&doc, &MeasurementDocument::perspectiveChanged);
    doc.setActiveMark(1);
    // 20 paint-area pixels are 10 in the photo, enough to push the rectangle visibly out of shape.
    QVERIFY(doc.nudgeActiveMark(20, 0));
    QVERIFY(changed.count() >= 1);
    // The moved mark may make the marks unsolvable, which is a valid outcome too; what must not
    // happen is the old width staying.
    QVERIFY(doc.perspective().widthCm != width || !doc.perspective().ok());

    QSignalSpy inputsChanged(&doc, &MeasurementDocument::inputsChanged);
    doc.setInputText(MeasurementInput::KValue, "0");
    QCOMPARE(inputsChanged.count(), 1);
    // A K of zero is reported as a matter of the inputs, so the warnings about the marks stay
    // quiet.
    QCOMPARE(doc.perspective().status, PerspectiveStatus::InputsNotPositive);
    QVERIFY(!doc.perspectiveWarnings().any());
    QVERIFY(!doc.autoCalculate());  // K at 0: the silent calculation does not run
}


namespace {

QImage filled(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// What the document showed at each change of its photo.
struct Shown {
    // Size of the picture actually held, for example 160 x 120 while the preview of a 480 x 360
    // photo shows.
    QSize pixels;
    QSize photo;  // the size the marks live in
    bool standIn;
    QRgb centre;
};

// The record usableRecord() gives, beside the photo at path.
bool writeUsableRecordBeside(const QString& path)
{
    // The record takes the photo's name with the ending changed, so a.jpg gets a.json.
    return writeFile(QString::fromStdString(changeExtension(path.toStdString(), ".json")),
                     QByteArray::fromStdString(composeRecord(usableRecord())));
}

// What doc shows, its colour read at sample (a point of the picture shown, in its own pixels).
Shown shownBy(const MeasurementDocument& doc, const std::function<QPoint(QSize)>& sample)
{
    const QImage& p = doc.photo();
    return {p.size(), QSize(doc.state().imageWidth, doc.state().imageHeight), doc.showsStandIn(),
            p.pixel(sample(p.size()))};
}

bool nearColour(QRgb a, QRgb b)
{
    // JPEG does not give colours back exactly, so each channel may be off by up to 23.
    return std::abs(qRed(a) - qRed(b)) < 24 && std::abs(qGreen(a) - qGreen(b)) < 24
        && std::abs(qBlue(a) - qBlue(b)) < 24;
}

}  // namespace

void TestDocument::backgroundOpenShowsStandInThenPhoto_data()
{
    using namespace exifpreview;
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QSize>("standIn");   // empty: none expected
    QTest::addColumn<QRgb>("standInColour");
    QTest::addColumn<bool>("fromPreview");  // else an eighth-size copy that comes with the decode
    QTest::addColumn<QSize>("photo");

    const QImage green = filled(QSize(480, 360), Qt::green);
    const QByteArray redPreview = encodedImage(filled(QSize(160, 120), Qt::red), "JPEG", 90);
    // The preview is a picture of its own: red over a green photo tells which one is shown.
    QTest::newRow("preview of the photo's shape")
        << "a.jpg" << spliceAfterSoi(encodedImage(green, "JPEG", 90), exifWithPreview(0, redPreview))
        << QSize(160, 120) << qRgb(255, 0, 0) << true << QSize(480, 360);
    QTest::newRow("turned photo: preview turned with it")
        << "b.jpg" << spliceAfterSoi(encodedImage(green, "JPEG", 90), exifWithPreview(6, redPreview))
        << QSize(120, 160) << qRgb(255, 0, 0) << true << QSize(360, 480);
    const QImage wide = filled(QSize(480, 320), Qt::green);
    QTest::newRow("padded 4:3 preview of a 3:2 photo: an eighth-size stand-in instead")
        << "c.jpg" << cameraJpeg(wide, 0) << QSize(60, 40) << qRgb(0, 255, 0) << false << QSize(480, 320);
    QTest::newRow("no preview: an eighth-size stand-in")
        << "d.jpg" << encodedImage(green, "JPEG", 90) << QSize(60, 45) << qRgb(0, 255, 0) << false << QSize(480, 360);
    QTest::newRow("PNG: the photo alone")
        << "e.png" << encodedImage(green, "PNG") << QSize() << QRgb(0) << false << QSize(480, 360);

    // A HEIF file's thumbnail item stands in, turned as the container turns the photo.
    photoencode::HeifOptions heif;
    heif.thumbnailSide = 160;
    heif.thumbnailPicture = filled(QSize(480, 360), Qt::red);
    QTest::newRow("HEIC with a thumbnail item")
        << "f.heic" << photoencode::heifOf(green, heif) << QSize(160, 120) << qRgb(255, 0, 0) << true << QSize(480, 360);
    heif.orientation = 6;
    QTest::newRow("HEIC turned by its container: the thumbnail turned with it")
        << "g.heic" << photoencode::heifOf(green, heif) << QSize(120, 160) << qRgb(255, 0, 0) << true << QSize(360, 480);
    heif.thumbnailSide = 0;
    QTest::newRow("HEIC without a thumbnail: the photo alone")
        << "h.heic" << photoencode::heifOf(green, heif) << QSize() << QRgb(0) << false << QSize(360, 480);
    QTest::newRow("WebP: the photo alone")
        << "i.webp" << photoencode::webpOf(green) << QSize() << QRgb(0) << false << QSize(480, 360);
    QTest::newRow("TIFF turned by its orientation tag: the photo alone")
        << "j.tif" << photoencode::tiffOf(green, {cameraexif::shortTag(0x0112, 8)}, {}) << QSize() << QRgb(0) << false
        << QSize(360, 480);
}

void TestDocument::backgroundOpenShowsStandInThenPhoto()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QSize, standIn);
    QFETCH(QRgb, standInColour);
    QFETCH(bool, fromPreview);
    QFETCH(QSize, photo);
    const QString path = dir_->filePath(name);
    QVERIFY(writeFile(path, content));
    // A record's marks are in the photo's pixels from the first picture on.
    QVERIFY(writeUsableRecordBeside(path));
    // A stand-in that comes with the decode shows at every strip, even of a photo this small.
    setStandInRevealPace(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
    // The pace is set for the whole program and not for one document, so it is put back even when
    // a check returns early.
    const auto pace = qScopeGuard([] { setStandInRevealPace(std::chrono::milliseconds(2), std::chrono::milliseconds(40)); });

    MeasurementDocument doc(DotFormat);
    std::vector<Shown> shown;
    connect(&doc, &MeasurementDocument::photoChanged, &doc, [&] {
        shown.push_back(shownBy(doc, [](QSize p) { return QPoint(p.width() / 2, p.height() / 2); }));
    });
    QSignalSpy opened(&doc, &MeasurementDocument::photoOpened);
    // The counter runs on through all tests, so only its growth says anything: one opening has to
    // serve the preview, the record's photo size and the decode.
    const long openingsBefore = PhotoFile::openings();
    doc.beginOpen(path);
    QVERIFY(doc.isOpening());
    doc.waitForPhoto();
    QVERIFY(!doc.isOpening());

    QCOMPARE(PhotoFile::openings() - openingsBefore, 1L);
    QCOMPARE(opened.count(), 1);
    // A preview shows once; an eighth-size stand-in comes with the decode, strip by strip (at
    // once here), its last view whole.
    if (standIn.isEmpty())
        QCOMPARE(shown.size(), std::size_t(1));
    else if (fromPreview)
        QCOMPARE(shown.size(), std::size_t(2));
    else
        QVERIFY(shown.size() >= 2);
    for (std::size_t i = 0; i + 1 < shown.size(); ++i) {
        QCOMPARE(shown[i].pixels, standIn);
        QCOMPARE(shown[i].photo, photo);
        QVERIFY(shown[i].standIn);
    }
    // The last view before the photo is the one to judge by colour, as earlier strips may not have
    // reached the centre yet. The counts checked above guarantee that there are two entries.
    if (!standIn.isEmpty())
        QVERIFY(nearColour(shown[shown.size() - 2].centre, standInColour));
    QCOMPARE(shown.back().pixels, photo);
    QCOMPARE(shown.back().photo, photo);
    QVERIFY(!shown.back().standIn);
    QVERIFY(nearColour(shown.back().centre, qRgb(0, 255, 0)));
    QCOMPARE(doc.state().marks[1].x, 350.0);
    QCOMPARE(QString::fromStdString(doc.inputs().kValueText), QStringLiteral("0.0005"));
}

void TestDocument::standInShowsAsItDecodes()
{
    // A photo without a preview: its eighth-size decode shows strip by strip (the pace is
    // made immediate here), each view a stand-in for the whole photo, then the photo.
    setStandInRevealPace(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
    const auto pace = qScopeGuard([] { setStandInRevealPace(std::chrono::milliseconds(2), std::chrono::milliseconds(40)); });
    const QString path = dir_->filePath(QStringLiteral("plain.jpg"));
    QVERIFY(writeFile(path, exifpreview::encodedImage(filled(QSize(1600, 1200), Qt::green), "JPEG", 90)));
    QVERIFY(writeUsableRecordBeside(path));

    MeasurementDocument doc(DotFormat);
    std::vector<Shown> shown;
    std::vector<double> markX;
    connect(&doc, &MeasurementDocument::photoChanged, &doc, [&] {
        // The middle of the bottom row is read because a decode from top to bottom fills it last.
        shown.push_back(shownBy(doc, [](QSize p) { return QPoint(p.width() / 2, p.height() - 1); }));
        markX.push_back(doc.state().marks[1].x);
    });
    QSignalSpy opened(&doc, &MeasurementDocument::photoOpened);
    doc.beginOpen(path);
    doc.waitForPhoto();

    // At least three partial views and the photo; with fewer, the strips would not be seen
    // arriving.
    QVERIFY2(shown.size() >= 4, qPrintable(QString::number(shown.size())));
    for (std::size_t i = 0; i + 1 < shown.size(); ++i) {
        // An eighth of 1600 x 1200. The size stays the same from the first strip on, with rows not
        // decoded yet shown in gray.
        QCOMPARE(shown[i].pixels, QSize(200, 150));
        QCOMPARE(shown[i].photo, QSize(1600, 1200));
        QVERIFY(shown[i].standIn);
    }
    // The first view lacks the bottom rows still; the photo has them.
    QCOMPARE(shown.front().centre, qRgb(128, 128, 128));
    QCOMPARE(shown.back().pixels, QSize(1600, 1200));
    QVERIFY(!shown.back().standIn);
    QVERIFY(nearColour(shown.back().centre, qRgb(0, 255, 0)));
    // One opening: the record is read once, its marks stay through every view.
    QCOMPARE(opened.count(), 1);
    // The first view is left out of this check. The size check above makes sure that there are
    // entries after it.
    QVERIFY(std::all_of(markX.begin() + 1, markX.end(), [](double x) { return x == 350.0; }));
}

void TestDocument::secondOpenDuringDecodeWins()
{
    // A photo big enough that its decode is still under way when the second open comes.
    const QString big = dir_->filePath(QStringLiteral("big.jpg"));
    // Busy pixels at quality 98 pack badly, which makes the file large and its decode long.
    QImage noise(3000, 2000, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            line[x] = qRgb((x * 7 + y * 13) & 255, (x * y) & 255, (x ^ y) & 255);
    }
    QVERIFY(writeFile(big, exifpreview::encodedImage(noise, "JPEG", 98)));

    MeasurementDocument doc(DotFormat);
    std::vector<QSize> shown;
    connect(&doc, &MeasurementDocument::photoChanged, &doc, [&] { shown.push_back(doc.photo().size()); });
    QSignalSpy opened(&doc, &MeasurementDocument::photoOpened);
    const long openingsBefore = PhotoFile::openings();
    // No event runs between the two calls, so the second open finds the first one still in
    // progress.
    doc.beginOpen(big);
    doc.beginOpen(photoPath());
    doc.waitForPhoto();
    // Whatever the first worker still delivers after its stop comes to nothing.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    QCOMPARE(PhotoFile::openings() - openingsBefore, 2L);
    QCOMPARE(doc.imagePath(), photoPath());
    QCOMPARE(doc.photo().size(), QSize(400, 300));
    QVERIFY(!doc.showsStandIn());
    // The first photo never got as far as being opened, so the only announcement is for the
    // second.
    QCOMPARE(opened.count(), 1);
    QCOMPARE(opened.at(0).at(0).toString(), photoPath());
    // Only the full size of the first photo is ruled out.
    QVERIFY(std::find(shown.begin(), shown.end(), QSize(3000, 2000)) == shown.end());
}

void TestDocument::secondOpenDuringSlowDecode_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("standIn");  // the first photo's stand-in shows before its decode

    // 480 x 320 has the same 3:2 shape as the 240 x 160 preview used below, so that preview is
    // accepted; the PNG row has nothing to show early.
    const QImage red = filled(QSize(480, 320), Qt::red);
    QTest::newRow("while the first's preview shows")
        << "slow.jpg" << exifpreview::cameraJpeg(red, 0, 90, QSize(240, 160)) << true;
    QTest::newRow("before anything of the first shows")
        << "slow.png" << exifpreview::encodedImage(red, "PNG") << false;
}

void TestDocument::secondOpenDuringSlowDecode()
{
    QFETCH(QString, first);
    QFETCH(QByteArray, content);
    QFETCH(bool, standIn);
    const QString slow = dir_->filePath(first);
    QVERIFY(writeFile(slow, content));
    // The first photo's decode is held until the test lets it go: a slow disk.
    QSemaphore entered;
    QSemaphore release;
    setBeforeDecodeHook([&](const QString& path) {
        // The hook is called for the second photo as well, which must decode freely or waiting for
        // it would stall.
        if (path != slow)
            return;
        entered.release();
        release.tryAcquire(1, 10000);  // a guard: never hold a worker for good
    });
    // The order matters: letting the worker go first spares the wait its ten seconds, and the
    // hook, which refers to the semaphores above, is removed only when no worker can be inside it.
    // Early returns from failed checks come through here too.
    const auto unhook = qScopeGuard([&] {
        release.release();
        QThreadPool::globalInstance()->waitForDone();
        setBeforeDecodeHook({});
    });

    MeasurementDocument doc(DotFormat);
    std::vector<QSize> shown;
    connect(&doc, &MeasurementDocument::photoChanged, &doc, [&] { shown.push_back(doc.photo().size()); });
    QSignalSpy opened(&doc, &MeasurementDocument::photoOpened);
    doc.beginOpen(slow);
    // From here on the first decode is certain to be under way and held, which replaces any guess
    // by time.
    QVERIFY(entered.tryAcquire(1, 5000));
    // The event loop runs on meanwhile, and the stand-in shows.
    if (standIn)
        QTRY_VERIFY(doc.showsStandIn());
    else
        QTest::qWait(20);
    QCOMPARE(doc.hasPhoto(), standIn);

    doc.beginOpen(photoPath());
    doc.waitForPhoto();
    QCOMPARE(doc.imagePath(), photoPath());
    QCOMPARE(doc.photo().size(), QSize(400, 300));

    // The first decode, let go, comes to nothing.
    release.release();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(doc.imagePath(), photoPath());
    QCOMPARE(doc.photo().size(), QSize(400, 300));
    QVERIFY(!doc.showsStandIn());
    // photoOpened comes with the first picture of a photo and not with its full decode. The
    // preview row therefore counts both photos, the PNG row only the second.
    QCOMPARE(opened.count(), standIn ? 2 : 1);
    QVERIFY(std::find(shown.begin(), shown.end(), QSize(480, 320)) == shown.end());
}

// Paging through one camera's photos: once the next photo's preview shows, the decode writes
// over the pages of the photo it replaced instead of fresh ones.
void TestDocument::photoReplacedByAPreviewLendsItsPages()
{
    const QString first = dir_->filePath(QStringLiteral("first.jpg"));
    const QString second = dir_->filePath(QStringLiteral("second.jpg"));
    // Both photos have the same size, 1200 x 800, as the pages of one can only take the other if
    // they need the same room.
    QVERIFY(writeFile(first, exifpreview::cameraJpeg(filled(QSize(1200, 800), Qt::red), 0, 90, QSize(240, 160))));
    QVERIFY(writeFile(second, exifpreview::cameraJpeg(filled(QSize(1200, 800), Qt::blue), 0, 90, QSize(240, 160))));
    MeasurementDocument doc(DotFormat);
    doc.beginOpen(first);
    QTRY_VERIFY(!doc.isOpening());
    // Both photos live at once unless the pages are handed over: the same address tells.
    const uchar* pages = doc.photo().constBits();
    doc.beginOpen(second);
    QTRY_VERIFY(!doc.isOpening());
    QVERIFY(!doc.showsStandIn());
    QCOMPARE(doc.photo().constBits(), pages);
    // The same address could also mean that nothing was decoded; the blue centre shows that the
    // second photo has been written there.
    QVERIFY(nearColour(doc.photo().pixel(600, 400), qRgb(0, 0, 255)));
}

void TestDocument::noFileWhereAPhotoOrRecordShouldBe_data()
{
    QTest::addColumn<QString>("kind");      // fifo, or a device under /dev
    QTest::addColumn<bool>("photo");        // in the photo's place, else in its record's
    QTest::addColumn<bool>("background");

    // Two kinds in two places, opened in two ways, make eight rows. Opening a FIFO for reading
    // waits for a writer, and /dev/zero never comes to an end, so both would hang a reader that
    // does not look first.
    for (const char* kind : {"fifo", "zero"}) {
        for (const bool photo : {true, false}) {
            for (const bool background : {false, true}) {
                QTest::newRow(qPrintable(QStringLiteral("%1 as the %2%3")
                                             .arg(QLatin1String(kind), photo ? "photo" : "record",
                                                  background ? ", in the background" : "")))
                    << QString::fromLatin1(kind) << photo << background;
            }
        }
    }
}

void TestDocument::noFileWhereAPhotoOrRecordShouldBe()
{
    QFETCH(QString, kind);
    QFETCH(bool, photo);
    QFETCH(bool, background);
    const QString target = photo ? dir_->filePath(QStringLiteral("odd.jpg")) : recordPath();
    if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
    else
        QVERIFY(QFile::link(QStringLiteral("/dev/") + kind, target));
    // A guard: should anything wait on the FIFO, a writer comes after a while and lets it go,
    // and the test fails instead of hanging.
    std::atomic<bool> done{false};
    std::atomic<bool> rescued{false};
    std::thread guard([&] {
        for (int i = 0; i < 100 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (done || kind != QLatin1String("fifo"))
            return;
        rescued = true;
        const int fd = ::open(QFile::encodeName(target).constData(), O_RDWR | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    });
    const auto joinGuard = qScopeGuard([&] {
        done = true;
        guard.join();
    });

    MeasurementDocument doc(DotFormat);
    const QString path = photo ? target : photoPath();
    bool opened = false;
    QString error;
    if (background) {
        QSignalSpy failed(&doc, &MeasurementDocument::openFailed);
        doc.beginOpen(path);
        QTRY_VERIFY_WITH_TIMEOUT(!doc.isOpening(), 10000);
        opened = failed.isEmpty();
        if (!opened)
            error = failed.at(0).at(1).toString();
    } else {
        opened = doc.open(path, &error);
    }
    done = true;
    QVERIFY(!rescued);
    // A photo that is no file fails with a reason; a record that is no file leaves the photo
    // open, with a notice and no record's numbers.
    QCOMPARE(opened, !photo);
    QCOMPARE(error.isEmpty(), !photo);
    if (!photo) {
        QCOMPARE(doc.photo().size(), QSize(400, 300));
        QCOMPARE(doc.recordNotice().kind, RecordNotice::Kind::Unreadable);
        QCOMPARE(QString::fromStdString(doc.inputs().kValueText), QStringLiteral("0"));
    }
}

void TestDocument::failedBackgroundOpenAsOpen()
{
    const QString bad = dir_->filePath(QStringLiteral("notes.jpg"));
    QVERIFY(writeFile(bad, "this is not a photo\n"));
    // A second document opens the same bad file directly and supplies the expected message, so the
    // two ways of opening cannot drift apart in their wording.
    MeasurementDocument reference(DotFormat);
    QString error;
    QVERIFY(!reference.open(bad, &error));

    MeasurementDocument doc(DotFormat);
    // A photo is open beforehand, which lets the end of the test tell what the failure takes away
    // and what it leaves.
    openFitted(doc);
    QSignalSpy failed(&doc, &MeasurementDocument::openFailed);
    QSignalSpy opened(&doc, &MeasurementDocument::photoOpened);
    doc.beginOpen(bad);
    doc.waitForPhoto();
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(1).toString(), error);
    QCOMPARE(opened.count(), 0);
    QVERIFY(!doc.hasPhoto());
    QCOMPARE(doc.imagePath(), bad);
    QCOMPARE(doc.photo().size(), QSize(400, 300));  // the previous pixels stay, unused
}

// The rows go through the order of choice: the folder's explicit choice, then a profile that fits
// the photo's camera data, then the lens database, then nothing. The solve succeeds when K comes
// from any source: the record, the Exif data or the profile.
void TestDocument::lensCorrectionChosenForEachCombination_data()
{
    QTest::addColumn<bool>("exif");            // the photo names its camera, lens and focal length
    QTest::addColumn<QByteArray>("profileLens"); // the folder's one profile's lens; empty: no profile
    QTest::addColumn<QString>("folderChoice");
    QTest::addColumn<double>("recordK");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kSource");
    QTest::addColumn<bool>("solved");

    const QByteArray lens = "Canon EF 24-105mm f/4L IS USM";
    const QString database = "lens database: Canon EF 24-105mm f/4L IS USM at 24 mm";
    QTest::newRow("nothing known, record K") << false << QByteArray() << "" << 0.0005 << "no lens correction"
                                             << int(KSource::None) << true;
    // With no record K, no Exif data and no profile there is nothing to take K from, so this is
    // the one row that stays unsolved.
    QTest::newRow("nothing known, no K") << false << QByteArray() << "" << 0.0 << "no lens correction"
                                         << int(KSource::None) << false;
    QTest::newRow("database, K from Exif") << true << QByteArray() << "" << 0.0 << database << int(KSource::Exif) << true;
    QTest::newRow("fitting profile first") << true << lens << "" << 0.0 << "camera profile: site-cam"
                                           << int(KSource::Profile) << true;
    QTest::newRow("profile of another lens: the database") << true << QByteArray("Other lens") << "" << 0.0005
                                                           << database << int(KSource::Exif) << true;
    // Declining the correction does not decline the focal length: K still comes from the Exif
    // data, and the photo is solved although the record holds 0.
    QTest::newRow("folder's choice: none") << true << lens << "none" << 0.0 << "no lens correction"
                                           << int(KSource::Exif) << true;
    QTest::newRow("folder's choice: a profile that does not fit") << true << QByteArray("Other lens")
                                                                  << "profile:site-cam" << 0.0
                                                                  << "camera profile: site-cam" << int(KSource::Profile) << true;
    QTest::newRow("no Exif: a profile does not fit by itself") << false << lens << "" << 0.0005
                                                               << "no lens correction" << int(KSource::None) << true;
    // A choice that names a missing profile is kept as the folder's choice but acts as if none had
    // been made, so the database takes over.
    QTest::newRow("folder's choice: a profile since deleted") << true << QByteArray() << "profile:site-cam" << 0.0
                                                              << database << int(KSource::Exif) << true;
}

// The photo's camera data, the folder's profiles and the user's choice for the folder decide
// the correction; the marks and the record stay as they are.
void TestDocument::lensCorrectionChosenForEachCombination()
{
    QFETCH(bool, exif);
    QFETCH(QByteArray, profileLens);
    QFETCH(QString, folderChoice);
    QFETCH(double, recordK);
    QFETCH(QString, name);
    QFETCH(int, kSource);
    QFETCH(bool, solved);
    if (name.startsWith("lens database") && LensDatabase().empty())
        QSKIP("lensfun's database is not installed");
    QImage image(600, 400, QImage::Format_RGB32);
    image.fill(Qt::gray);
    const QString photo = dir_->filePath(QStringLiteral("c.jpg"));
    QVERIFY(writeFile(photo, exif ? cameraexif::cameraJpeg(image, "Canon", "Canon EOS 5D Mark II",
                                                           "Canon EF 24-105mm f/4L IS USM", 24)
                                  : cameraexif::cameraJpeg(image, "", "", "", 0)));
    RecordValues values = usableRecord();
    values.kValue = recordK;
    const QByteArray record = QByteArray::fromStdString(composeRecord(values));
    QVERIFY(writeFile(dir_->filePath(QStringLiteral("c.json")), record));
    const QString profiles = dir_->filePath(QStringLiteral("cameras"));
    if (!profileLens.isEmpty()) {
        CameraProfile profile;
        profile.camera = pinholeCamera(1.0 / 1200, 600, 400);
        profile.camera.k1 = -0.05;
        profile.imageWidth = 600;
        profile.imageHeight = 400;
        profile.make = "Canon";
        profile.model = "Canon EOS 5D Mark II";
        profile.lens = profileLens.toStdString();
        profile.focalLengthMm = 24;
        QVERIFY(QDir().mkpath(profiles));
        writeCameraProfile((profiles + QStringLiteral("/site-cam.json")).toStdString(), profile);
    }
    const std::string settings = dir_->filePath(QStringLiteral("settings.ini")).toStdString();
    writeFolderLensChoice(settings, dir_->path().toStdString(), folderChoice.toStdString());

    MeasurementDocument doc(DotFormat);
    doc.lensState().setSources(profiles.toStdString(), settings);
    QSignalSpy lensChanged(&doc, &MeasurementDocument::lensChanged);
    QVERIFY(doc.open(photo));
    QVERIFY(!lensChanged.isEmpty());
    QCOMPARE(QString::fromStdString(doc.lens().displayName), name);
    QCOMPARE(int(doc.lens().kSource), kSource);
    QCOMPARE(doc.perspective().ok(), solved);
    QCOMPARE(QString::fromStdString(doc.lensState().choice()), folderChoice);
    // The marks stay where the record put them; only the solve sees the lens.
    QCOMPARE(doc.state().marks[2].x, 350.0);
    QCOMPARE(doc.state().marks[2].y, 260.0);
    if (solved && recordK > 0 && kSource != int(KSource::Profile))
        QCOMPARE(doc.perspectiveKValue(), recordK);

    // Another choice applies at once, is remembered for the folder, and leaves the record alone.
    doc.setLensChoice("none");
    QCOMPARE(QString::fromStdString(doc.lens().displayName), QStringLiteral("no lens correction"));
    QCOMPARE(QString::fromStdString(readFolderLensChoice(settings, dir_->path().toStdString())), QStringLiteral("none"));
    QFile file(dir_->filePath(QStringLiteral("c.json")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), record);
}

// Each opening looks at the profiles, but reads only those whose files changed: twenty large
// profiles read at every Page Down made the browsing crawl. One that cannot be read is told of.
void TestDocument::profilesAreReadAgainOnlyWhenChanged()
{
    QImage image(600, 400, QImage::Format_RGB32);
    image.fill(Qt::gray);
    const QString a = dir_->filePath(QStringLiteral("a.jpg")), b = dir_->filePath(QStringLiteral("b.jpg"));
    for (const QString& photo : {a, b})
        QVERIFY(writeFile(photo, cameraexif::cameraJpeg(image, "Canon", "Canon EOS 5D Mark II", "L24", 24)));
    const QString profiles = dir_->filePath(QStringLiteral("cameras"));
    QVERIFY(QDir().mkpath(profiles));
    CameraProfile profile;
    profile.camera = pinholeCamera(1.0 / 1200, 600, 400);
    profile.imageWidth = 600;
    profile.imageHeight = 400;
    profile.make = "Canon";
    profile.model = "Canon EOS 5D Mark II";
    profile.lens = "L24";
    profile.focalLengthMm = 24;
    const std::string siteCam = (profiles + QStringLiteral("/site-cam.json")).toStdString();
    writeCameraProfile(siteCam, profile);
    const QString broken = profiles + QStringLiteral("/broken.json");
    QVERIFY(writeFile(broken, "{\"focalLength\": "));

    MeasurementDocument doc(DotFormat);
    doc.lensState().setSources(profiles.toStdString(), {});
    QVERIFY(doc.open(a));
    QCOMPARE(doc.lensState().profileReads(), 2L);
    QCOMPARE(QString::fromStdString(doc.lens().displayName), QStringLiteral("camera profile: site-cam"));
    QCOMPARE(doc.lensState().unreadableProfiles().size(), std::size_t(1));
    QVERIFY2(doc.lensState().unreadableProfiles()[0].find("broken.json") != std::string::npos, doc.lensState().unreadableProfiles()[0].c_str());
    QVERIFY(doc.open(b));
    QVERIFY(doc.open(a));
    QCOMPARE(doc.lensState().profileReads(), 2L);
    QCOMPARE(doc.lensState().unreadableProfiles().size(), std::size_t(1));

    // A profile saved again is read again; so is the broken one once mended, and a profile
    // gone is no longer offered.
    profile.camera.k1 = -0.05;
    writeCameraProfile(siteCam, profile);
    profile.lens = "L50";
    writeCameraProfile(broken.toStdString(), profile);
    QVERIFY(doc.open(b));
    QCOMPARE(doc.lensState().profileReads(), 4L);
    QVERIFY(doc.lensState().unreadableProfiles().empty());
    QCOMPARE(doc.lensState().profileNames(), (std::vector<std::string>{"broken", "site-cam"}));
    QVERIFY(QFile::remove(QString::fromStdString(siteCam)));
    QVERIFY(doc.open(a));
    QCOMPARE(doc.lensState().profileNames(), std::vector<std::string>{"broken"});
    QCOMPARE(doc.lensState().profileReads(), 4L);
}

void TestDocument::lensDatabaseLoadsBesideABackgroundOpen()
{
    // Reading the installed database takes longer than a frame: a photo opened in the
    // background shows without waiting for it, and its lens follows once it is in.
    if (LensDatabase().empty())
        QSKIP("lensfun's database is not installed");
    QImage image(600, 400, QImage::Format_RGB32);
    image.fill(Qt::gray);
    const QString photo = dir_->filePath(QStringLiteral("c.jpg"));
    QVERIFY(writeFile(photo, cameraexif::cameraJpeg(image, "Canon", "Canon EOS 5D Mark II",
                                                    "Canon EF 24-105mm f/4L IS USM", 24)));
    QVERIFY(writeUsableRecordBeside(photo));

    QSemaphore gate;
    std::atomic<int> loads{0};
    MeasurementDocument doc(DotFormat);
    doc.lensState().setDatabaseLoader([&] {
        ++loads;
        gate.tryAcquire(1, 5000);  // a load on the window's thread would not hang the test
        return std::make_shared<const LensDatabase>();
    });
    const auto release = qScopeGuard([&] { gate.release(); QThreadPool::globalInstance()->waitForDone(); });
    QSignalSpy opened(&doc, &MeasurementDocument::photoOpened);
    doc.beginOpen(photo);
    doc.waitForPhoto();
    QCOMPARE(opened.count(), 1);
    QCOMPARE(QString::fromStdString(doc.lens().displayName), QStringLiteral("no lens correction"));
    QCOMPARE(doc.state().marks[2].x, 350.0);

    // A choice made meanwhile does not load it twice.
    doc.setLensChoice("");
    gate.release();
    QTRY_COMPARE(QString::fromStdString(doc.lens().displayName),
                 QStringLiteral("lens database: Canon EF 24-105mm f/4L IS USM at 24 mm"));
    QCOMPARE(loads.load(), 1);
    QVERIFY(doc.perspective().ok());
}

void TestDocument::exifKFollowsThePhotosSize_data()
{
    QTest::addColumn<QSize>("photo");     // as decoded
    QTest::addColumn<QSize>("exifSize");  // PixelX/YDimension; empty: not given
    QTest::addColumn<int>("focal35mm");   // 0: not given
    QTest::addColumn<int>("refusal");
    QTest::addColumn<double>("kValue");

    // A 5D Mark II at 24 mm writes 3849.2 pixels per inch of its 5616 x 3744 image.
    const double fullK = 2.7494890713221793e-4;
    QTest::newRow("a 1,200 px copy of the camera's image")
        << QSize(1200, 800) << QSize(5616, 3744) << 0 << int(ExifKRefusal::None) << fullK * 5616 / 1200;
    QTest::newRow("a cut-out of it") << QSize(800, 800) << QSize(5616, 3744) << 0 << int(ExifKRefusal::ShapeDiffers)
                                     << 0.0;
    QTest::newRow("a copy without the camera's image size")
        << QSize(1200, 800) << QSize() << 24 << int(ExifKRefusal::SmallerThanSensor) << 0.0;
}

void TestDocument::exifKFollowsThePhotosSize()
{
    QFETCH(QSize, photo);
    QFETCH(QSize, exifSize);
    QFETCH(int, focal35mm);
    QFETCH(int, refusal);
    QFETCH(double, kValue);
    QImage image(photo, QImage::Format_RGB32);
    image.fill(Qt::gray);
    const QString path = dir_->filePath(QStringLiteral("copy.jpg"));
    QVERIFY(writeFile(path, cameraexif::cameraJpeg(image, "Canon", "Canon EOS 5D Mark II", "", 24,
                                                   cameraexif::sensorTags(3849.2, exifSize.width(),
                                                                          exifSize.height(), focal35mm))));
    RecordValues values = usableRecord();
    values.kValue = 0;  // the photo's own data must give it
    QVERIFY(writeFile(dir_->filePath(QStringLiteral("copy.json")), QByteArray::fromStdString(composeRecord(values))));

    MeasurementDocument doc(DotFormat);
    doc.lensState().setDatabaseLoader([] { return std::make_shared<const LensDatabase>(std::string()); });
    QVERIFY(doc.open(path));
    QCOMPARE(int(doc.lens().exifKRefusal), refusal);
    QCOMPARE(int(doc.lens().kSource), int(kValue > 0 ? KSource::Exif : KSource::None));
    QVERIFY2(std::fabs(doc.lens().kValue - kValue) <= 1e-6 * kValue, qPrintable(QString::number(doc.lens().kValue)));
    // Refused, there is no size in perspective rather than one 4.7 times too small.
    QCOMPARE(doc.perspective().ok(), kValue > 0);
}

// Background opens need an application object with an event loop to deliver their results, which
// this main provides.
QTEST_MAIN(TestDocument)
#include "tst_document.moc"
