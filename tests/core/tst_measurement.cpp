/*
 * Tests the geometry between a photo, the paint area that shows it and the four marks on it. A
 * state is given a photo size and default marks, then fitted to an area, and after that zoomed,
 * panned, pressed, dragged or nudged. Marks are kept in image pixels and pointers in paint-area
 * pixels; a scale is image pixels per paint-area pixel, so zooming in makes it smaller. QCOMPARE
 * on doubles is relative and needs an expected zero to be met exactly, which is why mapped values
 * are often checked by absolute difference.
 */
#include "core/measurement.h"

#include <QTest>

#include <cmath>

namespace {

// The marks are derived from the photo size, so the size must be set first. No fit is made here: a
// test that needs one calls ::fitToView or has beginDrag() do it.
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
    // Inside the class this name hides the free function under test, so the slots have to call
    // ::fitToView.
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
    void zeroSizePhotoNeverGrabs_data();
    void zeroSizePhotoNeverGrabs();
    void viewMapping_data();
    void viewMapping();
    void zoomKeepsThePointUnderThePointer_data();
    void zoomKeepsThePointUnderThePointer();
    void zoomLimits();
    void panLimits_data();
    void panLimits();
    void nudgeMovesOnePaintAreaPixel_data();
    void nudgeMovesOnePaintAreaPixel();
    void hitAndDragFollowTheZoom();
};

void TestMeasurement::defaultMarks_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<double>("x1");
    QTest::addColumn<double>("x3");
    QTest::addColumn<double>("y1");
    QTest::addColumn<double>("y3");
    // Marks sit at one and three quarters of each side: 4000 / 4 = 1000 and 3000 * 3 / 4 = 2250.
    QTest::newRow("4000x3000 quarters") << 4000 << 3000 << 1000.0 << 3000.0 << 750.0 << 2250.0;
    // Fractions are kept: 1001 / 4 stays 250.25 and is not rounded to a whole pixel.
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
    // The index goes round the photo: 0 top left, 1 top right, 2 bottom right, 3 bottom left. The
    // rectangle's sides depend on this order.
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
    // Marks and rectangle are reset together, while the selection and the loaded flag stay as they
    // were.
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
    // No two marks line up, so each side is a true mean: left (100 + 90) / 2 = 95, right (300 +
    // 320) / 2 = 310, top (100 + 120) / 2 = 110, bottom (300 + 280) / 2 = 290.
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
    // The width limits the fit: 873 * 3000 / 4000 = 654.75 high, and half of the remaining 93.25
    // is the offset 46.625. The scale is 4000 / 873.
    QTest::newRow("4000x3000 in 873x748 letterboxes vertically")
        << 4000 << 3000 << 873 << 748 << 873.0 << 654.75 << 0.0 << 46.625 << 4.581901489117984;
    // The height limits the fit: 748 * 3000 / 4000 = 561 wide, which leaves (873 - 561) / 2 = 156
    // on either side.
    QTest::newRow("3000x4000 in 873x748 letterboxes horizontally")
        << 3000 << 4000 << 873 << 748 << 561.0 << 748.0 << 156.0 << 0.0 << 4000.0 / 748.0;
    QTest::newRow("equal aspect takes the height branch")
        << 800 << 600 << 400 << 300 << 400.0 << 300.0 << 0.0 << 0.0 << 2.0;
    // A scale below 1 means enlargement; the fit does not stop at the photo's own size.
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
    // One expected scale serves both axes because the fit keeps the aspect ratio; the vertical one
    // may differ by rounding.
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
    // The empty size is set only after a good fit, so there are real values to keep and to compare
    // with.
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
    // 1000 / 4.5819 = 218.25 without a side offset; 750 / 4.5819 + 46.625 = 210.3125.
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
    // A hit needs a distance below 12 paint-area pixels, so the boundary itself misses.
    QTest::newRow("exactly 12 to the right: miss") << 12 << 0 << -1;
    QTest::newRow("exactly 12 above: miss") << 0 << -12 << -1;
    QTest::newRow("8,8 is about 11.31: hit") << 8 << 8 << 0;
    // Both axes are under 12 but the distance is not: a square test area instead of a circle would
    // fail here.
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
    // Fit and marks are still in place and the pointer is right on mark 0, so the flag alone
    // decides.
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
    // On screen marks 1 and 2 share (200, 200) and mark 3 is at (201, 200), so all three are
    // within reach of the press.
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
    // Mark 2 maps to (654.75, 537.6875). The press at (660, 538) is 5.25 to its right, inside the
    // hit radius.
    const int px = static_cast<int>(std::lround(p.x)) + 5;
    const int py = static_cast<int>(std::lround(p.y));
    const MarkPoint before = s.marks[2];
    beginDrag(s, px, py, 873, 748);
    QCOMPARE(s.selectedMark, 2);
    QVERIFY(dragTo(s, px + 10, py));
    // The mark moves by the pointer's 10 pixels times the scale, about 45.8 image pixels, instead
    // of jumping to the pointer.
    QVERIFY(std::abs(s.marks[2].x - (before.x + 10 * s.viewFit.scaleX)) < 1e-9);
    QVERIFY(std::abs(s.marks[2].y - before.y) < 1e-9);
    const ScreenPoint after = imageToScreen(s.viewFit, s.marks[2].x, s.marks[2].y);
    QVERIFY(std::abs((px + 10 - after.x) - (px - p.x)) < 1e-9);  // same offset from the pointer
    QCOMPARE(s.measureRect.right, (s.marks[1].x + s.marks[2].x) * 0.5);
    QCOMPARE(s.lastPointerX, px + 10);
    endDrag(s);
    // Ending the drag drops the selection but keeps the last pointer position.
    QCOMPARE(s.selectedMark, -1);
    QCOMPARE(s.lastPointerX, px + 10);
}

void TestMeasurement::dragIsNotClampedAndMayCross()
{
    MeasurementState s = photoState(800, 600);
    beginDrag(s, 100, 75, 400, 300);  // mark 0
    // The press was exactly on the mark, so there is no grab offset: 390 * 2 = 780, and -50 * 2 =
    // -100 lies above the photo.
    QVERIFY(dragTo(s, 390, -50));
    QCOMPARE(s.marks[0].x, 780.0);
    QCOMPARE(s.marks[0].y, -100.0);
    endDrag(s);
    beginDrag(s, 100, 225, 400, 300);  // mark 3
    QCOMPARE(s.selectedMark, 3);
    QVERIFY(dragTo(s, 500, 225));
    QCOMPARE(s.marks[3].x, 1000.0);
    QVERIFY(s.measureRect.left > s.measureRect.right);
    // (780 + 1000) / 2 = 890, while the right side is still at 600. Crossed sides are kept as they
    // are, not swapped.
    QCOMPARE(s.measureRect.left, 890.0);
}

void TestMeasurement::missedPressKeepsSelectionAndRecordsPointer()
{
    MeasurementState s = photoState(800, 600);
    s.selectedMark = 1;
    // The nearest mark is at (100, 75), far out of reach. A miss is not a way to deselect.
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
    // A second press away from (0, 0) shows that the pointer is recorded even without a photo.
    beginDrag(s, 17, 19, 400, 300);
    QCOMPARE(s.lastPointerY, 19);
    QCOMPARE(s.selectedMark, -1);
}

void TestMeasurement::moveWithoutGrabMovesNothing()
{
    MeasurementState s = photoState(800, 600);
    ::fitToView(s, 400, 300);
    const auto marks = s.marks;
    // The pointer is right on mark 0, but a move alone grabs nothing. The result false says that
    // no mark moved; the pointer position is recorded all the same.
    QVERIFY(!dragTo(s, 100, 75));
    QCOMPARE(s.lastPointerX, 100);
    QCOMPARE(s.marks[0].x, marks[0].x);
}

void TestMeasurement::zeroSizePhotoNeverGrabs_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("px");
    QTest::addColumn<int>("py");
    // After an 800 x 600 photo in 400 x 300 (scale 2); the new photo's default marks all sit
    // on one edge, which the old fit would put at (0, 75) or (100, 0).
    QTest::newRow("width 0 after a fitted photo") << 0 << 600 << 0 << 75;
    QTest::newRow("height 0 after a fitted photo") << 800 << 0 << 100 << 0;
}

void TestMeasurement::zeroSizePhotoNeverGrabs()
{
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(int, px);
    QFETCH(int, py);
    // This fit outlives the change of size below, so a usable fit alone must not be enough for a
    // hit, a zoom or a nudge: the photo's present size counts too.
    MeasurementState s = photoState(800, 600);
    ::fitToView(s, 400, 300);
    s.imageWidth = w;
    s.imageHeight = h;
    placeDefaultMarks(s);
    QCOMPARE(hitTestMark(s, px, py), -1);
    QCOMPARE(beginDrag(s, px, py, 400, 300), -1);
    QCOMPARE(s.selectedMark, -1);
    QVERIFY(!zoomAt(s, px, py, 2.0, 400, 300));
    QVERIFY(!nudgeMark(s, 0, 1, 0));
}

void TestMeasurement::viewMapping_data()
{
    // A 4000 x 3000 photo in 873 x 748: fit scale 4.5819..., offsetY 46.625. Zooming by
    // 4 about the area's middle (436.5, 374) gives offsets -1309.5 and -935.5.
    QTest::addColumn<double>("factor");
    QTest::addColumn<QPointF>("pan");
    QTest::addColumn<QPointF>("image");
    QTest::addColumn<QPointF>("screen");
    QTest::addColumn<double>("percent");
    // The percentage is 100 divided by the scale, about 21.8 for the fitted view.
    const double fitPercent = 100.0 / 4.581901489117984;
    QTest::newRow("fitted: today's mapping") << 1.0 << QPointF() << QPointF(1000, 750)
                                             << QPointF(218.25, 210.3125) << fitPercent;
    QTest::newRow("fitted: photo corner") << 1.0 << QPointF() << QPointF(4000, 3000)
                                          << QPointF(873, 701.375) << fitPercent;
    QTest::newRow("4x about the middle: the middle stays") << 4.0 << QPointF() << QPointF(2000, 1500)
                                                            << QPointF(436.5, 374) << 4 * fitPercent;
    // At a quarter of the fit scale the mark is 1000 / 1.1455 = 873 left of the middle: 436.5 -
    // 873 = -436.5.
    QTest::newRow("4x about the middle: a default mark") << 4.0 << QPointF() << QPointF(1000, 750)
                                                          << QPointF(-436.5, -280.75) << 4 * fitPercent;
    // A pan is given in paint-area pixels and is simply added to the position, whatever the zoom:
    // -436.5 + 300 = -136.5.
    QTest::newRow("4x, panned by (300, 200)") << 4.0 << QPointF(300, 200) << QPointF(1000, 750)
                                              << QPointF(-136.5, -80.75) << 4 * fitPercent;
    // The factor 1e6 is cut to the limit. Image point (2000, 1500) stays at the middle, so one
    // image pixel further is 32 paint-area pixels away.
    QTest::newRow("closest zoom: one image pixel is 32 paint-area pixels")
        << 1e6 << QPointF() << QPointF(2001, 1501) << QPointF(436.5 + 32, 374 + 32) << 3200.0;
}

void TestMeasurement::viewMapping()
{
    QFETCH(double, factor);
    QFETCH(QPointF, pan);
    QFETCH(QPointF, image);
    QFETCH(QPointF, screen);
    QFETCH(double, percent);
    MeasurementState s = photoState(4000, 3000);
    ::fitToView(s, 873, 748);
    // A factor of 1 marks the fitted rows, which make no zoom call at all.
    if (factor != 1.0)
        QVERIFY(zoomAt(s, 436.5, 374, factor, 873, 748));
    if (!pan.isNull())
        QVERIFY(panBy(s, pan.x(), pan.y(), 873, 748));
    QCOMPARE(s.zoomed, factor != 1.0);

    const ScreenPoint p = imageToScreen(s, image.x(), image.y());
    // 17 significant digits tell any two doubles apart, so even a tiny miss shows in the message.
    QVERIFY2(std::abs(p.x - screen.x()) < 1e-9 && std::abs(p.y - screen.y()) < 1e-9,
             qPrintable(QStringLiteral("(%1, %2)").arg(p.x, 0, 'g', 17).arg(p.y, 0, 'g', 17)));
    const MarkPoint back = screenToImage(s, p.x, p.y);
    QVERIFY(std::abs(back.x - image.x()) < 1e-9);
    QVERIFY(std::abs(back.y - image.y()) < 1e-9);
    QVERIFY(std::abs(zoomPercent(s) - percent) < 1e-9);
    if (factor == 1.0) {
        // The fitted view is the fit itself, bit for bit.
        const ScreenPoint fitted = imageToScreen(s.viewFit, image.x(), image.y());
        QCOMPARE(p.x, fitted.x);
        QCOMPARE(p.y, fitted.y);
        const MarkPoint fittedBack = screenToImage(s.viewFit, 17, 300);
        QCOMPARE(screenToImage(s, 17, 300).x, fittedBack.x);
        QCOMPARE(screenToImage(s, 17, 300).y, fittedBack.y);
    }
}

void TestMeasurement::zoomKeepsThePointUnderThePointer_data()
{
    QTest::addColumn<QList<double>>("factors");
    QTest::addColumn<QPointF>("pointer");
    QTest::newRow("one wheel step in at a mark") << QList<double>{1.25} << QPointF(218, 210);
    QTest::newRow("three steps in near the photo's top-left corner")
        << QList<double>{1.25, 1.25, 1.25} << QPointF(3.5, 50.25);
    // 1.25 * 1.25 * 0.8 = 1.25, so the view ends one step in and still counts as zoomed.
    QTest::newRow("in twice, out once") << QList<double>{1.25, 1.25, 0.8} << QPointF(700, 600);
    QTest::newRow("in 20 times, beyond the closest zoom") << QList<double>(20, 1.25) << QPointF(500, 400);
}

void TestMeasurement::zoomKeepsThePointUnderThePointer()
{
    QFETCH(QList<double>, factors);
    QFETCH(QPointF, pointer);
    MeasurementState s = photoState(4000, 3000);
    ::fitToView(s, 873, 748);
    // Taken once, before the first step: comparing each later view with it also catches drift that
    // adds up over several steps.
    const MarkPoint under = screenToImage(s, pointer.x(), pointer.y());
    for (const double factor : factors) {
        zoomAt(s, pointer.x(), pointer.y(), factor, 873, 748);
        const MarkPoint now = screenToImage(s, pointer.x(), pointer.y());
        QVERIFY2(std::abs(now.x - under.x) < 1e-9 && std::abs(now.y - under.y) < 1e-9,
                 qPrintable(QStringLiteral("(%1, %2) became (%3, %4)")
                                .arg(under.x).arg(under.y).arg(now.x).arg(now.y)));
    }
    QVERIFY(s.zoomed);
    QVERIFY(zoomPercent(s) <= 3200.0 + 1e-9);
}

void TestMeasurement::zoomLimits()
{
    MeasurementState s = photoState(4000, 3000);
    ::fitToView(s, 873, 748);
    const ViewFit fit = s.viewFit;
    // The fit is the least zoom.
    QVERIFY(!zoomAt(s, 100, 100, 0.8, 873, 748));
    QVERIFY(!s.zoomed);

    // Steps in and as many out come back to the fitted view exactly, whatever the rounding.
    for (int i = 0; i < 7; ++i)
        QVERIFY(zoomAt(s, 123, 456, 1.25, 873, 748));
    // Seven steps in make 1.25^7, about 4.77 times the fit and well below the limit. Six steps out
    // leave 1.25, still zoomed; the seventh must land on the fit and clear the flag.
    for (int i = 0; i < 6; ++i)
        QVERIFY(zoomAt(s, 123, 456, 0.8, 873, 748));
    QVERIFY(s.zoomed);
    QVERIFY(zoomAt(s, 123, 456, 0.8, 873, 748));
    QVERIFY(!s.zoomed);
    QCOMPARE(currentView(s).scaleX, fit.scaleX);
    QCOMPARE(currentView(s).offsetY, fit.offsetY);

    // 32 paint-area pixels per image pixel is the most; a step beyond changes nothing.
    QVERIFY(zoomAt(s, 400, 300, 1e9, 873, 748));
    QCOMPARE(zoomPercent(s), 3200.0);
    QVERIFY(!zoomAt(s, 400, 300, 1.25, 873, 748));

    // A photo already enlarged beyond the closest zoom by the fit cannot be zoomed.
    MeasurementState tiny = photoState(20, 15);
    // The fit enlarges 20 x 15 by 873 / 20 = 43.65, already more than 32.
    QVERIFY(!zoomAt(tiny, 400, 300, 1.25, 873, 748));
    QVERIFY(!tiny.zoomed);
    // The first photo is still at its closest zoom here, so the reset has something to undo.
    resetZoom(s);
    QVERIFY(!s.zoomed);
}

void TestMeasurement::panLimits_data()
{
    // 4x about the middle of 873 x 748: the photo is 3492 x 2619 at (-1309.5, -935.5).
    // Its edges may come to the middle of the area (436.5, 374), no further.
    QTest::addColumn<QPointF>("pan");
    QTest::addColumn<QPointF>("offset");
    // Added in full: -1309.5 - 500 = -1809.5 and -935.5 + 200 = -735.5.
    QTest::newRow("within the limits") << QPointF(-500, 200) << QPointF(-1809.5, -735.5);
    QTest::newRow("far right and down: left and top edges stop at the middle")
        << QPointF(1e6, 1e6) << QPointF(436.5, 374);
    // With its right edge at the middle, the photo starts at 436.5 - 3492 = -3055.5. This row is
    // not pushed again in the test, since a pan by (10, 10) would lead back inside the limits.
    QTest::newRow("far left and up: right and bottom edges stop at the middle")
        << QPointF(-1e6, -1e6) << QPointF(436.5 - 3492, 374 - 2619);
}

void TestMeasurement::panLimits()
{
    QFETCH(QPointF, pan);
    QFETCH(QPointF, offset);
    MeasurementState s = photoState(4000, 3000);
    ::fitToView(s, 873, 748);
    const ViewFit fit = s.viewFit;
    // The result tells whether the view moved, so it is false here and again at a limit.
    QVERIFY(!panBy(s, 50, 50, 873, 748));  // nothing to pan in the fitted view
    QCOMPARE(currentView(s).offsetY, fit.offsetY);

    QVERIFY(zoomAt(s, 436.5, 374, 4.0, 873, 748));
    QVERIFY(panBy(s, pan.x(), pan.y(), 873, 748));
    QVERIFY(std::abs(currentView(s).offsetX - offset.x()) < 1e-9);
    QVERIFY(std::abs(currentView(s).offsetY - offset.y()) < 1e-9);
    // Pushing on at the limit changes nothing.
    if (pan.x() > 1e5)
        QVERIFY(!panBy(s, 10, 10, 873, 748));
}

void TestMeasurement::nudgeMovesOnePaintAreaPixel_data()
{
    // 4000 x 3000 in 400 x 300: fit scale 10, so zoom factors 10, 40 and 320 give 1, 4 and
    // 32 paint-area pixels per image pixel.
    QTest::addColumn<double>("factor");
    QTest::addColumn<QPointF>("step");
    QTest::addColumn<QPointF>("moved");  // image pixels
    // A step is multiplied by the current scale: 1 * 10 = 10 when fitted, 10 / 40 = 0.25 at 400 %,
    // and 10 / 320 = 0.03125 at 3200 %.
    QTest::newRow("fitted: 10 image pixels") << 1.0 << QPointF(1, 0) << QPointF(10, 0);
    QTest::newRow("100 %: one image pixel") << 10.0 << QPointF(1, 0) << QPointF(1, 0);
    QTest::newRow("400 %: a quarter") << 40.0 << QPointF(0, -1) << QPointF(0, -0.25);
    QTest::newRow("3200 %: a 32nd") << 320.0 << QPointF(-1, 0) << QPointF(-0.03125, 0);
    QTest::newRow("3200 %, ten at once") << 320.0 << QPointF(0, 10) << QPointF(0, 0.3125);
}

void TestMeasurement::nudgeMovesOnePaintAreaPixel()
{
    QFETCH(double, factor);
    QFETCH(QPointF, step);
    QFETCH(QPointF, moved);
    MeasurementState s = photoState(4000, 3000);
    ::fitToView(s, 400, 300);
    if (factor != 1.0)
        QVERIFY(zoomAt(s, 200, 150, factor, 400, 300));
    const auto before = s.marks;
    const ScreenPoint screenBefore = imageToScreen(s, before[2].x, before[2].y);
    // No area size is passed: the step is converted with the view already in the state, so a fit
    // must come first. The mark need not be visible; at factor 320 it is at x = 200 + (3000 -
    // 2000) * 32 = 32200.
    QVERIFY(nudgeMark(s, 2, step.x(), step.y()));
    QCOMPARE(s.marks[2].x, before[2].x + moved.x());
    QCOMPARE(s.marks[2].y, before[2].y + moved.y());
    const ScreenPoint screenAfter = imageToScreen(s, s.marks[2].x, s.marks[2].y);
    QVERIFY(std::abs(screenAfter.x - screenBefore.x - step.x()) < 1e-9);
    QVERIFY(std::abs(screenAfter.y - screenBefore.y - step.y()) < 1e-9);
    QCOMPARE(s.measureRect.right, (s.marks[1].x + s.marks[2].x) * 0.5);
    QCOMPARE(s.marks[0].x, before[0].x);
    // Only indexes 0 to 3 are marks; others on either side are refused.
    QVERIFY(!nudgeMark(s, 4, 1, 0));
    QVERIFY(!nudgeMark(s, -1, 1, 0));
}

void TestMeasurement::hitAndDragFollowTheZoom()
{
    // 800 x 600 in 400 x 300 (scale 2), zoomed 4 times about (0, 0): scale 0.5, offsets 0.
    // Mark 0 at (200, 150) is at (400, 300) on screen, outside the fitted view's reach.
    MeasurementState s = photoState(800, 600);
    ::fitToView(s, 400, 300);
    QVERIFY(zoomAt(s, 0, 0, 4.0, 400, 300));
    QCOMPARE(currentView(s).scaleX, 0.5);
    QCOMPARE(hitTestMark(s, 100, 75), -1);  // where the fitted view would have it
    // The press is 5 to the right of the mark, within the radius, and counts although x = 405 is
    // beyond the area's width of 400.
    QCOMPARE(beginDrag(s, 405, 300, 400, 300), 0);
    QVERIFY(s.zoomed);  // the press refits but keeps the zoom
    QVERIFY(dragTo(s, 415, 290));
    // The pointer moved by (10, -10), which at scale 0.5 is (5, -5) in the image. Without the kept
    // grab offset x would be 415 * 0.5 = 207.5.
    QCOMPARE(s.marks[0].x, 205.0);
    QCOMPARE(s.marks[0].y, 145.0);
}

QTEST_APPLESS_MAIN(TestMeasurement)
#include "tst_measurement.moc"
