/*
 * Checks how one mark edit becomes an undo step: beginMarkEdit takes a snapshot, the marks move
 * with updateMeasureRect after them, and endMarkEdit returns the states before and after, or
 * nothing. The pending object carries the first snapshot from one call to the other, so both must
 * get the same one. restoreSnapshot then puts either state back, marks and rectangle together.
 */
#include "core/markhistory.h"

#include <QTest>

class TestMarkHistory : public QObject {
    Q_OBJECT

private slots:
    void editKeepsBeforeAndAfter();
    void nothingMovedIsNoStep_data();
    void nothingMovedIsNoStep();
    void restoringKeepsTheStoredRectangle();
};

namespace {

// The default marks sit at the quarter points of 800 x 600, so mark 0 is (200, 150), mark 1 (600,
// 150) and mark 3 (200, 450), the starting values used below.
MeasurementState photoState()
{
    MeasurementState s;
    s.imageWidth = 800;
    s.imageHeight = 600;
    s.imageLoaded = true;
    placeDefaultMarks(s);
    return s;
}

}  // namespace

void TestMarkHistory::editKeepsBeforeAndAfter()
{
    MeasurementState s = photoState();
    PendingMarkEdit pending;
    beginMarkEdit(pending, s, 1);
    s.marks[1].x += 7;
    updateMeasureRect(s);
    // A second start while one is open (a nudge during the burst) keeps the first snapshot.
    beginMarkEdit(pending, s, 1);
    s.marks[1].y -= 3;
    updateMeasureRect(s);

    const std::optional<MarkEdit> edit = endMarkEdit(pending, s);
    QVERIFY(edit);
    QVERIFY(!pending.open);
    QCOMPARE(edit->mark, 1);
    QCOMPARE(edit->before.marks[1].x, 600.0);
    QCOMPARE(edit->before.marks[1].y, 150.0);
    QCOMPARE(edit->after.marks[1].x, 607.0);
    QCOMPARE(edit->after.marks[1].y, 147.0);
    // (607 + 600) / 2 = 603.5: the after state holds the rectangle as updateMeasureRect left it,
    // so that call has to come before endMarkEdit.
    QCOMPARE(edit->after.measureRect.right, s.measureRect.right);
    QVERIFY(!endMarkEdit(pending, s));  // closed once only
}

void TestMarkHistory::nothingMovedIsNoStep_data()
{
    QTest::addColumn<bool>("begun");
    QTest::addColumn<QList<double>>("moves");
    QTest::newRow("grab and release in place") << true << QList<double>{};
    // 200 + 5 - 5 is exactly 200 in doubles, so the end equals the start and no step is made.
    QTest::newRow("moved there and back") << true << QList<double>{5.0, -5.0};
    QTest::newRow("never begun") << false << QList<double>{5.0};
}

void TestMarkHistory::nothingMovedIsNoStep()
{
    QFETCH(bool, begun);
    QFETCH(QList<double>, moves);
    MeasurementState s = photoState();
    PendingMarkEdit pending;
    if (begun)
        beginMarkEdit(pending, s, 3);
    for (const double dx : moves) {
        s.marks[3].x += dx;
        updateMeasureRect(s);
    }
    QVERIFY(!endMarkEdit(pending, s));
}

void TestMarkHistory::restoringKeepsTheStoredRectangle()
{
    // A record may store a rectangle that its marks do not give; undo brings back that one.
    MeasurementState s = photoState();
    // The marks would give 200, 150, 600 and 450, so these numbers can come back from the snapshot
    // alone.
    s.measureRect = MeasureRect{10, 20, 30, 40};
    PendingMarkEdit pending;
    beginMarkEdit(pending, s, 0);
    s.marks[0] = MarkPoint{1, 2};
    updateMeasureRect(s);
    const std::optional<MarkEdit> edit = endMarkEdit(pending, s);
    QVERIFY(edit);

    restoreSnapshot(s, edit->before);
    QCOMPARE(s.marks[0].x, 200.0);
    QCOMPARE(s.measureRect.left, 10.0);
    QCOMPARE(s.measureRect.bottom, 40.0);
    restoreSnapshot(s, edit->after);
    QCOMPARE(s.marks[0].x, 1.0);
    QCOMPARE(s.measureRect.left, (1.0 + 200.0) * 0.5);
}

QTEST_APPLESS_MAIN(TestMarkHistory)
#include "tst_markhistory.moc"
