/*
 * Checks the mapping between photo pixels and paint-area pixels, and the zooming, panning,
 * hitting, dragging and nudging built on it. fitToView stores a fit in the MarkView, zoomAt and
 * panBy change the view on top of it, and hitTestMark, dragTo and nudgeMark work through the
 * resulting view. A press goes through beginDrag, which refits, looks for a mark and records the
 * pointer; dragTo then moves the selected mark and the measure rectangle, and endDrag lets it go.
 * Scales are image pixels per paint-area pixel, so a smaller scale means a closer view.
 */
#include "core/markview.h"

#include <QTest>

#include <cmath>

namespace {

// The default marks lie at a quarter and three quarters of the width and height: 800 x 600 puts
// them at (200, 150), (600, 150), (600, 450) and (200, 450), numbered clockwise from the top left.
// Many numbers below start from these.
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

class TestMarkView : public QObject {
    Q_OBJECT

private slots:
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

void TestMarkView::fitToView_data()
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
    // The width decides: 4000 / 873 = 4.58 image pixels per paint-area pixel, the height becomes
    // 3000 / 4.58 = 654.75, and half of the 93.25 left over is the offset of 46.625.
    QTest::newRow("4000x3000 in 873x748 letterboxes vertically")
        << 4000 << 3000 << 873 << 748 << 873.0 << 654.75 << 0.0 << 46.625 << 4.581901489117984;
    // The height decides: a scale of 4000 / 748 makes the photo 561 wide, and (873 - 561) / 2 =
    // 156 stays free on either side.
    QTest::newRow("3000x4000 in 873x748 letterboxes horizontally")
        << 3000 << 4000 << 873 << 748 << 561.0 << 748.0 << 156.0 << 0.0 << 4000.0 / 748.0;
    // 800 / 600 equals 400 / 300, so width and height give the same scale of 2 and no border
    // remains.
    QTest::newRow("equal aspect takes the height branch")
        << 800 << 600 << 400 << 300 << 400.0 << 300.0 << 0.0 << 0.0 << 2.0;
    // The scale falls below 1, to about 0.73, because the fit also enlarges photos smaller than
    // the area.
    QTest::newRow("640x480 is enlarged")
        << 640 << 480 << 873 << 748 << 873.0 << 654.75 << 0.0 << 46.625 << 640.0 / 873.0;
}

void TestMarkView::fitToView()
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
    MarkView v;
    ::fitToView(v, s, areaW, areaH);
    QCOMPARE(v.viewFit.displayWidth, displayW);
    QCOMPARE(v.viewFit.displayHeight, displayH);
    QCOMPARE(v.viewFit.offsetX, offsetX);
    QCOMPARE(v.viewFit.offsetY, offsetY);
    QCOMPARE(v.viewFit.scaleX, scale);
    // The two scales may be rounded differently, so scaleY gets a tolerance against the value
    // expected for scaleX.
    QVERIFY(std::abs(v.viewFit.scaleY - scale) < 1e-12);
}

void TestMarkView::fitKeepsPreviousFitForEmptySizes_data()
{
    QTest::addColumn<int>("imageW");
    QTest::addColumn<int>("imageH");
    QTest::addColumn<int>("areaW");
    QTest::addColumn<int>("areaH");
    QTest::newRow("paint area width 0") << 4000 << 3000 << 0 << 748;
    QTest::newRow("paint area height negative") << 4000 << 3000 << 873 << -1;
    QTest::newRow("photo height 0") << 4000 << 0 << 873 << 748;
}

void TestMarkView::fitKeepsPreviousFitForEmptySizes()
{
    QFETCH(int, imageW);
    QFETCH(int, imageH);
    QFETCH(int, areaW);
    QFETCH(int, areaH);
    MeasurementState s = photoState(4000, 3000);
    MarkView v;
    ::fitToView(v, s, 873, 748);
    // Taken while both sizes are valid. A fit with an empty size must leave these numbers alone,
    // or later mapping would work with a zero or infinite scale.
    const ViewFit before = v.viewFit;
    s.imageWidth = imageW;
    s.imageHeight = imageH;
    ::fitToView(v, s, areaW, areaH);
    QCOMPARE(v.viewFit.scaleX, before.scaleX);
    QCOMPARE(v.viewFit.offsetY, before.offsetY);
    QCOMPARE(v.viewFit.displayWidth, before.displayWidth);
}

void TestMarkView::mappingRoundTrips()
{
    MeasurementState s = photoState(4000, 3000);
    MarkView v;
    ::fitToView(v, s, 873, 748);
    // 1000 / 4.5819 = 218.25, and 750 / 4.5819 = 163.6875 plus the offset 46.625 gives 210.3125.
    // The way back must take the offset off before it scales.
    const ScreenPoint p = imageToScreen(v.viewFit, 1000, 750);
    QVERIFY(std::abs(p.x - 218.25) < 1e-9);
    QVERIFY(std::abs(p.y - 210.3125) < 1e-9);
    const MarkPoint back = screenToImage(v.viewFit, p.x, p.y);
    QVERIFY(std::abs(back.x - 1000) < 1e-9);
    QVERIFY(std::abs(back.y - 750) < 1e-9);
}

void TestMarkView::hitRadius_data()
{
    // Offsets from the mark in paint-area pixels; expected is the mark's index, or -1 for a miss.
    // The distance is measured as a circle and must be strictly below 12: sqrt(121 + 16) = 11.70
    // hits, 12 itself does not.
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

void TestMarkView::hitRadius()
{
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(int, expected);
    // 800x600 in 400x300: scale 2, no offsets, so mark 0 at (200,150) maps to (100,75) exactly.
    MeasurementState s = photoState(800, 600);
    MarkView v;
    ::fitToView(v, s, 400, 300);
    QCOMPARE(hitTestMark(s, v, 100 + dx, 75 + dy), expected);
}

void TestMarkView::hitNeedsLoadedAndFittedPhoto()
{
    MeasurementState s = photoState(800, 600);
    MarkView v;
    ::fitToView(v, s, 400, 300);
    // The fit is still valid and mark 0 is exactly at (100, 75), so the loaded flag alone causes
    // the miss.
    s.imageLoaded = false;
    QCOMPARE(hitTestMark(s, v, 100, 75), -1);

    // A zero-size photo never gets a fit; its marks all sit at the origin.
    MeasurementState empty;
    MarkView emptyView;
    empty.imageLoaded = true;
    placeDefaultMarks(empty);
    ::fitToView(emptyView, empty, 400, 300);
    QCOMPARE(hitTestMark(empty, emptyView, 0, 0), -1);
}

void TestMarkView::overlappingMarksGrabLowestIndex()
{
    MeasurementState s = photoState(800, 600);
    MarkView v;
    // At scale 2 marks 1 and 2 are both at (200, 200) and mark 3 is one pixel to the right, so the
    // press has three marks within its radius. The view has no fit yet; beginDrag has to make one
    // before it can hit anything.
    s.marks[1] = s.marks[2] = MarkPoint{400, 400};
    s.marks[3] = MarkPoint{402, 400};
    beginDrag(s, v, 200, 200, 400, 300);
    QCOMPARE(v.selectedMark, 1);
}

void TestMarkView::dragKeepsGrabOffset()
{
    MeasurementState s = photoState(4000, 3000);
    MarkView v;
    ::fitToView(v, s, 873, 748);
    const ScreenPoint p = imageToScreen(v.viewFit, s.marks[2].x, s.marks[2].y);
    // Mark 2 is at (654.75, 537.6875) on screen, so the press goes to (660, 538), 5.25 to the
    // right of it. That is inside the hit radius yet off centre, so a drag that snapped the mark
    // to the pointer would show.
    const int px = static_cast<int>(std::lround(p.x)) + 5;
    const int py = static_cast<int>(std::lround(p.y));
    const MarkPoint before = s.marks[2];
    beginDrag(s, v, px, py, 873, 748);
    QCOMPARE(v.selectedMark, 2);
    QVERIFY(dragTo(s, v, px + 10, py));
    // 10 pointer pixels are 10 * 4.58 = 45.82 image pixels; y stays because the pointer moves
    // sideways only.
    QVERIFY(std::abs(s.marks[2].x - (before.x + 10 * v.viewFit.scaleX)) < 1e-9);
    QVERIFY(std::abs(s.marks[2].y - before.y) < 1e-9);
    const ScreenPoint after = imageToScreen(v.viewFit, s.marks[2].x, s.marks[2].y);
    QVERIFY(std::abs((px + 10 - after.x) - (px - p.x)) < 1e-9);  // same offset from the pointer
    QCOMPARE(s.measureRect.right, (s.marks[1].x + s.marks[2].x) * 0.5);
    QCOMPARE(v.lastPointerX, px + 10);
    endDrag(v);
    // Releasing sets the selection to -1 but leaves the last pointer position as it was.
    QCOMPARE(v.selectedMark, -1);
    QCOMPARE(v.lastPointerX, px + 10);
}

void TestMarkView::dragIsNotClampedAndMayCross()
{
    MeasurementState s = photoState(800, 600);
    MarkView v;
    beginDrag(s, v, 100, 75, 400, 300);  // mark 0
    // (390, -50) at scale 2 without offsets is the image point (780, -100), above the photo's top
    // edge. The press was exactly on the mark, so there is no grab offset to carry.
    QVERIFY(dragTo(s, v, 390, -50));
    QCOMPARE(s.marks[0].x, 780.0);
    QCOMPARE(s.marks[0].y, -100.0);
    endDrag(v);
    beginDrag(s, v, 100, 225, 400, 300);  // mark 3
    QCOMPARE(v.selectedMark, 3);
    QVERIFY(dragTo(s, v, 500, 225));
    QCOMPARE(s.marks[3].x, 1000.0);
    QVERIFY(s.measureRect.left > s.measureRect.right);
    // Marks 0 and 3 make the left side: (780 + 1000) / 2 = 890, past the right side at 600. The
    // rectangle keeps left greater than right instead of swapping them.
    QCOMPARE(s.measureRect.left, 890.0);
}

void TestMarkView::missedPressKeepsSelectionAndRecordsPointer()
{
    MeasurementState s = photoState(800, 600);
    MarkView v;
    // Set beforehand to tell a miss that leaves the selection from one that clears it. The press
    // at (5, 6) is far from the nearest mark at (100, 75).
    v.selectedMark = 1;
    beginDrag(s, v, 5, 6, 400, 300);
    QCOMPARE(v.selectedMark, 1);
    QCOMPARE(v.lastPointerX, 5);
    QCOMPARE(v.lastPointerY, 6);
    QCOMPARE(v.viewFit.scaleX, 2.0);  // the press refits
}

void TestMarkView::pressWithoutPhotoGrabsNothing()
{
    MeasurementState s;
    MarkView v;
    // A state without a photo size gets no fit, but the pointer is recorded all the same, which
    // the second press shows with nonzero coordinates.
    beginDrag(s, v, 0, 0, 400, 300);
    QCOMPARE(v.selectedMark, -1);
    QCOMPARE(v.lastPointerX, 0);
    beginDrag(s, v, 17, 19, 400, 300);
    QCOMPARE(v.lastPointerY, 19);
    QCOMPARE(v.selectedMark, -1);
}

void TestMarkView::moveWithoutGrabMovesNothing()
{
    MeasurementState s = photoState(800, 600);
    MarkView v;
    ::fitToView(v, s, 400, 300);
    const auto marks = s.marks;
    // The pointer is right on mark 0, but nothing is selected: dragTo goes by selectedMark and
    // makes no hit test of its own. It records the position even so.
    QVERIFY(!dragTo(s, v, 100, 75));
    QCOMPARE(v.lastPointerX, 100);
    QCOMPARE(s.marks[0].x, marks[0].x);
}

void TestMarkView::zeroSizePhotoNeverGrabs_data()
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

void TestMarkView::zeroSizePhotoNeverGrabs()
{
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(int, px);
    QFETCH(int, py);
    MeasurementState s = photoState(800, 600);
    MarkView v;
    ::fitToView(v, s, 400, 300);
    // The size changes without a successful new fit, so v still holds the old scale of 2. Hitting,
    // pressing, zooming and nudging have to look at the photo's size, since the old fit would
    // still give an answer.
    s.imageWidth = w;
    s.imageHeight = h;
    placeDefaultMarks(s);
    QCOMPARE(hitTestMark(s, v, px, py), -1);
    QCOMPARE(beginDrag(s, v, px, py, 400, 300), -1);
    QCOMPARE(v.selectedMark, -1);
    QVERIFY(!zoomAt(v, s, px, py, 2.0, 400, 300));
    QVERIFY(!nudgeMark(s, v, 0, 1, 0));
}

void TestMarkView::viewMapping_data()
{
    // A 4000 x 3000 photo in 873 x 748: fit scale 4.5819..., offsetY 46.625. Zooming by
    // 4 about the area's middle (436.5, 374) gives offsets -1309.5 and -935.5.
    QTest::addColumn<double>("factor");
    QTest::addColumn<QPointF>("pan");
    QTest::addColumn<QPointF>("image");
    QTest::addColumn<QPointF>("screen");
    QTest::addColumn<double>("percent");
    // The percentage is 100 divided by the scale, that is, paint-area pixels per image pixel: this
    // fit shows the photo at about 21.8 %.
    const double fitPercent = 100.0 / 4.581901489117984;
    QTest::newRow("fitted: today's mapping") << 1.0 << QPointF() << QPointF(1000, 750)
                                             << QPointF(218.25, 210.3125) << fitPercent;
    QTest::newRow("fitted: photo corner") << 1.0 << QPointF() << QPointF(4000, 3000)
                                          << QPointF(873, 701.375) << fitPercent;
    QTest::newRow("4x about the middle: the middle stays") << 4.0 << QPointF() << QPointF(2000, 1500)
                                                            << QPointF(436.5, 374) << 4 * fitPercent;
    // The fitted position is stretched away from the middle: 436.5 + 4 * (218.25 - 436.5) = -436.5
    // and 374 + 4 * (210.3125 - 374) = -280.75. Negative values lie to the left of the area or
    // above it.
    QTest::newRow("4x about the middle: a default mark") << 4.0 << QPointF() << QPointF(1000, 750)
                                                          << QPointF(-436.5, -280.75) << 4 * fitPercent;
    // The pan is in paint-area pixels and is added after the zoom: -436.5 + 300 = -136.5 and
    // -280.75 + 200 = -80.75.
    QTest::newRow("4x, panned by (300, 200)") << 4.0 << QPointF(300, 200) << QPointF(1000, 750)
                                              << QPointF(-136.5, -80.75) << 4 * fitPercent;
    // The factor of a million is cut to the limit. (2000, 1500) stays at the middle, so the point
    // one image pixel right and down of it lies 32 away both ways.
    QTest::newRow("closest zoom: one image pixel is 32 paint-area pixels")
        << 1e6 << QPointF() << QPointF(2001, 1501) << QPointF(436.5 + 32, 374 + 32) << 3200.0;
}

void TestMarkView::viewMapping()
{
    QFETCH(double, factor);
    QFETCH(QPointF, pan);
    QFETCH(QPointF, image);
    QFETCH(QPointF, screen);
    QFETCH(double, percent);
    MeasurementState s = photoState(4000, 3000);
    MarkView v;
    ::fitToView(v, s, 873, 748);
    if (factor != 1.0)
        QVERIFY(zoomAt(v, s, 436.5, 374, factor, 873, 748));
    // The pan has to follow the zoom, because a fitted view refuses to pan.
    if (!pan.isNull())
        QVERIFY(panBy(v, pan.x(), pan.y(), 873, 748));
    QCOMPARE(v.zoomed, factor != 1.0);

    const ScreenPoint p = imageToScreen(v, image.x(), image.y());
    QVERIFY2(std::abs(p.x - screen.x()) < 1e-9 && std::abs(p.y - screen.y()) < 1e-9,
             qPrintable(QStringLiteral("(%1, %2)").arg(p.x, 0, 'g', 17).arg(p.y, 0, 'g', 17)));
    const MarkPoint back = screenToImage(v, p.x, p.y);
    QVERIFY(std::abs(back.x - image.x()) < 1e-9);
    QVERIFY(std::abs(back.y - image.y()) < 1e-9);
    QVERIFY(std::abs(zoomPercent(v) - percent) < 1e-9);
    if (factor == 1.0) {
        // The fitted view is the fit itself, bit for bit.
        const ScreenPoint fitted = imageToScreen(v.viewFit, image.x(), image.y());
        QCOMPARE(p.x, fitted.x);
        QCOMPARE(p.y, fitted.y);
        const MarkPoint fittedBack = screenToImage(v.viewFit, 17, 300);
        QCOMPARE(screenToImage(v, 17, 300).x, fittedBack.x);
        QCOMPARE(screenToImage(v, 17, 300).y, fittedBack.y);
    }
}

void TestMarkView::zoomKeepsThePointUnderThePointer_data()
{
    QTest::addColumn<QList<double>>("factors");
    QTest::addColumn<QPointF>("pointer");
    QTest::newRow("one wheel step in at a mark") << QList<double>{1.25} << QPointF(218, 210);
    // The photo's corner is at (0, 46.625), so the pointer is 3.5 to the right of it and 3.625
    // below.
    QTest::newRow("three steps in near the photo's top-left corner")
        << QList<double>{1.25, 1.25, 1.25} << QPointF(3.5, 50.25);
    // 1.25 * 1.25 * 0.8 leaves 1.25, so the view still ends zoomed, as the check after the loop
    // expects.
    QTest::newRow("in twice, out once") << QList<double>{1.25, 1.25, 0.8} << QPointF(700, 600);
    QTest::newRow("in 20 times, beyond the closest zoom") << QList<double>(20, 1.25) << QPointF(500, 400);
}

void TestMarkView::zoomKeepsThePointUnderThePointer()
{
    QFETCH(QList<double>, factors);
    QFETCH(QPointF, pointer);
    MeasurementState s = photoState(4000, 3000);
    MarkView v;
    ::fitToView(v, s, 873, 748);
    // Taken once, before the first step, so that small shifts adding up over several steps would
    // show.
    const MarkPoint under = screenToImage(v, pointer.x(), pointer.y());
    for (const double factor : factors) {
        zoomAt(v, s, pointer.x(), pointer.y(), factor, 873, 748);
        const MarkPoint now = screenToImage(v, pointer.x(), pointer.y());
        QVERIFY2(std::abs(now.x - under.x) < 1e-9 && std::abs(now.y - under.y) < 1e-9,
                 qPrintable(QStringLiteral("(%1, %2) became (%3, %4)")
                                .arg(under.x).arg(under.y).arg(now.x).arg(now.y)));
    }
    QVERIFY(v.zoomed);
    QVERIFY(zoomPercent(v) <= 3200.0 + 1e-9);
}

void TestMarkView::zoomLimits()
{
    MeasurementState s = photoState(4000, 3000);
    MarkView v;
    ::fitToView(v, s, 873, 748);
    const ViewFit fit = v.viewFit;
    // The fit is the least zoom.
    QVERIFY(!zoomAt(v, s, 100, 100, 0.8, 873, 748));
    QVERIFY(!v.zoomed);

    // Steps in and as many out come back to the fitted view exactly, whatever the rounding.
    for (int i = 0; i < 7; ++i)
        QVERIFY(zoomAt(v, s, 123, 456, 1.25, 873, 748));
    // Six steps out leave 1.25 times the fit. The seventh brings the factor back to about 1, but
    // 0.8 is not exact in binary and could leave a trace of zoom; the view must then become the
    // fit itself.
    for (int i = 0; i < 6; ++i)
        QVERIFY(zoomAt(v, s, 123, 456, 0.8, 873, 748));
    QVERIFY(v.zoomed);
    QVERIFY(zoomAt(v, s, 123, 456, 0.8, 873, 748));
    QVERIFY(!v.zoomed);
    QCOMPARE(currentView(v).scaleX, fit.scaleX);
    QCOMPARE(currentView(v).offsetY, fit.offsetY);

    // 32 paint-area pixels per image pixel is the most; a step beyond changes nothing.
    QVERIFY(zoomAt(v, s, 400, 300, 1e9, 873, 748));
    // The huge factor is cut to the limit and still counts as a change, hence true above; the next
    // step in finds no room and returns false.
    QCOMPARE(zoomPercent(v), 3200.0);
    QVERIFY(!zoomAt(v, s, 400, 300, 1.25, 873, 748));

    // A photo already enlarged beyond the closest zoom by the fit cannot be zoomed.
    MeasurementState tiny = photoState(20, 15);
    // 873 / 20 = 43.65 paint-area pixels per image pixel, already more than 32, so a step in is
    // refused and the view stays fitted.
    MarkView tinyView;
    QVERIFY(!zoomAt(tinyView, tiny, 400, 300, 1.25, 873, 748));
    QVERIFY(!tinyView.zoomed);
    resetZoom(v);
    QVERIFY(!v.zoomed);
}

void TestMarkView::panLimits_data()
{
    // 4x about the middle of 873 x 748: the photo is 3492 x 2619 at (-1309.5, -935.5).
    // Its edges may come to the middle of the area (436.5, 374), no further.
    QTest::addColumn<QPointF>("pan");
    QTest::addColumn<QPointF>("offset");
    // -1309.5 - 500 = -1809.5 and -935.5 + 200 = -735.5: the pan is taken in full.
    QTest::newRow("within the limits") << QPointF(-500, 200) << QPointF(-1809.5, -735.5);
    QTest::newRow("far right and down: left and top edges stop at the middle")
        << QPointF(1e6, 1e6) << QPointF(436.5, 374);
    // The offset belongs to the left and top edges, so right and bottom edges at the middle mean
    // the middle minus the photo's size: (-3055.5, -2245).
    QTest::newRow("far left and up: right and bottom edges stop at the middle")
        << QPointF(-1e6, -1e6) << QPointF(436.5 - 3492, 374 - 2619);
}

void TestMarkView::panLimits()
{
    QFETCH(QPointF, pan);
    QFETCH(QPointF, offset);
    MeasurementState s = photoState(4000, 3000);
    MarkView v;
    ::fitToView(v, s, 873, 748);
    const ViewFit fit = v.viewFit;
    QVERIFY(!panBy(v, 50, 50, 873, 748));  // nothing to pan in the fitted view
    QCOMPARE(currentView(v).offsetY, fit.offsetY);

    QVERIFY(zoomAt(v, s, 436.5, 374, 4.0, 873, 748));
    // The result is true even when the limit cuts the pan short, because the view did move.
    QVERIFY(panBy(v, pan.x(), pan.y(), 873, 748));
    QVERIFY(std::abs(currentView(v).offsetX - offset.x()) < 1e-9);
    QVERIFY(std::abs(currentView(v).offsetY - offset.y()) < 1e-9);
    // Pushing on at the limit changes nothing.
    if (pan.x() > 1e5)
        QVERIFY(!panBy(v, 10, 10, 873, 748));
}

void TestMarkView::nudgeMovesOnePaintAreaPixel_data()
{
    // 4000 x 3000 in 400 x 300: fit scale 10, so zoom factors 10, 40 and 320 give 1, 4 and
    // 32 paint-area pixels per image pixel.
    QTest::addColumn<double>("factor");
    QTest::addColumn<QPointF>("step");
    QTest::addColumn<QPointF>("moved");  // image pixels
    QTest::newRow("fitted: 10 image pixels") << 1.0 << QPointF(1, 0) << QPointF(10, 0);
    QTest::newRow("100 %: one image pixel") << 10.0 << QPointF(1, 0) << QPointF(1, 0);
    // 10 / 40 = 0.25 image pixels per paint-area pixel, so a nudge can put a mark between whole
    // image pixels.
    QTest::newRow("400 %: a quarter") << 40.0 << QPointF(0, -1) << QPointF(0, -0.25);
    QTest::newRow("3200 %: a 32nd") << 320.0 << QPointF(-1, 0) << QPointF(-0.03125, 0);
    // 10 * 0.03125 = 0.3125: a nudge may be longer than one pixel and scales in proportion.
    QTest::newRow("3200 %, ten at once") << 320.0 << QPointF(0, 10) << QPointF(0, 0.3125);
}

void TestMarkView::nudgeMovesOnePaintAreaPixel()
{
    QFETCH(double, factor);
    QFETCH(QPointF, step);
    QFETCH(QPointF, moved);
    MeasurementState s = photoState(4000, 3000);
    MarkView v;
    ::fitToView(v, s, 400, 300);
    if (factor != 1.0)
        QVERIFY(zoomAt(v, s, 200, 150, factor, 400, 300));
    // A copy, since nudgeMark changes s.marks in place; mark 0 is compared with it as well, to
    // show that it stayed.
    const auto before = s.marks;
    const ScreenPoint screenBefore = imageToScreen(v, before[2].x, before[2].y);
    QVERIFY(nudgeMark(s, v, 2, step.x(), step.y()));
    QCOMPARE(s.marks[2].x, before[2].x + moved.x());
    QCOMPARE(s.marks[2].y, before[2].y + moved.y());
    const ScreenPoint screenAfter = imageToScreen(v, s.marks[2].x, s.marks[2].y);
    // On screen the mark moves by the step itself at whatever zoom; the distance in the image is
    // what varies.
    QVERIFY(std::abs(screenAfter.x - screenBefore.x - step.x()) < 1e-9);
    QVERIFY(std::abs(screenAfter.y - screenBefore.y - step.y()) < 1e-9);
    QCOMPARE(s.measureRect.right, (s.marks[1].x + s.marks[2].x) * 0.5);
    QCOMPARE(s.marks[0].x, before[0].x);
    // Indices outside 0 to 3 are refused instead of reaching past the four marks.
    QVERIFY(!nudgeMark(s, v, 4, 1, 0));
    QVERIFY(!nudgeMark(s, v, -1, 1, 0));
}

void TestMarkView::hitAndDragFollowTheZoom()
{
    // 800 x 600 in 400 x 300 (scale 2), zoomed 4 times about (0, 0): scale 0.5, offsets 0.
    // Mark 0 at (200, 150) is at (400, 300) on screen, outside the fitted view's reach.
    MeasurementState s = photoState(800, 600);
    MarkView v;
    ::fitToView(v, s, 400, 300);
    QVERIFY(zoomAt(v, s, 0, 0, 4.0, 400, 300));
    QCOMPARE(currentView(v).scaleX, 0.5);
    // The zoomed view shows image point (50, 37.5) here, far from any mark.
    QCOMPARE(hitTestMark(s, v, 100, 75), -1);  // where the fitted view would have it
    // Five pixels to the right of mark 0 and so within the radius, although x = 405 is beyond the
    // 400 wide area.
    QCOMPARE(beginDrag(s, v, 405, 300, 400, 300), 0);
    QVERIFY(v.zoomed);  // the press refits but keeps the zoom
    QVERIFY(dragTo(s, v, 415, 290));
    // 10 pointer pixels right and 10 up at scale 0.5 are 5 image pixels: 200 + 5 and 150 - 5. At
    // the fit's scale of 2 the mark would have gone to (220, 130).
    QCOMPARE(s.marks[0].x, 205.0);
    QCOMPARE(s.marks[0].y, 145.0);
}

QTEST_APPLESS_MAIN(TestMarkView)
#include "tst_markview.moc"
