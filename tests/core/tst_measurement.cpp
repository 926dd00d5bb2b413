/*
 * Checks where the four default marks go, what clearing resets and how the measure rectangle
 * follows from the marks. The marks run clockwise from the top left, and two neighbours share one
 * side of the rectangle, which lies at the mean of their coordinates.
 */
#include "core/measurement.h"

#include <QTest>

namespace {

MeasurementState photoState(int w, int h)
{
    MeasurementState s;
    s.imageWidth = w;
    s.imageHeight = h;
    s.imageLoaded = true;
    placeDefaultMarks(s);
    return s;
}

}  // namespace

class TestMeasurement : public QObject {
    Q_OBJECT

private slots:
    void defaultMarks_data();
    void defaultMarks();
    void clearMarksKeepsTheFacts();
    void rectIsMeanOfSharedSides();
};

void TestMeasurement::defaultMarks_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<double>("x1");
    QTest::addColumn<double>("x3");
    QTest::addColumn<double>("y1");
    QTest::addColumn<double>("y3");
    QTest::newRow("4000x3000 quarters") << 4000 << 3000 << 1000.0 << 3000.0 << 750.0 << 2250.0;
    // 1001 / 4 = 250.25 and 667 / 4 = 166.75: odd sizes keep their fractions instead of being cut
    // to whole pixels.
    QTest::newRow("1001x667 fractional quarters") << 1001 << 667 << 250.25 << 750.75 << 166.75 << 500.25;
    QTest::newRow("1x1") << 1 << 1 << 0.25 << 0.75 << 0.25 << 0.75;
}

void TestMeasurement::defaultMarks()
{
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(double, x1);
    QFETCH(double, x3);
    QFETCH(double, y1);
    QFETCH(double, y3);
    const MeasurementState s = photoState(w, h);
    QCOMPARE(s.marks[0].x, x1);
    QCOMPARE(s.marks[0].y, y1);
    QCOMPARE(s.marks[1].x, x3);
    QCOMPARE(s.marks[1].y, y1);
    QCOMPARE(s.marks[2].x, x3);
    QCOMPARE(s.marks[2].y, y3);
    QCOMPARE(s.marks[3].x, x1);
    QCOMPARE(s.marks[3].y, y3);
    QCOMPARE(s.measureRect.left, x1);
    QCOMPARE(s.measureRect.top, y1);
    QCOMPARE(s.measureRect.right, x3);
    QCOMPARE(s.measureRect.bottom, y3);
}

void TestMeasurement::clearMarksKeepsTheFacts()
{
    MeasurementState s = photoState(400, 300);
    clearMarks(s);
    for (const MarkPoint& m : s.marks) {
        QCOMPARE(m.x, 0.0);
        QCOMPARE(m.y, 0.0);
    }
    QCOMPARE(s.measureRect.right, 0.0);
    // Clearing zeroes the marks and the rectangle but not the loaded flag, so the state still
    // counts as having a photo.
    QVERIFY(s.imageLoaded);
}

void TestMeasurement::rectIsMeanOfSharedSides()
{
    MeasurementState s;
    s.marks = {MarkPoint{100, 100}, MarkPoint{300, 120}, MarkPoint{320, 300}, MarkPoint{90, 280}};
    updateMeasureRect(s);
    // Left is (100 + 90) / 2 from marks 0 and 3, right (300 + 320) / 2 from 1 and 2, top (100 +
    // 120) / 2 from 0 and 1, bottom (300 + 280) / 2 from 2 and 3.
    QCOMPARE(s.measureRect.left, 95.0);
    QCOMPARE(s.measureRect.right, 310.0);
    QCOMPARE(s.measureRect.top, 110.0);
    QCOMPARE(s.measureRect.bottom, 290.0);
}

QTEST_APPLESS_MAIN(TestMeasurement)
#include "tst_measurement.moc"
