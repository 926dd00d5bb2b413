#include "core/measurement.h"

#include <QTest>

#include <cmath>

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
    void clearMarksKeepsSelection();
    void rectIsMeanOfSharedSides();
    void fitToView_data();
    void fitToView();
    void fitKeepsPreviousFitForEmptySizes_data();
    void fitKeepsPreviousFitForEmptySizes();
    void mappingRoundTrips();
    void hitRadius_data();
    void hitRadius();
    void hitNeedsLoadedAndFittedPhoto();
    void overlappingMarksGrabLowestIndex();
    void dragKeepsGrabOffset();
    void dragIsNotClampedAndMayCross();
    void missedPressKeepsSelectionAndRecordsPointer();
    void pressWithoutPhotoGrabsNothing();
    void moveWithoutGrabMovesNothing();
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

void TestMeasurement::clearMarksKeepsSelection()
{
    MeasurementState s = photoState(400, 300);
    s.selectedMark = 2;
    clearMarks(s);
    for (const MarkPoint& m : s.marks) {
        QCOMPARE(m.x, 0.0);
        QCOMPARE(m.y, 0.0);
    }
    QCOMPARE(s.measureRect.right, 0.0);
    QCOMPARE(s.selectedMark, 2);
    QVERIFY(s.imageLoaded);
}

void TestMeasurement::rectIsMeanOfSharedSides()
{
    MeasurementState s;
    s.marks = {MarkPoint{100, 100}, MarkPoint{300, 120}, MarkPoint{320, 300}, MarkPoint{90, 280}};
    updateMeasureRect(s);
    QCOMPARE(s.measureRect.left, 95.0);
    QCOMPARE(s.measureRect.right, 310.0);
    QCOMPARE(s.measureRect.top, 110.0);
    QCOMPARE(s.measureRect.bottom, 290.0);
}

void TestMeasurement::fitToView_data()
{
    QTest::addColumn<int>("imageW");
    QTest::addColumn<int>("imageH");
    QTest::addColumn<int>("areaW");
    QTest::addColumn<int>("areaH");
    QTest::addColumn<double>("displayW");
    QTest::addColumn<double>("displayH");
    QTest::addColumn<double>("offsetX");
    QTest::addColumn<double>("offsetY");
    QTest::addColumn<double>("scale");
    QTest::newRow("4000x3000 in 873x748 letterboxes vertically")
        << 4000 << 3000 << 873 << 748 << 873.0 << 654.75 << 0.0 << 46.625 << 4.581901489117984;
    QTest::newRow("3000x4000 in 873x748 letterboxes horizontally")
        << 3000 << 4000 << 873 << 748 << 561.0 << 748.0 << 156.0 << 0.0 << 4000.0 / 748.0;
    QTest::newRow("equal aspect takes the height branch")
        << 800 << 600 << 400 << 300 << 400.0 << 300.0 << 0.0 << 0.0 << 2.0;
    QTest::newRow("640x480 is enlarged")
        << 640 << 480 << 873 << 748 << 873.0 << 654.75 << 0.0 << 46.625 << 640.0 / 873.0;
}

void TestMeasurement::fitToView()
{
    QFETCH(int, imageW);
    QFETCH(int, imageH);
    QFETCH(int, areaW);
    QFETCH(int, areaH);
    QFETCH(double, displayW);
    QFETCH(double, displayH);
    QFETCH(double, offsetX);
    QFETCH(double, offsetY);
    QFETCH(double, scale);
    MeasurementState s = photoState(imageW, imageH);
    ::fitToView(s, areaW, areaH);
    QCOMPARE(s.viewFit.displayWidth, displayW);
    QCOMPARE(s.viewFit.displayHeight, displayH);
    QCOMPARE(s.viewFit.offsetX, offsetX);
    QCOMPARE(s.viewFit.offsetY, offsetY);
    QCOMPARE(s.viewFit.scaleX, scale);
    QVERIFY(std::abs(s.viewFit.scaleY - scale) < 1e-12);
}

void TestMeasurement::fitKeepsPreviousFitForEmptySizes_data()
{
    QTest::addColumn<int>("imageW");
    QTest::addColumn<int>("imageH");
    QTest::addColumn<int>("areaW");
    QTest::addColumn<int>("areaH");
    QTest::newRow("paint area width 0") << 4000 << 3000 << 0 << 748;
    QTest::newRow("paint area height negative") << 4000 << 3000 << 873 << -1;
    QTest::newRow("photo height 0") << 4000 << 0 << 873 << 748;
}

void TestMeasurement::fitKeepsPreviousFitForEmptySizes()
{
    QFETCH(int, imageW);
    QFETCH(int, imageH);
    QFETCH(int, areaW);
    QFETCH(int, areaH);
    MeasurementState s = photoState(4000, 3000);
    ::fitToView(s, 873, 748);
    const ViewFit before = s.viewFit;
    s.imageWidth = imageW;
    s.imageHeight = imageH;
    ::fitToView(s, areaW, areaH);
    QCOMPARE(s.viewFit.scaleX, before.scaleX);
    QCOMPARE(s.viewFit.offsetY, before.offsetY);
    QCOMPARE(s.viewFit.displayWidth, before.displayWidth);
}

void TestMeasurement::mappingRoundTrips()
{
    MeasurementState s = photoState(4000, 3000);
    ::fitToView(s, 873, 748);
    const ScreenPoint p = imageToScreen(s.viewFit, 1000, 750);
    QVERIFY(std::abs(p.x - 218.25) < 1e-9);
    QVERIFY(std::abs(p.y - 210.3125) < 1e-9);
    const MarkPoint back = screenToImage(s.viewFit, p.x, p.y);
    QVERIFY(std::abs(back.x - 1000) < 1e-9);
    QVERIFY(std::abs(back.y - 750) < 1e-9);
}

void TestMeasurement::hitRadius_data()
{
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    QTest::addColumn<int>("expected");
    QTest::newRow("on the mark") << 0 << 0 << 0;
    QTest::newRow("11,4 is about 11.70: hit") << 11 << 4 << 0;
    QTest::newRow("exactly 12 to the right: miss") << 12 << 0 << -1;
    QTest::newRow("exactly 12 above: miss") << 0 << -12 << -1;
    QTest::newRow("8,8 is about 11.31: hit") << 8 << 8 << 0;
    QTest::newRow("9,8 is about 12.04: miss") << 9 << 8 << -1;
}

void TestMeasurement::hitRadius()
{
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(int, expected);
    // 800x600 in 400x300: scale 2, no offsets, so mark 0 at (200,150) maps to (100,75) exactly.
    MeasurementState s = photoState(800, 600);
    ::fitToView(s, 400, 300);
    QCOMPARE(hitTestMark(s, 100 + dx, 75 + dy), expected);
}

void TestMeasurement::hitNeedsLoadedAndFittedPhoto()
{
    MeasurementState s = photoState(800, 600);
    ::fitToView(s, 400, 300);
    s.imageLoaded = false;
    QCOMPARE(hitTestMark(s, 100, 75), -1);

    // A zero-size photo never gets a fit; its marks all sit at the origin.
    MeasurementState empty;
    empty.imageLoaded = true;
    placeDefaultMarks(empty);
    ::fitToView(empty, 400, 300);
    QCOMPARE(hitTestMark(empty, 0, 0), -1);
}

void TestMeasurement::overlappingMarksGrabLowestIndex()
{
    MeasurementState s = photoState(800, 600);
    s.marks[1] = s.marks[2] = MarkPoint{400, 400};
    s.marks[3] = MarkPoint{402, 400};
    beginDrag(s, 200, 200, 400, 300);
    QCOMPARE(s.selectedMark, 1);
}

void TestMeasurement::dragKeepsGrabOffset()
{
    MeasurementState s = photoState(4000, 3000);
    ::fitToView(s, 873, 748);
    const ScreenPoint p = imageToScreen(s.viewFit, s.marks[2].x, s.marks[2].y);
    const int px = static_cast<int>(std::lround(p.x)) + 5;
    const int py = static_cast<int>(std::lround(p.y));
    const MarkPoint before = s.marks[2];
    beginDrag(s, px, py, 873, 748);
    QCOMPARE(s.selectedMark, 2);
    QVERIFY(dragTo(s, px + 10, py));
    QVERIFY(std::abs(s.marks[2].x - (before.x + 10 * s.viewFit.scaleX)) < 1e-9);
    QVERIFY(std::abs(s.marks[2].y - before.y) < 1e-9);
    const ScreenPoint after = imageToScreen(s.viewFit, s.marks[2].x, s.marks[2].y);
    QVERIFY(std::abs((px + 10 - after.x) - (px - p.x)) < 1e-9);  // same offset from the pointer
    QCOMPARE(s.measureRect.right, (s.marks[1].x + s.marks[2].x) * 0.5);
    QCOMPARE(s.lastPointerX, px + 10);
    endDrag(s);
    QCOMPARE(s.selectedMark, -1);
    QCOMPARE(s.lastPointerX, px + 10);
}

void TestMeasurement::dragIsNotClampedAndMayCross()
{
    MeasurementState s = photoState(800, 600);
    beginDrag(s, 100, 75, 400, 300);  // mark 0
    QVERIFY(dragTo(s, 390, -50));
    QCOMPARE(s.marks[0].x, 780.0);
    QCOMPARE(s.marks[0].y, -100.0);
    endDrag(s);
    beginDrag(s, 100, 225, 400, 300);  // mark 3
    QCOMPARE(s.selectedMark, 3);
    QVERIFY(dragTo(s, 500, 225));
    QCOMPARE(s.marks[3].x, 1000.0);
    QVERIFY(s.measureRect.left > s.measureRect.right);
    QCOMPARE(s.measureRect.left, 890.0);
}

void TestMeasurement::missedPressKeepsSelectionAndRecordsPointer()
{
    MeasurementState s = photoState(800, 600);
    s.selectedMark = 1;
    beginDrag(s, 5, 6, 400, 300);
    QCOMPARE(s.selectedMark, 1);
    QCOMPARE(s.lastPointerX, 5);
    QCOMPARE(s.lastPointerY, 6);
    QCOMPARE(s.viewFit.scaleX, 2.0);  // the press refits
}

void TestMeasurement::pressWithoutPhotoGrabsNothing()
{
    MeasurementState s;
    beginDrag(s, 0, 0, 400, 300);
    QCOMPARE(s.selectedMark, -1);
    QCOMPARE(s.lastPointerX, 0);
    beginDrag(s, 17, 19, 400, 300);
    QCOMPARE(s.lastPointerY, 19);
    QCOMPARE(s.selectedMark, -1);
}

void TestMeasurement::moveWithoutGrabMovesNothing()
{
    MeasurementState s = photoState(800, 600);
    ::fitToView(s, 400, 300);
    const auto marks = s.marks;
    QVERIFY(!dragTo(s, 100, 75));
    QCOMPARE(s.lastPointerX, 100);
    QCOMPARE(s.marks[0].x, marks[0].x);
}

QTEST_APPLESS_MAIN(TestMeasurement)
#include "tst_measurement.moc"
