/*
 * Drives the measuring tools of the main window with simulated keys, clicks and drags on a photo
 * of a panel, and checks what comes of them in the item list, the undo history, the table, the
 * painted view and the exported picture. Each test calls open(), which writes the photo and its
 * record into a temporary directory, builds a window on it and loads it; the accessors below then
 * reach into that window. Places are given in image pixels, mostly as offsets from the panel's
 * centre, and toArea() turns them into the widget pixels that mouse events and painted frames use.
 * Steps in the history are counted from what open() left, so a test checks just the steps it
 * caused. init() and cleanup() give each test row a directory of its own and put the message sink
 * and the default locale back.
 */
#include "app/measurementlist.h"
#include "files/settingsfile.h"
#include "ui/annotatedexport.h"
#include "ui/itemtools.h"
#include "ui/measurementtable.h"
#include "ui/messagebox.h"
#include "ui/uMain.h"

#include "panelphoto.h"
#include "testfiles.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>

#include <cmath>
#include <memory>

using namespace testsupport;

// Test data columns and QFETCH pass their values through Qt's meta type system, so a list of
// points has to be known to it as a type.
Q_DECLARE_METATYPE(QList<QPointF>)

namespace {

// QColor::rgb() gives a fully opaque value, which is also what pixel() returns for the RGB32
// frames of paint(), so countOf() can compare whole values, alpha included.
const QRgb Cyan = ItemOverlay::itemColour().rgb();
const QRgb Orange = ItemOverlay::activeColour().rgb();
const QRgb LabelWhite = qRgb(0xFF, 0xFF, 0xFF);

// Answers the export's file dialog with a path of the test's own.
class ExportingWindow : public TfrmMain {
public:
    using TfrmMain::TfrmMain;
    // Has to be set before the export is triggered, since the dialog is answered within that call.
    // The test later reads the picture back from this same path.
    QString exportAnswer;

protected:
    QString execDialog(QFileDialog&) override { return exportAnswer; }
};

// Counts exact matches only, so it suits colours drawn solid. The area may reach past the image:
// it is cut to the image's bounds first, and an area wholly outside leaves an empty rectangle, for
// which the loops do not run and the count is 0.
int countOf(const QImage& image, QRgb colour, const QRect& area)
{
    int n = 0;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            n += image.pixel(x, y) == colour;
    return n;
}

// Pixels near the colour, for an antialiased drawing.
int countNear(const QImage& image, QRgb colour, const QRect& area, int slack)
{
    // Each of the three channels has to be within slack on its own; alpha is ignored. With a slack
    // of 40, a channel wanted at 0 passes up to 40, which takes in line pixels blended a little
    // with the photo.
    int n = 0;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb c = image.pixel(x, y);
            n += std::abs(qRed(c) - qRed(colour)) <= slack && std::abs(qGreen(c) - qGreen(colour)) <= slack
                && std::abs(qBlue(c) - qBlue(colour)) <= slack;
        }
    return n;
}

// A square of odd side with the rounded point in its middle. For (100.4, 50.6) and half 2 it
// starts at (98, 49) and is 5 by 5; half 0 gives the one pixel.
QRect around(QPointF p, int half)
{
    return QRect(qRound(p.x()) - half, qRound(p.y()) - half, 2 * half + 1, 2 * half + 1);
}

// Where two pictures differ; null where they are the same.
QRect differences(const QImage& a, const QImage& b)
{
    // Grows from a null rectangle, which a union ignores, so the first differing pixel sets the
    // box. The result is the bounds of all differences and may hold equal pixels as well. The walk
    // follows a's size, so b must be at least as large.
    QRect box;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

// The points are taken as image pixels and in the given order, which decides the sides between
// them. Only kind, label and points are set; the rest of the item keeps its defaults.
MeasurementItem itemOf(ItemKind kind, const char* label, const QList<QPointF>& points)
{
    MeasurementItem item;
    item.kind = kind;
    item.label = label;
    for (const QPointF& p : points)
        item.points.push_back({p.x(), p.y()});
    return item;
}

}  // namespace

// Qt Test runs the private slots as tests and pairs each with the slot of the same name ending in
// _data, calling init() and cleanup() around every row. The one object serves all rows, so
// anything a row leaves in the members is seen by the next unless those two reset it.
class TestItems : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void placesEachKindByClicks_data();
    void placesEachKindByClicks();
    void placingEndsOnlyWhenItMay_data();
    void placingEndsOnlyWhenItMay();
    void itemWithoutATargetSaysWhy_data();
    void itemWithoutATargetSaysWhy();
    void itemsAreDrawnWhereTheyLie_data();
    void itemsAreDrawnWhereTheyLie();
    void noItemsLeaveTheViewAsItWas();
    void draggingAPointIsOneStep_data();
    void draggingAPointIsOneStep();
    void tableSelectsRenamesAndDeletes();
    void unitIsRememberedAndDefaultsByLocale_data();
    void unitIsRememberedAndDefaultsByLocale();
    void exportDrawsEveryItem();
    void rectangleFitsToTheEdges();

private:
    // A window on the panel photo, its record as given (the panel's own when null).
    ExportingWindow& open(const QByteArray& record = {}, bool withRecord = true);
    QPoint toArea(QPointF image) const;
    MarkPoint toImage(QPoint area) const;
    QPointF centre() const;
    QImage paint() const;
    // This and the accessors after it go straight through window_, so they may be called only once
    // open() has built the window, and references taken from them end with that window.
    QWidget* box() const { return window_->paintBox; }
    ItemTools& tools() const { return *window_->measuringTools; }
    MeasurementList& list() const { return window_->document().measurementList(); }
    QUndoStack& history() const { return *window_->document().undoStack(); }

    // Declared before window_ and so destroyed after it: the window's photo and settings file lie
    // in this directory.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<ExportingWindow> window_;
    // Filled by the sink that init() installs, in the order the messages come.
    QStringList messages_;
    // Its truth holds the panel's four corners in image pixels, the measure for centre() and for
    // the fitted rectangle.
    PanelPhoto panel_;
};

void TestItems::initTestCase()
{
    // Values in centimetres unless a row says otherwise.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::Germany));
}

void TestItems::init()
{
    // A new directory for every row keeps a unit stored by one window, or a record changed for one
    // test, from reaching the next.
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    messages_.clear();
    setMessageSink([this](const QString& text, MessageKind) { messages_ << text; });
}

void TestItems::cleanup()
{
    // The window goes first, while its directory still exists and the sink can still take a
    // message from it; the sink holds a pointer to this object and is taken out last.
    window_.reset();
    dir_.reset();
    setMessageSink({});
    // initTestCase() runs just once, so the locale that the unit test changes has to be put back
    // here, or later rows would get their values in feet or another unit.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::Germany));
}

ExportingWindow& TestItems::open(const QByteArray& record, bool withRecord)
{
    panel_ = writePanelPhoto(dir_->path(), QStringLiteral("panel"));
    if (panel_.photoPath.isEmpty())
        qFatal("panel photo not written");
    // The record is brought to its final state before the photo is loaded: removed, replaced, or
    // left as written with the photo. An empty record together with withRecord therefore means the
    // panel's own. Failures here end the run through qFatal, because QVERIFY returns without a
    // value and cannot be used in a function that returns a reference.
    const QString recordPath = dir_->filePath(QStringLiteral("panel.json"));
    if (!withRecord)
        QFile::remove(recordPath);
    else if (!record.isEmpty())
        writeFile(recordPath, record);
    window_ = std::make_unique<ExportingWindow>(dir_->filePath(QStringLiteral("cfg/mirelta.ini")));
    ExportingWindow& w = *window_;
    w.show();
    // Not being exposed or active in time is only warned about, as some platforms do not report
    // it; the test goes on and its own checks decide.
    if (!QTest::qWaitForWindowExposed(&w))
        qWarning("window not exposed");
    w.activateWindow();
    if (!QTest::qWaitForWindowActive(&w))
        qWarning("window not active");
    w.loadPhoto(panel_.photoPath);
    if (!w.document().hasPhoto())
        qFatal("panel photo not loaded");
    w.paintBox->setFocus();
    return w;
}

QPoint TestItems::toArea(QPointF image) const
{
    // Mouse events take whole pixels, so the fraction is rounded away here. Going there and back
    // through toImage() may therefore end a little off the starting point, and tests that need
    // equality send their expected points the same way.
    const ScreenPoint s = imageToScreen(window_->document().state(), image.x(), image.y());
    return QPoint(qRound(s.x), qRound(s.y));
}

MarkPoint TestItems::toImage(QPoint area) const
{
    return screenToImage(window_->document().state(), area.x(), area.y());
}

QPointF TestItems::centre() const
{
    // The mean of the corners, which relies on there being four of them. Corners at (200, 150),
    // (700, 150), (700, 550) and (200, 550) would give (450, 350).
    QPointF c;
    for (const MarkPoint& m : panel_.truth)
        c += QPointF(m.x, m.y) / 4.0;
    return c;
}

QImage TestItems::paint() const
{
    // A new QImage holds undefined pixels, so it is filled first; a place the box leaves unpainted
    // then shows as magenta in every frame and two frames stay comparable. render() draws at once,
    // without waiting for a paint event, and the image has the box's size, so places from toArea()
    // can be looked up in it directly.
    QImage image(box()->size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    box()->render(&image);
    return image;
}

void TestItems::placesEachKindByClicks_data()
{
    QTest::addColumn<QString>("start");  // the item's key, its menu entry or its button
    QTest::addColumn<int>("kind");
    QTest::addColumn<QList<QPointF>>("clicks");  // image pixels off the panel's centre
    QTest::addColumn<QString>("end");            // "", "double" (at the last click), "enter"
    QTest::addColumn<QList<QPointF>>("points");  // the item's, off the centre

    const QList<QPointF> three{{-60, -40}, {50, -30}, {40, 50}};
    QTest::newRow("segment by its key, done at its second point")
        << "key" << int(ItemKind::Segment) << QList<QPointF>{{-60, -40}, {50, -30}} << ""
        << QList<QPointF>{{-60, -40}, {50, -30}};
    QTest::newRow("polyline from the menu, done by a double click on its last point")
        << "menu" << int(ItemKind::Polyline) << three << "double" << three;
    QTest::newRow("polyline by its key, done by Enter") << "key" << int(ItemKind::Polyline) << three << "enter" << three;
    QTest::newRow("polygon from its button, done by Enter")
        << "button" << int(ItemKind::Polygon) << QList<QPointF>{{-60, -40}, {50, -30}, {40, 50}, {-50, 40}} << "enter"
        << QList<QPointF>{{-60, -40}, {50, -30}, {40, 50}, {-50, 40}};
    QTest::newRow("polygon by a double click")
        << "key" << int(ItemKind::Polygon) << three << "double" << three;
    // With y running down, the clicks are bottom-right, top-left, bottom-left, top-right, while
    // the item has to hold top-left, top-right, bottom-right, bottom-left. Keeping the order of
    // the clicks would give sides that cross.
    QTest::newRow("rectangle clicked in any order: its corners clockwise from the top-left, done at the fourth")
        << "key" << int(ItemKind::Rectangle) << QList<QPointF>{{60, 40}, {-60, -40}, {-60, 40}, {60, -40}} << ""
        << QList<QPointF>{{-60, -40}, {60, -40}, {60, 40}, {-60, 40}};
}

void TestItems::placesEachKindByClicks()
{
    QFETCH(QString, start);
    QFETCH(int, kind);
    QFETCH(QList<QPointF>, clicks);
    QFETCH(QString, end);
    QFETCH(QList<QPointF>, points);
    ExportingWindow& w = open();
    const int steps = history().count();
    // The kinds in the order of the commands: Segment, Polyline, Polygon, Rectangle.
    const int index = kind == int(ItemKind::Segment) ? 0 : kind == int(ItemKind::Polyline) ? 1
                      : kind == int(ItemKind::Polygon) ? 2 : 3;
    if (start == "key") {
        const Qt::Key keys[] = {Qt::Key_S, Qt::Key_L, Qt::Key_P, Qt::Key_R};
        QTest::keyClick(box(), keys[index]);
    } else if (start == "menu") {
        tools().addActions[std::size_t(index)]->trigger();
    } else {
        QTest::mouseClick(tools().addButtons[std::size_t(index)], Qt::LeftButton);
    }
    // The command alone starts the placing, before any point is clicked.
    QVERIFY(tools().placing().placing());
    QCOMPARE(int(tools().placing().kind()), kind);

    std::vector<MarkPoint> expected;
    for (qsizetype i = 0; i < clicks.size(); ++i) {
        const QPoint at = toArea(centre() + clicks[i]);
        QTest::mouseMove(box(), at);
        QTest::mouseClick(box(), Qt::LeftButton, Qt::NoModifier, at);
        // The presses repeated at the last point must not add to the item: the rows with three
        // clicks still expect three points.
        if (i + 1 == clicks.size() && end == "double") {
            // Qt gives the second press of a double click as a press, then the double click.
            QTest::mouseClick(box(), Qt::LeftButton, Qt::NoModifier, at);
            QTest::mouseDClick(box(), Qt::LeftButton, Qt::NoModifier, at);
        }
    }
    // The item gets its points from whole widget pixels mapped back to the image, not from the
    // exact offsets, so the expected points take the same way through toArea() and toImage().
    for (const QPointF& p : points)
        expected.push_back(toImage(toArea(centre() + p)));
    if (end == "enter") {
        // Until Enter the points belong to the placing alone and the list stays empty, even though
        // enough of them have been clicked.
        QCOMPARE(list().count(), 0);
        QTest::keyClick(box(), Qt::Key_Return);
    }

    QVERIFY(!tools().placing().placing());
    QCOMPARE(list().count(), 1);
    const MeasurementItem& item = list().at(0);
    QCOMPARE(int(item.kind), kind);
    QCOMPARE(QString::fromStdString(item.label), ItemOverlay::kindName(ItemKind(kind)) + QStringLiteral(" 1"));
    QCOMPARE(item.points.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        QCOMPARE(item.points[k].x, expected[k].x);
        QCOMPARE(item.points[k].y, expected[k].y);
    }
    QCOMPARE(list().active(), 0);
    // One step, undone as one; the panel's plane gives the item its value in centimetres.
    QCOMPARE(history().count(), steps + 1);
    QVERIFY2(tools().values()[0].endsWith(QStringLiteral(" cm")) || tools().values()[0].endsWith(QStringLiteral(" cm²")),
             qPrintable(tools().values()[0]));
    QVERIFY(w.miUndo->isEnabled());
    // Named in the Edit menu by what it did, the kind in lower case.
    QCOMPARE(w.miUndo->text(), QStringLiteral("&Undo Add ") + ItemOverlay::kindName(ItemKind(kind)).toLower());
    w.miUndo->trigger();
    QCOMPARE(list().count(), 0);
    QCOMPARE(w.miRedo->text(), QStringLiteral("&Redo Add ") + ItemOverlay::kindName(ItemKind(kind)).toLower());
    w.miRedo->trigger();
    QCOMPARE(list().count(), 1);
    QCOMPARE(item.points.size(), expected.size());
}

void TestItems::placingEndsOnlyWhenItMay_data()
{
    // Steps: S/L/P/R start an item, "c" clicks the next point, "d" double-clicks on the last
    // point, "enter", "esc".
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("items");
    QTest::addColumn<bool>("placing");
    // Compared only if an item is being placed or was added, so the 0 in the two Esc rows stands
    // for no item at all.
    QTest::addColumn<int>("points");  // of the item being placed, or of the last added

    QTest::newRow("Esc cancels a polygon half placed") << "P c c esc" << 0 << false << 0;
    QTest::newRow("after Esc a click places nothing") << "P c c esc c" << 0 << false << 0;
    QTest::newRow("Enter on a polyline's first point goes on") << "L c enter" << 0 << true << 1;
    QTest::newRow("a polygon double-clicked at its second point goes on") << "P c c d" << 0 << true << 2;
    // Follows on from the row above: the double click at the second point leaves two points and
    // the placing running, the next click adds a third, and the second double click ends it with
    // three.
    QTest::newRow("...and ends at its third") << "P c c d c d" << 1 << false << 3;
    QTest::newRow("Enter does not end a segment early") << "S c enter" << 0 << true << 1;
    // The two polygon points have to be dropped when R is pressed. Were they kept, the rectangle
    // would be full after two of the four clicks.
    QTest::newRow("a new kind started midway starts afresh") << "P c c R c c c c" << 1 << false << 4;
    QTest::newRow("two segments in a row, numbered apart") << "S c c S c c" << 2 << false << 2;
}

void TestItems::placingEndsOnlyWhenItMay()
{
    QFETCH(QString, steps);
    QFETCH(int, items);
    QFETCH(bool, placing);
    QFETCH(int, points);
    open();
    const int before = history().count();
    int n = 0;
    QPoint last;
    for (const QString& step : steps.split(QLatin1Char(' '))) {
        if (step == "c") {
            // Points around the centre, well apart.
            last = toArea(centre() + QPointF(40 * std::cos(n * 1.3), 40 * std::sin(n * 1.3)));
            // Counts on through the whole row, also across items, so no click repeats an earlier
            // place. The offsets lie on a circle of 40 image pixels, 1.3 radians apart: (40, 0),
            // then about (10.7, 38.5), then (-34.3, 20.6), with some 48 pixels between neighbours.
            ++n;
            QTest::mouseClick(box(), Qt::LeftButton, Qt::NoModifier, last);
        } else if (step == "d") {
            // Uses the place of the latest "c", so a row must have one before its "d".
            QTest::mouseClick(box(), Qt::LeftButton, Qt::NoModifier, last);
            QTest::mouseDClick(box(), Qt::LeftButton, Qt::NoModifier, last);
        } else if (step == "enter") {
            QTest::keyClick(box(), Qt::Key_Return);
        } else if (step == "esc") {
            QTest::keyClick(box(), Qt::Key_Escape);
        } else {
            // Qt's key codes for letters equal the codes of the capitals, so "P" becomes
            // Qt::Key_P. The steps have to be written with capital letters for that reason, and an
            // unknown word would be sent as its first letter.
            QTest::keyClick(box(), Qt::Key(step[0].unicode()));
        }
    }
    QCOMPARE(list().count(), items);
    // A finished item is one step however many points it took, and a cancelled or unfinished one
    // is none.
    QCOMPARE(history().count(), before + items);
    QCOMPARE(tools().placing().placing(), placing);
    if (placing)
        QCOMPARE(int(tools().placing().points().size()), points);
    else if (items > 0)
        QCOMPARE(int(list().at(items - 1).points.size()), points);
    if (items == 2)
        QCOMPARE(QString::fromStdString(list().at(1).label), ItemOverlay::kindName(list().at(1).kind) + QStringLiteral(" 2"));
}

void TestItems::itemWithoutATargetSaysWhy_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<bool>("withRecord");
    QTest::addColumn<QString>("says");
    QTest::newRow("no record: the marks are not placed") << QByteArray() << false << "not placed";
    // All four marks are given, so the missing distance is what remains to be named and not the
    // marks, as in the row above.
    QTest::newRow("a record without distance") << QByteArray("{\"kValue\": 0.001, \"markPoints\": [{\"x\": 200, \"y\": 150}, "
                                                             "{\"x\": 700, \"y\": 150}, {\"x\": 700, \"y\": 550}, "
                                                             "{\"x\": 200, \"y\": 550}]}")
                                               << true << "K and distance";
}

void TestItems::itemWithoutATargetSaysWhy()
{
    QFETCH(QByteArray, record);
    QFETCH(bool, withRecord);
    QFETCH(QString, says);
    open(record, withRecord);
    QTest::keyClick(box(), Qt::Key_S);
    QTest::mouseClick(box(), Qt::LeftButton, Qt::NoModifier, toArea(centre() + QPointF(-50, 0)));
    QTest::mouseClick(box(), Qt::LeftButton, Qt::NoModifier, toArea(centre() + QPointF(50, 0)));
    // The item is kept although it has no value; the reason takes the value's place.
    QCOMPARE(list().count(), 1);
    QVERIFY(!window_->document().measurementResult(0).ok());
    // In the table and on the photo alike.
    const QString value =
        tools().table->model()->index(0, MeasurementTableModel::ValueColumn).data().toString();
    QVERIFY2(value.contains(says), qPrintable(value));
    QVERIFY2(tools().drawings()[0].text.contains(says), qPrintable(tools().drawings()[0].text));
}

void TestItems::itemsAreDrawnWhereTheyLie_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QList<QPointF>>("points");  // off the panel's centre, image pixels
    QTest::addColumn<bool>("active");
    QTest::newRow("segment") << int(ItemKind::Segment) << QList<QPointF>{{-120, -60}, {100, -40}} << false;
    QTest::newRow("polyline: no side back to the start")
        << int(ItemKind::Polyline) << QList<QPointF>{{-120, -60}, {100, -40}, {80, 90}} << false;
    QTest::newRow("polygon: closed") << int(ItemKind::Polygon) << QList<QPointF>{{-120, -60}, {100, -40}, {80, 90}} << false;
    QTest::newRow("rectangle: closed")
        << int(ItemKind::Rectangle) << QList<QPointF>{{-120, -80}, {110, -80}, {110, 90}, {-120, 90}} << false;
    QTest::newRow("the active one stands out")
        << int(ItemKind::Polygon) << QList<QPointF>{{-120, -60}, {100, -40}, {80, 90}} << true;
}

void TestItems::itemsAreDrawnWhereTheyLie()
{
    QFETCH(int, kind);
    QFETCH(QList<QPointF>, points);
    QFETCH(bool, active);
    open();
    // Taken with the photo loaded and no item yet, so that the differences found later are what
    // the item alone adds.
    const QImage before = paint();
    QList<QPointF> image;
    for (const QPointF& p : points)
        image << centre() + p;
    list().replaceAll({itemOf(ItemKind(kind), "door", image)});
    if (active)
        list().setActive(0);
    const QImage after = paint();
    const QRgb line = active ? Orange : Cyan;
    const QRgb other = active ? Cyan : Orange;

    const bool closed = kind == int(ItemKind::Polygon) || kind == int(ItemKind::Rectangle);
    QRectF extent;
    // The modulo makes the last round look at the side from the last point back to the first. For
    // a polyline that side has to be absent: between (-120, -60) and (80, 90) its middle lies at
    // (-20, 15) off the centre, and no item colour may be found there.
    for (qsizetype i = 0; i < image.size(); ++i) {
        const QPoint a = toArea(image[i]);
        const QPoint b = toArea(image[(i + 1) % image.size()]);
        // Done ahead of the break below, so that a segment's second end counts in the extent too.
        // The size of 1 by 1 matters: a union leaves out a rectangle without width and height.
        extent |= QRectF(a, QSizeF(1, 1));
        const QPointF middle = (QPointF(a) + QPointF(b)) / 2;
        if (image.size() == 2 && i == 1)
            break;  // a segment's one side
        const bool drawn = i + 1 < image.size() || closed;
        // Checks both ways at once: colour has to be there for a side that is drawn and must be
        // missing for one that is not.
        QCOMPARE(countOf(after, line, around(middle, 2)) > 0, drawn);
        QCOMPARE(countOf(after, other, around(middle, 2)), 0);
        // Each point wears a handle: the item's colour all around it, a few pixels out.
        QVERIFY(countOf(after, line, around(a, 5)) >= 8);
    }
    // Its label says what it is, in white on a shade, beside the item.
    QCOMPARE(tools().drawings().size(), std::size_t(1));
    QVERIFY2(tools().drawings()[0].text.startsWith(QStringLiteral("door: ")), qPrintable(tools().drawings()[0].text));
    const QRect changed = differences(before, after);
    QVERIFY(!changed.isEmpty());
    // Everything the item changes in the view has to stay within these bounds: 10 pixels to the
    // left and below, 40 above and 400 to the right, where the label may reach.
    const QRect labelRoom = extent.toAlignedRect().adjusted(-10, -40, 400, 10);
    QVERIFY2(labelRoom.contains(changed), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(changed.x()).arg(changed.y())
                                                         .arg(changed.width()).arg(changed.height())));
    const int whiteBefore = countOf(before, active ? LabelWhite : LabelWhite, labelRoom);
    // The smaller area lies inside labelRoom, so a higher count in labelRoom means orange more
    // than 6 pixels outside the item's bounds, beyond its lines and handles. In the other rows the
    // white already in the photo is taken off, with 30 pixels to spare.
    if (active)
        QVERIFY(countOf(after, Orange, labelRoom) > countOf(after, Orange, extent.toAlignedRect().adjusted(-6, -6, 6, 6)));
    else
        QVERIFY2(countOf(after, LabelWhite, labelRoom) > whiteBefore + 30, "no label text");
}

void TestItems::noItemsLeaveTheViewAsItWas()
{
    ExportingWindow& w = open();
    // View and export are both recorded without items, then shown to change with one, and at last
    // compared pixel by pixel after the undo. The middle part is needed: without it the test would
    // also pass if items were never drawn.
    const QImage before = paint();
    const QImage exportedBefore = annotatedImage(w.document().photo(), w.document().state(), AnnotationTexts{});

    list().add(itemOf(ItemKind::Segment, "door", {centre() + QPointF(-50, 0), centre() + QPointF(50, 0)}));
    QVERIFY(paint() != before);
    AnnotationTexts withItems;
    withItems.items = tools().drawings();
    QVERIFY(annotatedImage(w.document().photo(), w.document().state(), withItems) != exportedBefore);

    w.miUndo->trigger();
    QCOMPARE(list().count(), 0);
    QVERIFY(tools().drawings().empty());
    QCOMPARE(paint(), before);
    AnnotationTexts none;
    none.items = tools().drawings();
    QCOMPARE(annotatedImage(w.document().photo(), w.document().state(), none), exportedBefore);
}

void TestItems::draggingAPointIsOneStep_data()
{
    QTest::addColumn<QString>("layout");  // "plain", "shared" (item 1 has a point on item 0's), "mark"
    QTest::addColumn<int>("item");        // the item whose point moves, -1: the target's mark
    QTest::newRow("a segment's end") << "plain" << 0;
    QTest::newRow("the active item's point over another's: the active one moves") << "shared" << 1;
    QTest::newRow("an item's point over a mark of the target: the mark moves") << "mark" << -1;
}

void TestItems::draggingAPointIsOneStep()
{
    QFETCH(QString, layout);
    QFETCH(int, item);
    ExportingWindow& w = open();
    // The place where two things meet. The segment's second point lies on it in all layouts; in
    // "shared" the polygon's first point does too, and in "mark" it is the target's third mark.
    const QPointF grabbed = layout == "mark" ? QPointF(w.document().state().marks[2].x, w.document().state().marks[2].y)
                                             : centre() + QPointF(60, 20);
    std::vector<MeasurementItem> items{itemOf(ItemKind::Segment, "door", {centre() + QPointF(-60, -20), grabbed})};
    if (layout == "shared")
        items.push_back(itemOf(ItemKind::Polygon, "patch", {grabbed, centre() + QPointF(0, 80), centre() + QPointF(-40, 60)}));
    list().replaceAll(items);
    if (layout == "shared")
        list().setActive(1);
    // The index of the grabbed point within its item: the polygon has it first, the segment
    // second. It has no use in the mark row, which returns before it is needed.
    const int point = item == 1 ? 0 : 1;
    // Copies of the marks, items and value from before the press, since the document's own change
    // while the button is held.
    const MarkPoint markBefore = w.document().state().marks[2];
    const std::vector<MeasurementItem> itemsBefore = list().items();
    const QString valueBefore = tools().values()[0];
    const int steps = history().count();

    const QPoint from = toArea(grabbed);
    const QPoint to = from + QPoint(30, -60);
    QTest::mousePress(box(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(box(), from + QPoint(10, -20));
    paint();  // a frame on the way: the next must not show this one's picture again
    QTest::mouseMove(box(), to);
    // Compared in image pixels and with a tolerance of 1.5, because the press lands on the grabbed
    // point rounded to a whole widget pixel.
    const auto moved = [&](const MarkPoint& p) {
        const MarkPoint shouldBe = toImage(to);
        return std::abs(p.x - shouldBe.x) < 1.5 && std::abs(p.y - shouldBe.y) < 1.5;
    };
    if (item >= 0) {
        // Live while the button is held, and no step yet.
        QVERIFY(moved(list().at(item).points[std::size_t(point)]));
        QCOMPARE(history().count(), steps);
        // The frame painted shows it there, in the colour of the item worked on, and not where it was.
        const QImage frame = paint();
        QVERIFY(countOf(frame, Orange, around(to, 5)) >= 8);
        // Only orange is ruled out. In the shared layout the other item still has its end at the
        // old place, drawn in the colour of an item that is not active.
        QCOMPARE(countOf(frame, Orange, around(from, 4)), 0);
        // The magnifier shows where the point goes, as for a mark: its yellow frame at the top right.
        const QRect magnifierTop(box()->width() - 8 - 180, 7, 180, 4);
        QVERIFY(countOf(frame, qRgb(0xFF, 0xFF, 0x00), magnifierTop) > 150);
        // The first value belongs to item 0, so it has to change during the drag only if that
        // item's own point is moved.
        if (item == 0)
            QVERIFY(tools().values()[0] != valueBefore);
    }
    QTest::mouseRelease(box(), Qt::LeftButton, Qt::NoModifier, to);

    if (item < 0) {
        // The mark went, every item stayed.
        QVERIFY(moved(w.document().state().marks[2]));
        QCOMPARE(list().at(0).points[1].x, itemsBefore[0].points[1].x);
        return;
    }
    QVERIFY(moved(list().at(item).points[std::size_t(point)]));
    QCOMPARE(w.document().state().marks[2].x, markBefore.x);
    for (int other = 0; other < list().count(); ++other)
        if (other != item)
            QCOMPARE(list().at(other).points[0].x, itemsBefore[std::size_t(other)].points[0].x);
    QCOMPARE(list().active(), item);
    // The press, two moves and the release together make one step, so a single undo brings back
    // the place from before the press and not the one on the way.
    QCOMPARE(history().count(), steps + 1);
    QCOMPARE(w.miUndo->text(), item == 0 ? QStringLiteral("&Undo Move a point of segment")
                                         : QStringLiteral("&Undo Move a point of polygon"));
    // The window's own keys undo and redo it.
    QTest::keyClick(box(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(list().at(item).points[std::size_t(point)].x, itemsBefore[std::size_t(item)].points[std::size_t(point)].x);
    QCOMPARE(list().at(item).points[std::size_t(point)].y, itemsBefore[std::size_t(item)].points[std::size_t(point)].y);
    QCOMPARE(tools().values()[0], valueBefore);
    QTest::keyClick(box(), Qt::Key_Y, Qt::ControlModifier);
    QVERIFY(moved(list().at(item).points[std::size_t(point)]));
}

void TestItems::tableSelectsRenamesAndDeletes()
{
    ExportingWindow& w = open();
    const QPointF c = centre();
    list().replaceAll({itemOf(ItemKind::Segment, "door", {c + QPointF(-60, 0), c + QPointF(60, 0)}),
                       itemOf(ItemKind::Polygon, "patch", {c, c + QPointF(50, 40), c + QPointF(-50, 40)}),
                       itemOf(ItemKind::Segment, "pipe", {c + QPointF(-60, -50), c + QPointF(60, -50)})});
    MeasurementTable& table = *tools().table;
    QAbstractItemModel& model = *table.model();
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.index(1, MeasurementTableModel::LabelColumn).data().toString(), QStringLiteral("patch"));
    QCOMPARE(model.index(1, MeasurementTableModel::KindColumn).data().toString(), ItemOverlay::kindName(ItemKind::Polygon));
    QVERIFY(model.index(1, MeasurementTableModel::ValueColumn).data().toString().endsWith(QStringLiteral("cm²")));
    // No item is active yet, so there is nothing for the command to delete.
    QVERIFY(!w.findChild<QAction*>(QStringLiteral("miDeleteMeasurement"))->isEnabled());

    // A row chosen makes its item the active one, and the other way round.
    table.selectRow(1);
    // Both directions are checked with different rows, 1 from the table and 2 from the list, so
    // that a selection left over from the first check cannot pass for the second.
    QCOMPARE(list().active(), 1);
    QVERIFY(tools().drawings()[1].active);
    list().setActive(2);
    QCOMPARE(table.currentIndex().row(), 2);
    QVERIFY(table.selectionModel()->isRowSelected(2));

    // The label edited in its cell: one step.
    const int steps = history().count();
    const QModelIndex label = model.index(0, MeasurementTableModel::LabelColumn);
    table.setFocus();
    table.setCurrentIndex(label);
    table.edit(label);
    // An item view creates its cell editor as a child of the viewport, which is where it can be
    // found once edit() has opened it.
    auto* editor = table.viewport()->findChild<QLineEdit*>();
    QVERIFY(editor);
    // Makes the typed text replace the whole label, whatever the editor had selected on opening.
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("front door"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The view commits what was typed once the editor has seen the key.
    QTRY_COMPARE(QString::fromStdString(list().at(0).label), QStringLiteral("front door"));
    QVERIFY(tools().drawings()[0].text.startsWith(QStringLiteral("front door: ")));
    QCOMPARE(history().count(), steps + 1);
    QCOMPARE(w.miUndo->text(), QStringLiteral("&Undo Rename ") + ItemOverlay::kindName(list().at(0).kind).toLower());
    // The kind and the value are not for editing.
    QVERIFY(!(model.flags(model.index(0, MeasurementTableModel::ValueColumn)) & Qt::ItemIsEditable));
    QVERIFY(!model.setData(model.index(0, MeasurementTableModel::KindColumn), QStringLiteral("x")));

    // Delete takes the active item, as one step; undone it comes back in its place.
    list().setActive(1);
    // Read ahead of the deletion, since index 1 is another item afterwards: "pipe" moves up into
    // the place of "patch".
    const ItemKind deleted = list().at(1).kind;
    // The focus was in the table for the renaming; it goes back to the photo, where the Delete key
    // is sent.
    box()->setFocus();
    QTest::keyClick(box(), Qt::Key_Delete);
    QCOMPARE(list().count(), 2);
    QCOMPARE(w.miUndo->text(), QStringLiteral("&Undo Delete ") + ItemOverlay::kindName(deleted).toLower());
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.index(1, MeasurementTableModel::LabelColumn).data().toString(), QStringLiteral("pipe"));
    QCOMPARE(history().count(), steps + 2);
    w.miUndo->trigger();
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.index(1, MeasurementTableModel::LabelColumn).data().toString(), QStringLiteral("patch"));
    // The steps come back in reverse: the first undo restored the deleted item, this one takes
    // back the renaming, so the first row reads "door" again.
    w.miUndo->trigger();
    QCOMPARE(model.index(0, MeasurementTableModel::LabelColumn).data().toString(), QStringLiteral("door"));
    // From the menu too.
    list().setActive(2);
    w.findChild<QAction*>(QStringLiteral("miDeleteMeasurement"))->trigger();
    QCOMPARE(model.rowCount(), 2);
    // With its item deleted nothing is active, shown as -1; the activity does not pass to a
    // neighbour.
    QCOMPARE(list().active(), -1);
}

void TestItems::unitIsRememberedAndDefaultsByLocale_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<int>("country");
    QTest::addColumn<QString>("shown");  // the checked unit's key
    QTest::newRow("none stored, a metric locale") << QByteArray() << int(QLocale::Germany) << "cm";
    QTest::newRow("none stored, Britain: its trades measure in metric") << QByteArray() << int(QLocale::UnitedKingdom) << "cm";
    QTest::newRow("none stored, the United States") << QByteArray() << int(QLocale::UnitedStates) << "ft-in";
    QTest::newRow("stored wins over the locale") << QByteArray("[Settings]\r\nLengthUnit=mm\r\n") << int(QLocale::UnitedStates)
                                                 << "mm";
    QTest::newRow("a key that is no unit: the locale's") << QByteArray("[Settings]\r\nLengthUnit=furlong\r\n")
                                                         << int(QLocale::UnitedStates) << "ft-in";
}

void TestItems::unitIsRememberedAndDefaultsByLocale()
{
    QFETCH(QByteArray, settings);
    QFETCH(int, country);
    QFETCH(QString, shown);
    // The locale and the stored settings both have to be in place before open() builds the window,
    // which settles its unit from them.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::Country(country)));
    const QString ini = dir_->filePath(QStringLiteral("cfg/mirelta.ini"));
    if (!settings.isEmpty()) {
        QVERIFY(QDir().mkpath(dir_->filePath(QStringLiteral("cfg"))));
        QVERIFY(writeFile(ini, settings));
    }
    open();
    // Gathers every checked entry, so comparing with a list of one also shows that no second unit
    // is checked. The key is what follows the prefix of seven characters in the action's name:
    // "miUnit_cm" gives "cm".
    const auto checked = [&] {
        QStringList keys;
        for (QAction* a : tools().unitsMenu->actions())
            if (a->isChecked())
                keys << a->objectName().mid(int(std::strlen("miUnit_")));
        return keys;
    };
    QCOMPARE(checked(), QStringList{shown});
    QCOMPARE(QString::fromLatin1(lengthUnitKey(tools().unit())), shown);
    list().add(itemOf(ItemKind::Segment, "door", {centre() + QPointF(-60, 0), centre() + QPointF(60, 0)}));

    // Another unit chosen: the values follow, and the next window starts with it.
    window_->findChild<QAction*>(QStringLiteral("miUnit_m"))->trigger();
    QCOMPARE(checked(), QStringList{QStringLiteral("m")});
    QVERIFY2(tools().values()[0].endsWith(QStringLiteral(" m")), qPrintable(tools().values()[0]));
    QVERIFY(tools().table->model()->index(0, 2).data().toString().endsWith(QStringLiteral(" m")));
    // Read while the window is still open, so the unit has to be stored when it is chosen and not
    // just on closing.
    QCOMPARE(readLengthUnitKey(ini.toStdString()), std::string("m"));
    // Assigning the new window straight away would build it while the old one still lives;
    // resetting first makes it start from the file alone. It needs no photo, as the unit does not
    // depend on one.
    window_.reset();
    window_ = std::make_unique<ExportingWindow>(ini);
    QCOMPARE(tools().unit(), LengthUnit::Metre);
    QVERIFY(window_->findChild<QAction*>(QStringLiteral("miUnit_m"))->isChecked());
}

void TestItems::exportDrawsEveryItem()
{
    ExportingWindow& w = open();
    const QPointF c = centre();
    // Three shapes set apart around the centre, in image pixels. The export is compared at the
    // scale of the photo, so these places are used as they are, without toArea().
    const QList<QList<QPointF>> shapes{{c + QPointF(-150, -90), c + QPointF(140, -90)},
                                       {c + QPointF(-120, -20), c + QPointF(0, 60), c + QPointF(-150, 80)},
                                       {c + QPointF(30, 0), c + QPointF(150, 0), c + QPointF(150, 80), c + QPointF(30, 80)}};
    list().replaceAll({itemOf(ItemKind::Segment, "door", shapes[0]), itemOf(ItemKind::Polygon, "patch", shapes[1]),
                       itemOf(ItemKind::Rectangle, "sign", shapes[2])});
    // Made active on purpose: the view would draw this item in orange, and the export must not.
    list().setActive(1);
    w.exportAnswer = dir_->filePath(QStringLiteral("out.png"));
    w.miExportImage->trigger();
    QCOMPARE(messages_, QStringList{QStringLiteral("Saved: ") + w.exportAnswer});
    const QImage exported(w.exportAnswer);
    QVERIFY(!exported.isNull());
    // The same photo and state exported without items, as the measure for how much white is there
    // before any label.
    const QImage plain = annotatedImage(w.document().photo(), w.document().state(), AnnotationTexts{});

    for (const QList<QPointF>& shape : shapes) {
        for (qsizetype i = 0; i < shape.size(); ++i) {
            // A segment has one side; a second round would only follow it backwards.
            if (shape.size() == 2 && i == 1)
                break;
            // Along every side in the item colour (a label may cover part of it); the export
            // knows no active item.
            int drawn = 0;
            // Five samples along the side, each counted at most once, of which three have to show
            // the colour, so a label may hide two. On a side from (0, 0) to (100, 0) they lie at x
            // 10, 30, 50, 70 and 90.
            for (const double t : {0.1, 0.3, 0.5, 0.7, 0.9}) {
                const QPointF along = shape[i] + t * (shape[(i + 1) % shape.size()] - shape[i]);
                drawn += countNear(exported, Cyan, around(along, 1), 40) > 0;
                QCOMPARE(countNear(exported, Orange, around(along, 3), 40), 0);
            }
            QVERIFY2(drawn >= 3, qPrintable(QStringLiteral("side %1 of an item with %2 points").arg(i).arg(shape.size())));
        }
    }
    // Each label in white beside its item, where the plain export has none.
    for (const QList<QPointF>& shape : shapes) {
        // The middle of a segment, or the mean of the corners for the other shapes; the label is
        // looked for up and to the right of it.
        QPointF anchor = shape.size() == 2 ? (shape[0] + shape[1]) / 2 : QPointF();
        if (shape.size() > 2) {
            for (const QPointF& p : shape)
                anchor += p / double(shape.size());
        }
        // Starts from the single pixel at the anchor and reaches 40 pixels up and 250 to the
        // right, an area of 251 by 41.
        const QRect room = around(anchor, 0).adjusted(0, -40, 250, 0);
        QVERIFY2(countOf(exported, LabelWhite, room) > countOf(plain, LabelWhite, room) + 30,
                 qPrintable(QStringLiteral("no label near %1,%2").arg(anchor.x()).arg(anchor.y())));
    }
}

void TestItems::rectangleFitsToTheEdges()
{
    ExportingWindow& w = open();
    // Placed by hand a few pixels off the panel's corners.
    const std::array<MarkPoint, 4> placed = marksOff(panel_.truth, 5);
    // The rectangle is set up from the displaced corners in their given order, so corner k of the
    // item can be compared with corner k of the panel below.
    QList<QPointF> corners;
    for (const MarkPoint& p : placed)
        corners << QPointF(p.x, p.y);
    list().replaceAll({itemOf(ItemKind::Segment, "door", {centre(), centre() + QPointF(50, 0)}),
                       itemOf(ItemKind::Rectangle, "panel", corners)});
    QAction* fit = w.findChild<QAction*>(QStringLiteral("miFitMeasurement"));
    list().setActive(0);
    QVERIFY(!fit->isEnabled());  // a segment has no corners to fit
    list().setActive(1);
    QVERIFY(fit->isEnabled());
    const int steps = history().count();
    fit->trigger();
    QCOMPARE(history().count(), steps + 1);
    QCOMPARE(w.miUndo->text(), QStringLiteral("&Undo Fit rectangle to Edges"));
    // Corner k has to land within one image pixel of the panel's own corner k, so the fit must
    // keep the order of the corners as well as find the edges.
    for (std::size_t k = 0; k < 4; ++k) {
        const MarkPoint& p = list().at(1).points[k];
        QVERIFY2(std::hypot(p.x - panel_.truth[k].x, p.y - panel_.truth[k].y) < 1.0,
                 qPrintable(QStringLiteral("corner %1 at %2,%3").arg(k).arg(p.x).arg(p.y)));
        QVERIFY(list().at(1).pointError(k).xx < 1.0);
    }
    QVERIFY2(w.statusBar()->currentMessage().contains(QStringLiteral("fitted")), qPrintable(w.statusBar()->currentMessage()));
    w.miUndo->trigger();
    // One undo takes back all four corners to where they were placed by hand.
    for (std::size_t k = 0; k < 4; ++k) {
        QCOMPARE(list().at(1).points[k].x, placed[k].x);
        QCOMPARE(list().at(1).points[k].y, placed[k].y);
    }
}

// Provides main() with an application object for the widgets and runs the class. As the class with
// Q_OBJECT stands in a .cpp file, the code moc generates for it is included after it, where the
// full class is known.
QTEST_MAIN(TestItems)
#include "tst_items.moc"
