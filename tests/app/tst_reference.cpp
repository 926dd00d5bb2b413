/*
 * Takes a MeasurementDocument through real files in a temporary directory, on a photo of a wall
 * whose true sizes are known. One test marks the wall, adds items, measures from a reference, then
 * saves, opens the record in a second document and compares the numbers. The other follows the
 * reference through removals, undo and redo, where each check depends on the undo stack left by
 * the steps before it.
 */
#include "app/measurementdocument.h"
#include "app/undostep.h"
#include "core/reference.h"
#include "files/recordstatus.h"

#include "referencewall.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

Q_DECLARE_METATYPE(ReferenceAgreement)

using testsupport::ReferenceWall;

namespace {

MeasurementItem rectangleItem(const std::array<MarkPoint, 4>& corners, const char* label)
{
    return MeasurementItem{ItemKind::Rectangle, label, {corners.begin(), corners.end()}, {}};
}

// Marks a hand leaves: within a pixel of the corners, each off another way.
std::array<MarkPoint, 4> byHand(const std::array<MarkPoint, 4>& corners)
{
    // Each corner moves by 0.4 px, in directions 1.6 rad apart, so the errors do not cancel as a
    // common shift would. Corner 0 goes by about (0.25, 0.31). Nothing is random: every run and
    // every shape gets the same offsets.
    std::array<MarkPoint, 4> marks = corners;
    for (std::size_t k = 0; k < 4; ++k) {
        marks[k].x += 0.4 * std::cos(0.9 + 1.6 * double(k));
        marks[k].y += 0.4 * std::sin(0.9 + 1.6 * double(k));
    }
    return marks;
}

// Takes the corners clockwise from the top left and puts each side at the mean of its two corners:
// left corners at x = 10 and x = 14 give a left side at 12.
MeasureRect rectOf(const std::array<MarkPoint, 4>& m)
{
    return {(m[0].x + m[3].x) / 2, (m[0].y + m[1].y) / 2, (m[1].x + m[2].x) / 2, (m[2].y + m[3].y) / 2};
}

// A file that cannot be opened reads as empty, so a caller has to check the content before
// comparing two results.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TestReferenceDocument : public QObject {
    Q_OBJECT

private slots:
    // A photo without a record, measured from a reference alone (an A4 sheet among the
    // items, or the wall itself), saved and opened again: the same numbers, the same ±.
    void measuredFromAReferenceSavedAndReopened_data()
    {
        QTest::addColumn<int>("referenceItem");
        QTest::addColumn<double>("widthCm");
        QTest::addColumn<double>("heightCm");
        QTest::addColumn<double>("toleranceCm");
        // The row relies on the A4 sheet being the first preset.
        const ReferencePreset a4 = referencePresets()[0];
        QTest::newRow("A4 sheet") << 0 << a4.widthCm << a4.heightCm << a4.toleranceCm;
        QTest::newRow("the wall") << -1 << 120.0 << 80.0 << DefaultReferenceToleranceCm;
    }
    void measuredFromAReferenceSavedAndReopened()
    {
        QFETCH(int, referenceItem);
        QFETCH(double, widthCm);
        QFETCH(double, heightCm);
        QFETCH(double, toleranceCm);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const ReferenceWall wall = testsupport::referenceWall();
        const QString photo = dir.filePath(QStringLiteral("site.jpg"));
        QVERIFY(testsupport::writeReferenceWallPhoto(wall, photo));

        MeasurementDocument doc;
        QVERIFY(doc.open(photo));
        // No record yet, so what the second document reads later can come from save() alone.
        QVERIFY(!QFile::exists(doc.recordPath()));
        const std::array<MarkPoint, 4> marks = byHand(wall.wall);
        doc.applyFittedMarks({marks, rectOf(marks)}, {HandPlacedMark, HandPlacedMark, HandPlacedMark, HandPlacedMark});
        QVERIFY(!doc.perspective().ok());  // no K, no distance: nothing yet
        // The order counts: the sheet has to be item 0, which the first row names as its
        // reference, and the door and the tile are read below as results 1 and 2.
        doc.measurementList().add(rectangleItem(byHand(wall.sheet), "A4"));
        doc.measurementList().add(MeasurementItem{ItemKind::Segment, "door", {wall.door.begin(), wall.door.end()}, {}});
        doc.measurementList().add(rectangleItem(byHand(wall.tile), "tile"));
        doc.setReference(PlaneReference{referenceItem, widthCm, heightCm, toleranceCm});
        QVERIFY(doc.isModified());
        // There is no K and distance to hold the reference against.
        QCOMPARE(doc.referenceCheck().agreement, ReferenceAgreement::Alone);

        const PerspectiveResult before = doc.perspective();
        QVERIFY(before.ok());
        // The true size has to lie within the reported ±, so this tests the error as well as the
        // size: 120.6 ± 0.8 would pass, 120.6 ± 0.4 would not.
        QVERIFY2(std::fabs(before.widthCm - 120) <= before.widthErrorCm,
                 qPrintable(QStringLiteral("%1 ± %2").arg(before.widthCm).arg(before.widthErrorCm)));
        QVERIFY(std::fabs(before.heightCm - 80) <= before.heightErrorCm);
        QVERIFY(before.widthParts.reference > 0);
        const ItemResult door = doc.measurementResult(1);
        const ItemResult tile = doc.measurementResult(2);
        QVERIFY(door.ok() && tile.ok());
        QVERIFY2(std::fabs(door.lengthCm - 70) <= door.lengthErrorCm,
                 qPrintable(QStringLiteral("%1 ± %2").arg(door.lengthCm).arg(door.lengthErrorCm)));
        QVERIFY(std::fabs(tile.widthCm - 30) <= tile.widthErrorCm);
        QVERIFY(std::fabs(tile.heightCm - 20) <= tile.heightErrorCm);

        doc.save();
        QVERIFY(!doc.isModified());
        const QByteArray saved = readAll(doc.recordPath());
        QVERIFY(saved.contains("\"reference\" : {"));
        // The object is written in both rows, the true just where an item is the reference, not
        // for the wall. The spaces around the colon are part of the match, so another JSON layout
        // would fail here.
        QCOMPARE(saved.contains("\"reference\" : true"), referenceItem >= 0);
        // Without K and distance the photo counts as measured, by its size in perspective.
        const RecordStatus status = readRecordStatus(doc.recordPath().toStdString());
        QCOMPARE(status.state, RecordState::Measured);
        QCOMPARE(status.width, before.widthCm);
        QCOMPARE(status.height, before.heightCm);

        MeasurementDocument reopened;
        QVERIFY(reopened.open(photo));
        QVERIFY(reopened.reference().has_value());
        // Compares the whole reference, with its sides and tolerance, not just the item.
        QCOMPARE(*reopened.reference(), *doc.reference());
        QVERIFY(!reopened.isModified());
        const PerspectiveResult after = reopened.perspective();
        QVERIFY(after.ok());
        // QCOMPARE lets doubles differ by about one part in 10^12, so the record has to keep its
        // inputs at nearly full precision; rounding them to a few decimals would show here.
        QCOMPARE(after.widthCm, before.widthCm);
        QCOMPARE(after.heightCm, before.heightCm);
        QCOMPARE(after.widthErrorCm, before.widthErrorCm);
        QCOMPARE(after.heightErrorCm, before.heightErrorCm);
        for (std::size_t i = 0; i < 3; ++i) {
            QCOMPARE(reopened.measurementResult(i).lengthCm, doc.measurementResult(i).lengthCm);
            QCOMPARE(reopened.measurementResult(i).lengthErrorCm, doc.measurementResult(i).lengthErrorCm);
            QCOMPARE(reopened.measurementResult(i).areaErrorCm2, doc.measurementResult(i).areaErrorCm2);
        }
        // Saved again unchanged, the record keeps its bytes.
        reopened.save();
        QCOMPARE(readAll(reopened.recordPath()), saved);
    }

    // The reference item follows its place as items before it go, and goes with its item.
    void referenceItemKeepsItsPlace()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const ReferenceWall wall = testsupport::referenceWall();
        const QString photo = dir.filePath(QStringLiteral("site.jpg"));
        QVERIFY(testsupport::writeReferenceWallPhoto(wall, photo));
        MeasurementDocument doc;
        QVERIFY(doc.open(photo));
        doc.measurementList().add(rectangleItem(wall.tile, "tile"));
        doc.measurementList().add(rectangleItem(wall.sheet, "A4"));
        // The sheet is item 1 behind the tile, so that removing the tile has to move the
        // reference. No marks are set in this test: the scale comes from the sheet.
        doc.setReference(PlaneReference{1, 29.7, 21.0, 0.2});
        QVERIFY(doc.measurementResult(0).ok());
        QVERIFY(std::fabs(doc.measurementResult(0).widthCm - 30) < 0.5);
        doc.measurementList().remove(0);
        QVERIFY(doc.reference().has_value());
        QCOMPARE(doc.reference()->item, 0);
        QVERIFY(doc.undo());  // the tile back before the sheet
        // Left at 0, the reference would now name the tile.
        QCOMPARE(doc.reference()->item, 1);
        QVERIFY(std::fabs(doc.measurementResult(0).widthCm - 30) < 0.5);
        doc.measurementList().remove(1);
        QVERIFY(!doc.reference().has_value());
        // The tile is still in the list, but nothing gives it a scale any more.
        QVERIFY(!doc.measurementResult(0).ok());
        // Its removal undone, the sheet is the reference again; redone, it goes again.
        QVERIFY(doc.undo());
        QVERIFY(doc.reference().has_value());
        QCOMPARE(doc.reference()->item, 1);
        QVERIFY(doc.measurementResult(0).ok());
        QVERIFY(doc.redo());
        QVERIFY(!doc.reference().has_value());
        // Setting it is a step of its own.
        QVERIFY(doc.undo());  // the sheet's removal
        QCOMPARE(doc.reference()->item, 1);
        QVERIFY(doc.undo());  // Set Reference
        QVERIFY(!doc.reference().has_value());
        // Both items are still there, so that undo took back the reference and not the adding of
        // the sheet along with it.
        QCOMPARE(doc.measurementList().count(), 2);
        QVERIFY(doc.redo());
        QCOMPARE(doc.reference()->item, 1);
        // index() counts the commands in effect, so the one before it was done last: at 3 it is
        // command(2). Here that is the step just redone.
        const UndoStep* step = undoStepOf(doc.undoStack()->command(doc.undoStack()->index() - 1));
        QVERIFY(step);
        QCOMPARE(step->kind, UndoStep::Kind::SetReference);
        // Frees index 1, which the door then takes, so the index given next exists and is refused
        // for the item's kind.
        doc.measurementList().remove(1);
        QVERIFY(!doc.reference().has_value());
        // Only a rectangle can be a reference.
        doc.measurementList().add(MeasurementItem{ItemKind::Segment, "door", {wall.door.begin(), wall.door.end()}, {}});
        doc.setReference(PlaneReference{1, 70, 1, 0.1});
        QVERIFY(!doc.reference().has_value());
    }
};

// Runs with a QCoreApplication, without a window system.
QTEST_GUILESS_MAIN(TestReferenceDocument)
#include "tst_reference.moc"
