#include "ui/uMain.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

const QRgb Silver = qRgb(0xC0, 0xC0, 0xC0);
const QRgb White = qRgb(0xFF, 0xFF, 0xFF);
const QRgb Yellow = qRgb(0xFF, 0xFF, 0x00);
const QRgb Black = qRgb(0x00, 0x00, 0x00);
const QRgb Blue = qRgb(0x00, 0x00, 0xFF);
const QRgb Unpainted = qRgb(0xFF, 0x00, 0xFF);

// A colour per photo row, none of them silver, white, yellow or black, so that the magnifier
// shows which rows it copied.
QRgb rowColour(int y)
{
    return qRgb(0x20, y & 0xFF, 0xFF - (y & 0xFF));
}

QImage rowColouredPhoto(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        std::fill_n(reinterpret_cast<QRgb*>(image.scanLine(y)), w, rowColour(y));
    return image;
}

QString hex(QRgb c)
{
    return QStringLiteral("#%1").arg(c & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

// Bounding box of the pixels of one colour in area, skipping the given row and column
// (where the quadrilateral's lines run through a handle).
QRect boundsOf(const QImage& image, QRgb colour, const QRect& area, int skipX = -1, int skipY = -1)
{
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (x != skipX && y != skipY && image.pixel(x, y) == colour)
                box |= QRect(x, y, 1, 1);
    return box;
}

int countOf(const QImage& image, QRgb colour, const QRect& area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += image.pixel(x, y) == colour;
    return n;
}

// (left, top, right, bottom) with right and bottom exclusive.
QRect ltrb(int l, int t, int r, int b)
{
    return QRect(QPoint(l, t), QPoint(r - 1, b - 1));
}

}  // namespace

// A paint-area pixel and the colour expected there.
struct Probe {
    QPoint at;   // paint-area pixel
    QRgb colour;
};
Q_DECLARE_METATYPE(QList<Probe>)

class TestCanvas : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void emptyViewShowsOnlyTheHint();
    void photoIsLetterboxedOnSilver_data();
    void photoIsLetterboxedOnSilver();
    void handlesSitOnTheDefaultMarks();
    void rectangleIsDrawnWhereTheMeansFall_data();
    void rectangleIsDrawnWhereTheMeansFall();
    void crossedMarksStillDrawTheRectangle();
    void grabbedHandleIsThicker_data();
    void grabbedHandleIsThicker();
    void magnifierFrameShadowAndCrosshair_data();
    void magnifierFrameShadowAndCrosshair();
    void magnifierCopiesTheSourceWindow_data();
    void magnifierCopiesTheSourceWindow();
    void magnifierHalfHeightIsSinglePrecision();
    void changedPhotoOrAreaIsRedrawn_data();
    void changedPhotoOrAreaIsRedrawn();
    // Run also at a device pixel ratio of 2 (ui.canvas_dpr2).
    void photoIsSharpAtDeviceResolution();
    void overlayKeepsItsPhysicalSize();
    void zoomedPhotoShowsImagePixelsAsSquares_data();
    void zoomedPhotoShowsImagePixelsAsSquares();
    void zoomedOutPhotoIsAveraged();
    void panStepsAreSampledAndThePanEndsAveraged();
    void activeMarkWearsARing();

private:
    // A window with photo loaded and the default marks, its paint area of the given size.
    TfrmMain& windowWith(const QImage& photo, QSize area);
    QImage paint();
    // As the screen shows it: at the screen's device pixel ratio.
    QImage grab();

    QTemporaryDir dir_;
    QImage blue4000_;
    std::unique_ptr<TfrmMain> window_;
};

void TestCanvas::initTestCase()
{
    QVERIFY(dir_.isValid());
    blue4000_ = QImage(4000, 3000, QImage::Format_RGB32);
    blue4000_.fill(Blue);
}

void TestCanvas::init()
{
    window_ = std::make_unique<TfrmMain>(dir_.filePath(QStringLiteral("t.ini")));
}

void TestCanvas::cleanup()
{
    window_.reset();
}

TfrmMain& TestCanvas::windowWith(const QImage& photo, QSize area)
{
    TfrmMain& w = *window_;
    w.paintBox->setFixedSize(area);
    w.document().setPhoto(photo);
    placeDefaultMarks(w.document().state());
    return w;
}

// Through the paint area's real paint event, into an image that shows what was not painted.
QImage TestCanvas::paint()
{
    QImage image(window_->paintBox->size(), QImage::Format_RGB32);
    image.fill(Unpainted);
    window_->paintBox->render(&image);
    return image;
}

QImage TestCanvas::grab()
{
    return window_->paintBox->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

void TestCanvas::emptyViewShowsOnlyTheHint()
{
    TfrmMain& w = *window_;
    w.paintBox->setFixedSize(873, 748);
    w.paintBox->view().selectedMark = 2;  // a stale grab brings up no magnifier without a photo
    const QImage image = paint();

    QCOMPARE(countOf(image, Unpainted, image.rect()), 0);
    const QRect ink = [&] {
        QRect box;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != Silver)
                    box |= QRect(x, y, 1, 1);
        return box;
    }();
    QVERIFY2(!ink.isEmpty(), "no hint drawn");
    // The text's top-left corner is at (10, 10): ink starts there or a glyph's bearing later,
    // and one line of text stays short of the magnifier's place and of the area's middle.
    QVERIFY2(ink.left() >= 10 && ink.left() <= 13, qPrintable(QString::number(ink.left())));
    QVERIFY2(ink.top() >= 10 && ink.top() <= 16, qPrintable(QString::number(ink.top())));
    QVERIFY2(ink.bottom() < 40, qPrintable(QString::number(ink.bottom())));
    QVERIFY2(ink.right() < 400, qPrintable(QString::number(ink.right())));
}

void TestCanvas::photoIsLetterboxedOnSilver_data()
{
    QTest::addColumn<QSize>("photoSize");
    QTest::addColumn<QSize>("area");
    QTest::addColumn<QRect>("display");

    QTest::newRow("4000x3000 in 873x748: bands above and below, 46.625 -> 47, 701.375 -> 701")
        << QSize(4000, 3000) << QSize(873, 748) << ltrb(0, 47, 873, 701);
    QTest::newRow("3000x4000 in 873x748: bands left and right")
        << QSize(3000, 4000) << QSize(873, 748) << ltrb(156, 0, 717, 748);
    QTest::newRow("3000x4000 in 748x873: 46.625 -> 47 and 701.375 -> 701 across")
        << QSize(3000, 4000) << QSize(748, 873) << ltrb(47, 0, 701, 873);
    QTest::newRow("offset 2.5 rounds to 2, 102.5 to 102")
        << QSize(100, 100) << QSize(105, 100) << ltrb(2, 0, 102, 100);
    QTest::newRow("offset 3.5 rounds to 4, 103.5 to 104")
        << QSize(100, 100) << QSize(107, 100) << ltrb(4, 0, 104, 100);
    QTest::newRow("640x480 enlarged to fill 873 wide")
        << QSize(640, 480) << QSize(873, 748) << ltrb(0, 47, 873, 701);
}

void TestCanvas::photoIsLetterboxedOnSilver()
{
    QFETCH(QSize, photoSize);
    QFETCH(QSize, area);
    QFETCH(QRect, display);

    QImage photo = photoSize == blue4000_.size() ? blue4000_ : QImage(photoSize, QImage::Format_RGB32);
    photo.fill(Blue);
    windowWith(photo, area);
    const QImage image = paint();

    QCOMPARE(countOf(image, Unpainted, image.rect()), 0);
    // Probe each edge of the display rectangle a tenth of the way along, clear of the marks.
    const int row = display.top() + display.height() / 10;
    const int col = display.left() + display.width() / 10;
    auto expect = [&](int x, int y, QRgb colour) {
        if (!image.rect().contains(x, y))
            return;
        QVERIFY2(image.pixel(x, y) == colour,
                 qPrintable(QStringLiteral("(%1, %2) is %3, not %4")
                                .arg(x).arg(y).arg(hex(image.pixel(x, y)), hex(colour))));
    };
    expect(display.left() - 1, row, Silver);
    expect(display.left(), row, Blue);
    expect(display.right(), row, Blue);
    expect(display.right() + 1, row, Silver);
    expect(col, display.top() - 1, Silver);
    expect(col, display.top(), Blue);
    expect(col, display.bottom(), Blue);
    expect(col, display.bottom() + 1, Silver);
    // The bands are silver all through.
    if (display.top() > 0)
        QCOMPARE(countOf(image, Silver, QRect(0, 0, area.width(), display.top())),
                 area.width() * display.top());
    if (display.left() > 0)
        QCOMPARE(countOf(image, Silver, QRect(0, 0, display.left(), area.height())),
                 display.left() * area.height());
}

void TestCanvas::handlesSitOnTheDefaultMarks()
{
    windowWith(blue4000_, QSize(873, 748));
    const QImage image = paint();

    const QPoint centres[4] = {{218, 210}, {655, 210}, {655, 538}, {218, 538}};
    for (const QPoint c : centres) {
        // The quadrilateral's lines run through the centre along its row and column.
        const QRect around(c - QPoint(15, 15), QSize(31, 31));
        QCOMPARE(boundsOf(image, Yellow, around, c.x(), c.y()), ltrb(c.x() - 10, c.y() - 10, c.x() + 10, c.y() + 10));
        // Hollow: the photo shows inside the circle, off the lines.
        QCOMPARE(image.pixel(c + QPoint(4, 4)), Blue);
        QCOMPARE(image.pixel(c + QPoint(-4, -4)), Blue);
    }
    // The default quadrilateral runs along the rectangle's outer edge: yellow on its row and
    // column, the white pen inside it.
    QCOMPARE(image.pixel(400, 210), Yellow);
    QCOMPARE(image.pixel(400, 211), White);
    QCOMPARE(image.pixel(219, 400), White);
    QCOMPARE(image.pixel(400, 212), Blue);
    QCOMPARE(image.pixel(654, 400), White);
    QCOMPARE(image.pixel(655, 400), Yellow);
    QCOMPARE(image.pixel(656, 400), Blue);
    QCOMPARE(image.pixel(400, 537), White);
    QCOMPARE(image.pixel(400, 538), Yellow);
    QCOMPARE(image.pixel(400, 539), Blue);
    // No magnifier while idle.
    QCOMPARE(countOf(image, Black, image.rect()), 0);
}

void TestCanvas::rectangleIsDrawnWhereTheMeansFall_data()
{
    QTest::addColumn<QList<QPointF>>("marks");
    QTest::addColumn<QRect>("rect");

    // Skewed marks keep the quadrilateral's lines off the rectangle's edges; their means are
    // the default rectangle (1000, 750, 3000, 2250), drawn at (218, 210, 655, 538).
    QTest::newRow("skewed marks around the default rectangle")
        << QList<QPointF>{{900, 700}, {3100, 800}, {2900, 2300}, {1100, 2200}}
        << ltrb(218, 210, 655, 538);
    // x 1000 / scale 4.5819 = 218.25 -> 218; 1002.3 / 4.5819 = 218.75 -> 219.
    QTest::newRow("rounding to nearest moves the left edge by one")
        << QList<QPointF>{{902.3, 700}, {3100, 800}, {2900, 2300}, {1102.3, 2200}}
        << ltrb(219, 210, 655, 538);
}

void TestCanvas::rectangleIsDrawnWhereTheMeansFall()
{
    QFETCH(QList<QPointF>, marks);
    QFETCH(QRect, rect);

    TfrmMain& w = windowWith(blue4000_, QSize(873, 748));
    for (int i = 0; i < 4; ++i)
        w.document().state().marks[i] = MarkPoint{marks[i].x(), marks[i].y()};
    updateMeasureRect(w.document().state());
    const QImage image = paint();

    QCOMPARE(boundsOf(image, White, image.rect()), rect);
    // An outline, not a fill.
    QCOMPARE(image.pixel(rect.center()), Blue);
}

void TestCanvas::crossedMarksStillDrawTheRectangle()
{
    // Marks 0 and 3 right of marks 1 and 2: left 3000 > right 1000, drawn from x 655 to 218.
    TfrmMain& w = windowWith(blue4000_, QSize(873, 748));
    const MarkPoint crossed[4] = {{3100, 700}, {900, 800}, {1100, 2300}, {2900, 2200}};
    for (int i = 0; i < 4; ++i)
        w.document().state().marks[i] = crossed[i];
    updateMeasureRect(w.document().state());
    QVERIFY(w.document().state().measureRect.left > w.document().state().measureRect.right);
    const QImage image = paint();

    // The pen may sit on either side of the crossed corners, but the outline runs between
    // them: along both sides, and not across the inside.
    const QRect white = boundsOf(image, White, image.rect());
    QVERIFY2(white.left() >= 216 && white.left() <= 218, qPrintable(QString::number(white.left())));
    QVERIFY2(white.right() >= 654 && white.right() <= 656, qPrintable(QString::number(white.right())));
    QVERIFY2(white.top() >= 208 && white.top() <= 210, qPrintable(QString::number(white.top())));
    QVERIFY2(white.bottom() >= 537 && white.bottom() <= 539, qPrintable(QString::number(white.bottom())));
    QVERIFY(countOf(image, White, QRect(214, 300, 8, 1)) >= 2);
    QVERIFY(countOf(image, White, QRect(651, 300, 8, 1)) >= 2);
    QVERIFY(countOf(image, White, QRect(300, 206, 1, 8)) >= 2);
    QVERIFY(countOf(image, White, QRect(300, 534, 1, 8)) >= 2);
    QCOMPARE(countOf(image, White, QRect(230, 225, 410, 300)), 0);
}

void TestCanvas::grabbedHandleIsThicker_data()
{
    QTest::addColumn<int>("grabbed");
    for (int i = 0; i < 4; ++i)
        QTest::newRow(qPrintable(QStringLiteral("mark %1 grabbed").arg(i))) << i;
}

void TestCanvas::grabbedHandleIsThicker()
{
    QFETCH(int, grabbed);

    TfrmMain& w = windowWith(blue4000_, QSize(873, 748));
    // The pointer lies far off the photo so that no magnifier covers a handle.
    w.paintBox->view().lastPointerX = -1000;
    w.paintBox->view().lastPointerY = -1000;
    const QImage idle = paint();
    w.paintBox->view().selectedMark = grabbed;
    const QImage dragging = paint();

    // The quarter of each circle that points away from both of its lines.
    const QRect quarters[4] = {
        ltrb(205, 197, 218, 210), ltrb(656, 197, 669, 210),
        ltrb(656, 539, 669, 552), ltrb(205, 539, 218, 552)};
    for (int i = 0; i < 4; ++i) {
        const int before = countOf(idle, Yellow, quarters[i]);
        const int after = countOf(dragging, Yellow, quarters[i]);
        QVERIFY(before > 0);
        if (i == grabbed)
            QVERIFY2(after > before, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
        else
            QCOMPARE(after, before);
    }
    // The extra pixel grows inwards: the circle keeps its outer size.
    const QPoint centres[4] = {{218, 210}, {655, 210}, {655, 538}, {218, 538}};
    const QPoint c = centres[grabbed];
    QCOMPARE(boundsOf(dragging, Yellow, QRect(c - QPoint(15, 15), QSize(31, 31)), c.x(), c.y()),
             ltrb(c.x() - 10, c.y() - 10, c.x() + 10, c.y() + 10));
}

void TestCanvas::magnifierFrameShadowAndCrosshair_data()
{
    QTest::addColumn<int>("areaWidth");
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QPoint>("pointer");
    // Pointers whose source windows are 47 rows tall, so that the work image is all photo:
    // on mark 2 at 873 wide (cy = 2251.43), below it at 1000 wide (cy = 2326.20).
    QTest::newRow("873 wide") << 873 << ltrb(685, 8, 865, 148) << QPoint(655, 538);
    QTest::newRow("1000 wide") << 1000 << ltrb(812, 8, 992, 148) << QPoint(750, 580);
}

void TestCanvas::magnifierFrameShadowAndCrosshair()
{
    QFETCH(int, areaWidth);
    QFETCH(QRect, frame);
    QFETCH(QPoint, pointer);

    TfrmMain& w = windowWith(blue4000_, QSize(areaWidth, 748));
    fitToView(w.paintBox->view(), w.document().state(), areaWidth, 748);
    const ScreenPoint mark2 = imageToScreen(w.paintBox->view().viewFit, w.document().state().marks[2].x, w.document().state().marks[2].y);
    w.paintBox->view().lastPointerX = pointer.x();
    w.paintBox->view().lastPointerY = pointer.y();
    const QImage idle = paint();
    w.paintBox->view().selectedMark = 2;
    const QImage image = paint();

    const QRect shadow = frame.translated(3, 3);
    const QRect inside = frame.adjusted(1, 1, -1, -1);
    const int crossX = frame.left() + 90;
    const int crossY = frame.top() + 70;

    // Outside the frame and its shadow only the grabbed handle differs from the idle view.
    const QRect grabbedHandle(QPoint(qRound(mark2.x), qRound(mark2.y)) - QPoint(15, 15), QSize(31, 31));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!frame.contains(x, y) && !shadow.contains(x, y) && !grabbedHandle.contains(x, y)
                && image.pixel(x, y) != idle.pixel(x, y))
                QFAIL(qPrintable(QStringLiteral("(%1, %2) changed").arg(x).arg(y)));

    // The frame's outermost pixels are yellow on every side.
    for (int x = frame.left() + 2; x < crossX; x += 20) {
        QCOMPARE(image.pixel(x, frame.top()), Yellow);
        QCOMPARE(image.pixel(x, frame.bottom()), Yellow);
    }
    for (int y = frame.top() + 2; y < crossY; y += 20) {
        QCOMPARE(image.pixel(frame.left(), y), Yellow);
        QCOMPARE(image.pixel(frame.right(), y), Yellow);
    }

    // The shadow shows as a band 3 pixels wide beyond the right and bottom edges, and only
    // there: its top-right and bottom-left corners are its own.
    for (int x = frame.right() + 1; x <= shadow.right(); ++x)
        QCOMPARE(image.pixel(x, 100), Black);
    for (int y = frame.bottom() + 1; y <= shadow.bottom(); ++y)
        QCOMPARE(image.pixel(frame.left() + 65, y), Black);
    QCOMPARE(image.pixel(shadow.left(), shadow.bottom()), Black);
    QCOMPARE(image.pixel(shadow.right(), shadow.top()), Black);
    QCOMPARE(image.pixel(shadow.left() - 1, shadow.bottom()), idle.pixel(shadow.left() - 1, shadow.bottom()));

    // The work image covers the whole interior: all blue photo but the crosshair.
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb expected = (x == crossX || y == crossY) ? Yellow : Blue;
            if (image.pixel(x, y) != expected)
                QFAIL(qPrintable(QStringLiteral("(%1, %2) is %3").arg(x).arg(y).arg(hex(image.pixel(x, y)))));
        }
    QCOMPARE(image.pixel(crossX, inside.top()), Yellow);
    QCOMPARE(image.pixel(crossX, inside.bottom()), Yellow);
    QCOMPARE(image.pixel(inside.left(), crossY), Yellow);
    QCOMPARE(image.pixel(inside.right(), crossY), Yellow);
}

void TestCanvas::magnifierCopiesTheSourceWindow_data()
{
    // A 400 x 300 photo in an 800 x 600 area: scale 0.5, no offsets, so image position
    // (x, y) is the pointer at (2x, 2y). The frame is (612, 8, 792, 148), the work image
    // drawn 178 x 138 into (613, 9); work pixel (wx, wy) shows about at (613 + wx * 178 / 180,
    // 9 + wy * 138 / 140). The crosshair runs along x 702 and y 78.
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QList<Probe>>("probes");

    // S = (-15, -13, 45, 33), C = (0, 0, 45, 33): photo in work (45, 39)..(180, 138).
    QTest::newRow("pointer at image (15, 10): silver left, above and in the last rows")
        << QPoint(30, 20) << true
        << QList<Probe>{
               {{613 + 20, 100}, Silver},              // work x 20 < 45
               {{613 + 100, 9 + 20}, Silver},          // work y 20 < 39
               {{613 + 60, 9 + 45}, rowColour(2)},     // work (60, 45): row -13 + 15
               {{613 + 170, 9 + 128}, rowColour(30)},  // work (172, 130): row -13 + 43
               {{613 + 100, 146}, Silver},             // work rows 138, 139
               {{613 + 100, 145}, Silver},
           };
    // cy = 100: S rows 77..123 (46 rows, work rows 0..137); rows 138 and 139 stay silver.
    QTest::newRow("cy 100.0: 46 source rows")
        << QPoint(400, 200) << true
        << QList<Probe>{
               {{650, 9}, rowColour(77)},
               {{650, 143}, rowColour(122)},
               {{650, 145}, Silver},
               {{650, 146}, Silver},
           };
    // cy = 100.5: S rows 77..124 (47 rows); the 47th row is only partly inside the work image.
    QTest::newRow("cy 100.5: 47 source rows fill the last work rows")
        << QPoint(400, 201) << true
        << QList<Probe>{
               {{650, 9}, rowColour(77)},
               {{650, 143}, rowColour(122)},
               {{650, 145}, rowColour(123)},
               {{650, 146}, rowColour(123)},
           };
    // cx = -29: S = (-59, .., 1, ..): one photo column, in work columns 177..179.
    QTest::newRow("cx -29.0: one photo column at the right edge")
        << QPoint(-58, 200) << true
        << QList<Probe>{
               {{790, 100}, rowColour(77 + 30)},  // screen row 100: work row 92, row 77 + 30
               {{787, 100}, Silver},
               {{650, 100}, Silver},
           };
    // cx = -29.5: S.right = round(0.5) = 0, no overlap at all.
    QTest::newRow("cx -29.5: window wholly left of the photo, no magnifier")
        << QPoint(-59, 200) << false << QList<Probe>{};
    QTest::newRow("window wholly below the photo, no magnifier")
        << QPoint(400, 600 + 48) << false << QList<Probe>{};
}

void TestCanvas::magnifierCopiesTheSourceWindow()
{
    QFETCH(QPoint, pointer);
    QFETCH(bool, shown);
    QFETCH(QList<Probe>, probes);

    TfrmMain& w = windowWith(rowColouredPhoto(400, 300), QSize(800, 600));
    w.paintBox->view().lastPointerX = pointer.x();
    w.paintBox->view().lastPointerY = pointer.y();
    const QImage idle = paint();
    w.paintBox->view().selectedMark = 0;
    const QImage image = paint();

    const QRect frame = ltrb(612, 8, 792, 148);
    const QRect withShadow = ltrb(612, 8, 795, 151);
    if (!shown) {
        // Not even the frame: the area looks as it does with no mark grabbed, apart from the
        // grabbed handle.
        for (int y = withShadow.top(); y <= withShadow.bottom(); ++y)
            for (int x = withShadow.left(); x <= withShadow.right(); ++x)
                if (image.pixel(x, y) != idle.pixel(x, y))
                    QFAIL(qPrintable(QStringLiteral("(%1, %2) changed").arg(x).arg(y)));
        return;
    }
    QCOMPARE(image.pixel(frame.left(), 50), Yellow);
    QCOMPARE(image.pixel(frame.right() + 1, 50), Black);
    for (const Probe& p : probes)
        QVERIFY2(image.pixel(p.at) == p.colour,
                 qPrintable(QStringLiteral("(%1, %2) is %3, not %4")
                                .arg(p.at.x()).arg(p.at.y()).arg(hex(image.pixel(p.at)), hex(p.colour))));
}

void TestCanvas::magnifierHalfHeightIsSinglePrecision()
{
    // 60 x 60 in 360 x 360: scale 1/6, so the pointer at y 1 gives cy = 0.1666...
    // cy + 23.33333396911621 = 23.5000006 rounds to 24, a 47-row window (-23..24) whose row 23
    // fills the last work rows; with 23.333333333333332 it would round to 23 and leave them
    // silver.
    TfrmMain& w = windowWith(rowColouredPhoto(60, 60), QSize(360, 360));
    w.paintBox->view().selectedMark = 1;
    w.paintBox->view().lastPointerX = 180;
    w.paintBox->view().lastPointerY = 1;
    const QImage image = paint();

    // Frame (172, 8, 352, 148); screen row 146 shows work row 139, row 80 work row 72.
    QCOMPARE(image.pixel(172, 50), Yellow);
    QCOMPARE(image.pixel(200, 20), Silver);
    QCOMPARE(image.pixel(200, 80), rowColour(1));
    QCOMPARE(image.pixel(200, 146), rowColour(23));
}

void TestCanvas::changedPhotoOrAreaIsRedrawn_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("photo replaced by another") << QStringLiteral("replace");
    QTest::newRow("photo changed in place") << QStringLiteral("in place");
    QTest::newRow("paint area resized") << QStringLiteral("resize");
}

void TestCanvas::changedPhotoOrAreaIsRedrawn()
{
    QFETCH(QString, change);

    QImage photo(400, 300, QImage::Format_RGB32);
    photo.fill(Blue);
    TfrmMain& w = windowWith(photo, QSize(800, 600));
    QCOMPARE(paint().pixel(5, 5), Blue);

    const QRgb green = qRgb(0, 0x80, 0);
    // Pixel -> colour expected after the change.
    QList<Probe> probes{{{5, 5}, green}, {{795, 595}, green}};
    if (change == QLatin1String("replace")) {
        QImage other(400, 300, QImage::Format_RGB32);
        other.fill(green);
        w.document().setPhoto(other);
    } else if (change == QLatin1String("in place")) {
        QImage same = w.document().photo();
        same.fill(green);
        w.document().setPhoto(same);
    } else {
        // 1000 x 700: the photo now fills (33, 0, 967, 700): 33.33 + 933.33 = 966.67.
        w.paintBox->setFixedSize(1000, 700);
        probes = {{{32, 5}, Silver}, {{33, 5}, Blue}, {{966, 695}, Blue}, {{967, 695}, Silver}};
    }
    const QImage image = paint();
    for (const Probe& p : probes)
        QVERIFY2(image.pixel(p.at) == p.colour,
                 qPrintable(QStringLiteral("(%1, %2) is %3, not %4")
                                .arg(p.at.x()).arg(p.at.y()).arg(hex(image.pixel(p.at)), hex(p.colour))));
}

namespace {

// Black and white alternating in both directions, one pixel each.
QImage checkerboard(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, (x + y) % 2 ? White : Black);
    return image;
}

// A colour of its own for each pixel of a small photo.
QImage pixelColouredPhoto(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(0x40 + x, 0x10 + y, 0x80));
    return image;
}

}  // namespace

void TestCanvas::photoIsSharpAtDeviceResolution()
{
    // A photo as large as the paint area in device pixels is drawn one photo pixel to one
    // device pixel, whatever the screen's ratio.
    const qreal ratio = window_->paintBox->devicePixelRatioF();
    const QSize area(400, 300);
    const QImage photo = checkerboard(qRound(area.width() * ratio), qRound(area.height() * ratio));
    TfrmMain& w = windowWith(photo, area);
    for (MarkPoint& m : w.document().state().marks)
        m = MarkPoint{-1e4, -1e4};  // keep the overlay out of the way
    updateMeasureRect(w.document().state());
    const QImage image = grab();

    QCOMPARE(image.size(), photo.size());
    int wrong = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            wrong += image.pixel(x, y) != photo.pixel(x, y);
    QVERIFY2(wrong == 0, qPrintable(QStringLiteral("%1 device pixels differ at ratio %2").arg(wrong).arg(ratio)));
}

void TestCanvas::overlayKeepsItsPhysicalSize()
{
    // Handles and magnifier have the size in paint-area pixels that they have at a ratio of 1:
    // twice as many device pixels at a ratio of 2.
    const int ratio = qRound(window_->paintBox->devicePixelRatioF());
    TfrmMain& w = windowWith(blue4000_, QSize(873, 748));
    w.paintBox->view().selectedMark = 2;
    w.paintBox->view().lastPointerX = 655;
    w.paintBox->view().lastPointerY = 538;
    const QImage image = grab();
    QCOMPARE(image.size(), QSize(873, 748) * ratio);

    const QPoint c(218, 210);  // mark 0, idle
    const QRect around(ratio * (c - QPoint(15, 15)), QSize(31, 31) * ratio);
    QRect handle;
    for (int y = around.top(); y <= around.bottom(); ++y)
        for (int x = around.left(); x <= around.right(); ++x)
            // Off the quadrilateral's lines, which run along the centre's row and column.
            if (std::abs(x - ratio * c.x()) >= ratio && std::abs(y - ratio * c.y()) >= ratio
                && image.pixel(x, y) == Yellow)
                handle |= QRect(x, y, 1, 1);
    QCOMPARE(handle, ltrb(ratio * (c.x() - 10), ratio * (c.y() - 10), ratio * (c.x() + 10), ratio * (c.y() + 10)));

    // The magnifier frame (685, 8, 865, 148) with its shadow 3 pixels beyond.
    const QRect frame = ltrb(685, 8, 865, 148);
    QCOMPARE(image.pixel(ratio * frame.left(), ratio * 50), Yellow);
    QCOMPARE(image.pixel(ratio * frame.left() - 1, ratio * 50), Blue);
    QCOMPARE(image.pixel(ratio * (frame.right() + 1), ratio * 50), Black);
    QCOMPARE(image.pixel(ratio * (frame.right() + 4) - 1, ratio * 50), Black);
    QCOMPARE(image.pixel(ratio * (frame.right() + 4), ratio * 50), Blue);
}

void TestCanvas::zoomedPhotoShowsImagePixelsAsSquares_data()
{
    // A 40 x 30 photo in 800 x 600: fitted at 20 paint-area pixels per image pixel.
    QTest::addColumn<double>("factor");
    QTest::addColumn<QPointF>("about");
    QTest::addColumn<double>("pixelSize");
    QTest::newRow("1.25x about the origin: 25-pixel squares") << 1.25 << QPointF(0, 0) << 25.0;
    QTest::newRow("closest zoom about a fractional point: 32-pixel squares, cut at the edges")
        << 2.0 << QPointF(10.3, 7.7) << 32.0;
}

void TestCanvas::zoomedPhotoShowsImagePixelsAsSquares()
{
    QFETCH(double, factor);
    QFETCH(QPointF, about);
    QFETCH(double, pixelSize);

    const QImage photo = pixelColouredPhoto(40, 30);
    TfrmMain& w = windowWith(photo, QSize(800, 600));
    for (MarkPoint& m : w.document().state().marks)
        m = MarkPoint{-1e4, -1e4};
    updateMeasureRect(w.document().state());
    QVERIFY(zoomAt(w.paintBox->view(), w.document().state(), about.x(), about.y(), factor, 800, 600));
    QCOMPARE(zoomPercent(w.paintBox->view()), pixelSize * 100);
    const qreal ratio = window_->paintBox->devicePixelRatioF();
    const QImage image = grab();

    // Each device pixel shows the photo pixel under its centre, silver beside the photo:
    // every photo pixel a uniform square, not smoothed.
    int wrong = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const MarkPoint p = screenToImage(w.paintBox->view(), (x + 0.5) / ratio, (y + 0.5) / ratio);
            const int px = static_cast<int>(std::floor(p.x));
            const int py = static_cast<int>(std::floor(p.y));
            const QRgb expected = photo.rect().contains(px, py) ? photo.pixel(px, py) : Silver;
            wrong += image.pixel(x, y) != expected;
        }
    QCOMPARE(wrong, 0);
}

void TestCanvas::zoomedOutPhotoIsAveraged()
{
    // Zoomed, but still less than one paint-area pixel per image pixel: the photo in view is
    // averaged down. Fine stripes of black and white become an even grey, not a moire.
    QImage photo(4000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        std::fill_n(reinterpret_cast<QRgb*>(photo.scanLine(y)), photo.width(), y % 2 ? White : Black);
    TfrmMain& w = windowWith(photo, QSize(873, 748));
    QVERIFY(zoomAt(w.paintBox->view(), w.document().state(), 100, 100, 2.0, 873, 748));
    const QImage image = paint();

    for (const QPoint at : {QPoint(5, 5), QPoint(400, 100), QPoint(860, 740), QPoint(50, 700)}) {
        const QRgb c = image.pixel(at);
        QVERIFY2(qRed(c) > 0x60 && qRed(c) < 0xA0 && qRed(c) == qBlue(c),
                 qPrintable(QStringLiteral("(%1, %2) is %3").arg(at.x()).arg(at.y()).arg(hex(c))));
    }
}

void TestCanvas::panStepsAreSampledAndThePanEndsAveraged()
{
    // Averaging a reduced view reads every photo pixel in view, too slow for each step of a
    // pan: the steps show the pixels under the device pixels' centres, the end averages again.
    QImage photo(4000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        std::fill_n(reinterpret_cast<QRgb*>(photo.scanLine(y)), photo.width(), y % 2 ? White : Black);
    TfrmMain& w = windowWith(photo, QSize(873, 748));
    QVERIFY(zoomAt(w.paintBox->view(), w.document().state(), 100, 100, 2.0, 873, 748));
    auto send = [&](QEvent::Type type, QPoint at) {
        QMouseEvent event(type, QPointF(at), QPointF(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::MiddleButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MiddleButton, Qt::NoModifier);
        QApplication::sendEvent(w.paintBox, &event);
    };
    const QRect clear(20, 20, 100, 100);  // away from the marks
    auto greys = [&](const QImage& image) {
        int n = 0;
        for (int y = clear.top(); y <= clear.bottom(); ++y)
            for (int x = clear.left(); x <= clear.right(); ++x)
                n += image.pixel(x, y) != Black && image.pixel(x, y) != White;
        return n;
    };

    send(QEvent::MouseButtonPress, QPoint(400, 300));
    send(QEvent::MouseMove, QPoint(390, 290));
    const ViewFit moved = currentView(w.paintBox->view());
    QCOMPARE(greys(paint()), 0);
    send(QEvent::MouseButtonRelease, QPoint(390, 290));
    QCOMPARE(currentView(w.paintBox->view()).offsetX, moved.offsetX);
    QCOMPARE(greys(paint()), clear.width() * clear.height());
}

void TestCanvas::activeMarkWearsARing()
{
    TfrmMain& w = windowWith(blue4000_, QSize(873, 748));
    const QImage none = paint();
    w.paintBox->view().activeMark = 1;
    const QImage active = paint();

    // White just outside mark 1's handle (655, 210), within 14 pixels; nothing else changes.
    const QPoint c(655, 210);
    const QRect ring = ltrb(c.x() - 14, c.y() - 14, c.x() + 14, c.y() + 14);
    QCOMPARE(active.pixel(c.x() + 8, c.y() - 8), Blue);  // handle and ring leave a gap
    QVERIFY(countOf(active, White, ring) > countOf(none, White, ring) + 40);
    for (int y = 0; y < active.height(); ++y)
        for (int x = 0; x < active.width(); ++x)
            if (!ring.contains(x, y) && active.pixel(x, y) != none.pixel(x, y))
                QFAIL(qPrintable(QStringLiteral("(%1, %2) changed").arg(x).arg(y)));
}

QTEST_MAIN(TestCanvas)
#include "tst_canvas.moc"
