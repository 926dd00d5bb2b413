#include "ui/messagebox.h"
#include "ui/uMain.h"

#include "testfiles.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QStatusBar>
#include <QTest>
#include <QUndoStack>
#include <QWheelEvent>

#include <functional>
#include <memory>

using testsupport::writeFile;

namespace {

// Marks of the record file; the stored rectangle is not the one they give, so that undo can
// show it comes back as stored.
const QByteArray Record = R"({"kValue" : 0.0005, "distance" : 20, "vAngle" : 0,
  "markPoints" : [{"x" : 200, "y" : 150}, {"x" : 600, "y" : 150}, {"x" : 600, "y" : 450}, {"x" : 200, "y" : 450}],
  "measureRect" : {"left" : 201, "top" : 151, "right" : 599, "bottom" : 449}})";

// Qt counts a wheel turn in eighths of a degree, so 120 is one notch of a usual wheel; positive
// turns zoom in. The event goes straight to the widget, wherever the real pointer is.
void wheel(QWidget* widget, QPoint at, int delta)
{
    QWheelEvent event(QPointF(at), QPointF(widget->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// QTest's key functions offer no auto-repeat flag, which a held key needs, and they send press and
// release together in a click. This sends a single event of either kind.
void key(QWidget* widget, QEvent::Type type, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
         bool autoRepeat = false)
{
    QKeyEvent event(type, code, modifiers, QString(), autoRepeat);
    QApplication::sendEvent(widget, &event);
}

// Menu texts may carry an ampersand for the shortcut letter; it is dropped so that the wording
// alone is compared.
QString plain(QString text)
{
    return text.remove(QLatin1Char('&'));
}

}  // namespace

class TestView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void wheelZoomsAboutThePointer();
    void zoomKeys_data();
    void zoomKeys();
    void zoomStepsAreDrawnAhead_data();
    void zoomStepsAreDrawnAhead();
    void panning_data();
    void panning();
    void keysChooseTheActiveMark();
    void arrowsNudgeOnePaintAreaPixel_data();
    void arrowsNudgeOnePaintAreaPixel();
    void crossedByNudgesStaysQuiet();
    void undoAndRedoAcrossDragsAndNudges();
    void openingAPhotoStartsAFreshHistory();
    void textBoxKeepsItsOwnUndo();
    void clickGivesTheKeyboardToThePhoto();
    void tabReachesThePhotoLast();
    void keysBringTheMarkIntoView_data();
    void keysBringTheMarkIntoView();

private:
    // Valid from init() to cleanup() only, as the window is made anew for each test row.
    TfrmMain& w() { return *window_; }
    QWidget* box() { return window_->paintBox; }
    QPoint markOnScreen(int i);
    QPoint centre() { return QPoint(box()->width() / 2, box()->height() / 2); }
    void drag(int mark, QPoint by);
    void expectResultsOf(const MeasurementState& s);

    QTemporaryDir dir_;
    QString photoPath_;
    std::unique_ptr<TfrmMain> window_;
    QStringList messages_;
};

void TestView::initTestCase()
{
    QVERIFY(dir_.isValid());
    QImage photo(800, 600, QImage::Format_RGB32);
    photo.fill(Qt::blue);
    photoPath_ = dir_.filePath(QStringLiteral("wall.png"));
    QVERIFY(photo.save(photoPath_));
    // The record goes by the photo's base name, so opening wall.png reads wall.json too.
    QVERIFY(writeFile(dir_.filePath(QStringLiteral("wall.json")), Record));
}

void TestView::init()
{
    messages_.clear();
    setMessageSink([this](const QString& text, MessageKind) { messages_ << text; });
    window_ = std::make_unique<TfrmMain>(dir_.filePath(QStringLiteral("t.ini")));
    w().show();
    w().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w()));
    w().loadPhoto(photoPath_);
    QVERIFY(w().document().state().imageLoaded);
    QTest::qWait(20);
    fitToView(w().paintBox->view(), w().document().state(), box()->width(), box()->height());
}

void TestView::cleanup()
{
    window_.reset();
    setMessageSink({});
}

QPoint TestView::markOnScreen(int i)
{
    const ScreenPoint p = imageToScreen(w().paintBox->view(), w().document().state().marks[i].x, w().document().state().marks[i].y);
    return QPoint(qRound(p.x), qRound(p.y));
}

void TestView::drag(int mark, QPoint by)
{
    const QPoint from = markOnScreen(mark);
    QTest::mousePress(box(), Qt::LeftButton, Qt::NoModifier, from);
    QCOMPARE(w().paintBox->view().selectedMark, mark);
    QTest::mouseMove(box(), from + by);
    QTest::mouseRelease(box(), Qt::LeftButton, Qt::NoModifier, from + by);
}

void TestView::expectResultsOf(const MeasurementState& s)
{
    // The texts are the values of the record file, which the tests never change in the boxes. Only
    // the marks in the state make the results differ.
    const SizeResult expected = calculateSize(s, SizeInputs{"0.0005", "20", "0"}, w().document().numberFormat());
    QVERIFY(expected.ok);
    QCOMPARE(w().lblWidthVal->text(), QString::fromStdString(formatCentimetres(expected.widthCm, w().document().numberFormat())));
    QCOMPARE(w().lblHeightVal->text(), QString::fromStdString(formatCentimetres(expected.heightCm, w().document().numberFormat())));
}

void TestView::wheelZoomsAboutThePointer()
{
    MarkView& v = w().paintBox->view();
    const double fitted = zoomPercent(v);
    QTRY_COMPARE(w().lblZoom->text(), QString::number(std::lround(fitted)) + QStringLiteral(" %"));
    const QPoint at(box()->width() / 3, box()->height() / 4);
    const MarkPoint under = screenToImage(v, at.x(), at.y());

    for (const auto& [delta, percent] : {std::pair{120, 1.25}, std::pair{240, 1.25 * 1.25 * 1.25}}) {
        wheel(box(), at, delta);
        QVERIFY(v.zoomed);
        QVERIFY(std::abs(zoomPercent(v) - fitted * percent) < 1e-9);
        const MarkPoint now = screenToImage(v, at.x(), at.y());
        QVERIFY(std::abs(now.x - under.x) < 1e-9 && std::abs(now.y - under.y) < 1e-9);
    }
    QTRY_COMPARE(w().lblZoom->text(), QString::number(std::lround(fitted * 1.953125)) + QStringLiteral(" %"));
    wheel(box(), at, -360);
    QVERIFY(!v.zoomed);
    QTRY_COMPARE(w().lblZoom->text(), QString::number(std::lround(fitted)) + QStringLiteral(" %"));
}

void TestView::zoomStepsAreDrawnAhead_data()
{
    // Each step: a wheel notch at the point (delta in notches), or a key when the point is null;
    // and whether a picture drawn ahead is expected for it.
    QTest::addColumn<QList<QPoint>>("points");
    QTest::addColumn<QList<int>>("notches");
    QTest::addColumn<QList<bool>>("ahead");
    // A default QPoint is null, which marks a step made by key; a wheel step therefore cannot use
    // the point (0, 0).
    const QPoint key;
    const QPoint corner(40, 30);
    QTest::newRow("keys in, then out") << QList<QPoint>{key, key, key, key} << QList<int>{1, 1, 1, -1}
                                       << QList<bool>{true, true, true, true};
    // The window learns where the pointer is at the first notch.
    QTest::newRow("wheel at a corner, in and out") << QList<QPoint>{corner, corner, corner, corner}
                                                    << QList<int>{1, 1, 1, -1} << QList<bool>{false, true, true, true};
    // The first key after the wheel zooms about another point than the one drawn ahead.
    QTest::newRow("wheel, then keys") << QList<QPoint>{corner, corner, key, key} << QList<int>{1, 1, 1, 1}
                                      << QList<bool>{false, true, false, true};
}

void TestView::zoomStepsAreDrawnAhead()
{
    // While the window is idle the views one step away are drawn on a worker: a step at a
    // user's pace shows one of them, about the centre for keys and the pointer for the wheel.
    QFETCH(QList<QPoint>, points);
    QFETCH(QList<int>, notches);
    QFETCH(QList<bool>, ahead);
    // A textured photo, so that a picture of another view would differ.
    QImage texture(800, 600, QImage::Format_RGB32);
    for (int y = 0; y < texture.height(); ++y)
        for (int x = 0; x < texture.width(); ++x)
            texture.setPixel(x, y, qRgb((x * 7) & 255, (y * 5) & 255, (x ^ y) & 255));
    const QString textured = dir_.filePath(QStringLiteral("texture.png"));
    QVERIFY(texture.save(textured));
    w().loadPhoto(textured);
    const MeasurementState& s = w().document().state();
    const MarkView& v = w().paintBox->view();
    const ZoomedPhotoCache& cache = w().zoomedPhoto();
    QTRY_VERIFY(cache.hasLevelsFor(w().document().photo().cacheKey()));
    for (qsizetype i = 0; i < points.size(); ++i) {
        box()->repaint();
        QTRY_VERIFY(cache.preparedCount() > 0);
        const int shown = cache.preparedShown();
        if (points[i].isNull())
            QTest::keySequence(&w(), QKeySequence(Qt::CTRL | (notches[i] > 0 ? Qt::Key_Plus : Qt::Key_Minus)));
        else
            wheel(box(), points[i], 120 * notches[i]);
        QVERIFY(v.zoomed);
        box()->repaint();
        QCOMPARE(cache.preparedShown(), shown + (ahead[i] ? 1 : 0));
        // What shows is what drawing the view at the step gives.
        ZoomedPhotoCache fresh;
        const QImage& expected = fresh.render(w().document().photo(), QSize(s.imageWidth, s.imageHeight), currentView(v),
                                              cache.picture().size(), cache.picture().devicePixelRatio());
        QVERIFY(cache.picture() == expected);
    }
}

void TestView::zoomKeys_data()
{
    QTest::addColumn<QList<QKeySequence>>("keys");
    QTest::addColumn<double>("factor");  // the zoom against the fitted view
    const QKeySequence in(Qt::CTRL | Qt::Key_Plus);
    // On many keyboards plus is Shift with the equals key, so Ctrl with the unshifted key has to
    // work too.
    const QKeySequence inEqual(Qt::CTRL | Qt::Key_Equal);
    const QKeySequence out(Qt::CTRL | Qt::Key_Minus);
    const QKeySequence fit(Qt::CTRL | Qt::Key_0);
    QTest::newRow("Ctrl+plus") << QList<QKeySequence>{in} << 1.25;
    QTest::newRow("Ctrl+= twice") << QList<QKeySequence>{inEqual, inEqual} << 1.5625;
    QTest::newRow("in and out again: fitted") << QList<QKeySequence>{in, in, out, out} << 1.0;
    // The fitted view is the smallest one, so zooming out from it changes nothing.
    QTest::newRow("Ctrl+minus in the fitted view: still fitted") << QList<QKeySequence>{out} << 1.0;
    QTest::newRow("in three times, Ctrl+0: fitted") << QList<QKeySequence>{in, in, in, fit} << 1.0;
}

void TestView::zoomKeys()
{
    QFETCH(QList<QKeySequence>, keys);
    QFETCH(double, factor);
    MarkView& v = w().paintBox->view();
    const double fitted = zoomPercent(v);
    const MarkPoint middle = screenToImage(v, box()->width() * 0.5, box()->height() * 0.5);
    for (const QKeySequence& k : keys)
        QTest::keySequence(&w(), k);
    QCOMPARE(v.zoomed, factor != 1.0);
    QVERIFY(std::abs(zoomPercent(v) - fitted * factor) < 1e-9);
    // About the middle of the paint area.
    const MarkPoint now = screenToImage(v, box()->width() * 0.5, box()->height() * 0.5);
    QVERIFY(std::abs(now.x - middle.x) < 1e-9 && std::abs(now.y - middle.y) < 1e-9);
}

void TestView::panning_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("space");
    QTest::newRow("middle button") << Qt::MiddleButton << false;
    QTest::newRow("left button with Space held") << Qt::LeftButton << true;
}

void TestView::panning()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, space);
    MeasurementState& s = w().document().state();
    MarkView& v = w().paintBox->view();
    for (int i = 0; i < 4; ++i)
        QTest::keySequence(&w(), QKeySequence(Qt::CTRL | Qt::Key_Plus));
    const ViewFit before = currentView(v);
    const MarkSnapshot marks = takeSnapshot(s);
    w().lblWidthVal->setText(QStringLiteral("kept"));

    // Pressed right on a mark: a pan grabs nothing.
    const QPoint from = markOnScreen(0);
    box()->setFocus();
    if (space)
        key(box(), QEvent::KeyPress, Qt::Key_Space);
    QTest::mousePress(box(), button, Qt::NoModifier, from);
    QTest::mouseMove(box(), from + QPoint(20, 10));
    QTest::mouseMove(box(), from + QPoint(40, 25));
    QTest::mouseRelease(box(), button, Qt::NoModifier, from + QPoint(40, 25));
    if (space)
        key(box(), QEvent::KeyRelease, Qt::Key_Space);

    QCOMPARE(currentView(v).offsetX, before.offsetX + 40);
    QCOMPARE(currentView(v).offsetY, before.offsetY + 25);
    QCOMPARE(currentView(v).scaleX, before.scaleX);
    QCOMPARE(v.selectedMark, -1);
    QVERIFY(sameSnapshot(takeSnapshot(s), marks));
    QVERIFY(!w().miUndo->isEnabled());
    QCOMPARE(w().lblWidthVal->text(), QStringLiteral("kept"));  // nothing to recalculate

    // The photo cannot be pushed out of view: its edge stops at the paint area's middle.
    QTest::mousePress(box(), Qt::MiddleButton, Qt::NoModifier, centre());
    QTest::mouseMove(box(), centre() + QPoint(5000, 5000));
    QTest::mouseRelease(box(), Qt::MiddleButton, Qt::NoModifier, centre() + QPoint(5000, 5000));
    QCOMPARE(currentView(v).offsetX, box()->width() * 0.5);
    QCOMPARE(currentView(v).offsetY, box()->height() * 0.5);
}

void TestView::keysChooseTheActiveMark()
{
    MarkView& v = w().paintBox->view();
    QCOMPARE(v.activeMark, -1);  // none after opening a photo
    box()->setFocus();
    QTest::keyClick(box(), Qt::Key_3);
    QCOMPARE(v.activeMark, 2);
    QTest::keyClick(box(), Qt::Key_1);
    QCOMPARE(v.activeMark, 0);
    QTest::keyClick(box(), Qt::Key_5);
    QTest::keyClick(box(), Qt::Key_4, Qt::ControlModifier);
    QCOMPARE(v.activeMark, 0);
    // The mark last grabbed becomes the active one.
    drag(3, QPoint(5, 5));
    QCOMPARE(v.activeMark, 3);
}

void TestView::arrowsNudgeOnePaintAreaPixel_data()
{
    QTest::addColumn<double>("percent");  // 0: the fitted view
    QTest::newRow("fitted") << 0.0;
    QTest::newRow("100 %") << 100.0;
    QTest::newRow("400 %") << 400.0;
    QTest::newRow("3200 %") << 3200.0;
}

void TestView::arrowsNudgeOnePaintAreaPixel()
{
    QFETCH(double, percent);
    MeasurementState& s = w().document().state();
    MarkView& v = w().paintBox->view();
    if (percent > 0) {
        QVERIFY(zoomAt(v, s, centre().x(), centre().y(), percent / zoomPercent(v), box()->width(), box()->height()));
        QVERIFY(std::abs(zoomPercent(v) - percent) < 1e-9);
    }
    box()->setFocus();
    QTest::keyClick(box(), Qt::Key_2);
    const MarkPoint before = s.marks[1];
    const ScreenPoint screenBefore = imageToScreen(v, before.x, before.y);

    QTest::keyClick(box(), Qt::Key_Right);
    QCOMPARE(s.marks[1].x, before.x + currentView(v).scaleX);
    QTest::keyClick(box(), Qt::Key_Up, Qt::ShiftModifier);
    QCOMPARE(s.marks[1].y, before.y - 10 * currentView(v).scaleY);
    const ScreenPoint screenAfter = imageToScreen(v, s.marks[1].x, s.marks[1].y);
    QVERIFY(std::abs(screenAfter.x - screenBefore.x - 1) < 1e-9);
    QVERIFY(std::abs(screenAfter.y - screenBefore.y + 10) < 1e-9);
    QCOMPARE(s.measureRect.top, (s.marks[0].y + s.marks[1].y) * 0.5);

    // The key release ran the calculation; the arrows kept the focus.
    expectResultsOf(s);
    QVERIFY(box()->hasFocus());
    QVERIFY(messages_.isEmpty());
}

void TestView::crossedByNudgesStaysQuiet()
{
    // Marks 2 and 3 pushed left past marks 1 and 4 with the keyboard, automatic calculation
    // on: no box takes the keys, the status bar says why there is no result, and the way back
    // calculates again.
    MeasurementState& s = w().document().state();
    QVERIFY(w().chkAutoCalc->isChecked());
    box()->setFocus();
    // Chooses a mark by its key and moves it left ten pixels at a time until the condition holds,
    // returning the number of presses. The limit of 200 keeps a mark that does not move from
    // looping for ever.
    const auto pushLeft = [&](Qt::Key mark, const std::function<bool()>& far) {
        QTest::keyClick(box(), mark);
        int presses = 0;
        while (!far() && presses < 200) {
            QTest::keyClick(box(), Qt::Key_Left, Qt::ShiftModifier);
            ++presses;
        }
        return presses;
    };
    pushLeft(Qt::Key_2, [&] { return s.marks[1].x < s.marks[0].x; });
    // Only the presses for mark 3 are kept, as it alone is moved back later.
    const int presses = pushLeft(Qt::Key_3, [&] { return s.measureRect.right < s.measureRect.left; });
    QVERIFY(s.measureRect.right < s.measureRect.left);
    QVERIFY2(messages_.isEmpty(), qPrintable(messages_.join(QLatin1Char('|'))));
    QCOMPARE(w().StatusBar1->currentMessage(), QStringLiteral("Adjust marks to define the target area"));
    QCOMPARE(w().lblWidthVal->text(), QString());
    QVERIFY(box()->hasFocus());

    // Mark 3 is still active and returns to about x = 600 while mark 2 stays near 200. The right
    // edge, at their mean of about 400, is then clear of the left one at 200, so the marks give a
    // result again.
    for (int i = 0; i < presses; ++i)
        QTest::keyClick(box(), Qt::Key_Right, Qt::ShiftModifier);
    QVERIFY(s.measureRect.right > s.measureRect.left);
    expectResultsOf(s);
    QCOMPARE(w().StatusBar1->currentMessage(), QString());
    QVERIFY(messages_.isEmpty());
}

void TestView::undoAndRedoAcrossDragsAndNudges()
{
    MeasurementState& s = w().document().state();
    MarkView& v = w().paintBox->view();
    QVERIFY(!w().miUndo->isEnabled());
    QVERIFY(!w().miRedo->isEnabled());
    QList<MarkSnapshot> steps{takeSnapshot(s)};  // as read from the record

    drag(1, QPoint(20, 10));
    steps << takeSnapshot(s);
    QCOMPARE(plain(w().miUndo->text()), QStringLiteral("Undo Move Mark 2"));

    box()->setFocus();
    // Taps of one mark in a row are one step.
    QTest::keyClick(box(), Qt::Key_4);
    QTest::keyClick(box(), Qt::Key_Right);
    QTest::keyClick(box(), Qt::Key_Right, Qt::ShiftModifier);
    steps << takeSnapshot(s);
    QCOMPARE(w().document().undoStack()->count(), 2);
    // A held key repeats; the whole burst is one step.
    QTest::keyClick(box(), Qt::Key_3);
    key(box(), QEvent::KeyPress, Qt::Key_Down);
    for (int i = 0; i < 3; ++i) {
        key(box(), QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier, true);
        key(box(), QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, true);
    }
    key(box(), QEvent::KeyRelease, Qt::Key_Down);
    steps << takeSnapshot(s);
    QCOMPARE(plain(w().miUndo->text()), QStringLiteral("Undo Move Mark 3"));
    // Mark 4 again, with mark 3 between: a step of its own.
    QTest::keyClick(box(), Qt::Key_4);
    QTest::keyClick(box(), Qt::Key_Up);
    steps << takeSnapshot(s);
    QCOMPARE(plain(w().miUndo->text()), QStringLiteral("Undo Move Mark 4"));
    QCOMPARE(w().document().undoStack()->count(), 4);

    // Ctrl+Z back to the record's marks and stored rectangle; the results follow each step.
    for (int i = steps.size() - 2; i >= 0; --i) {
        QVERIFY(w().miUndo->isEnabled());
        QTest::keyClick(box(), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY2(sameSnapshot(takeSnapshot(s), steps[i]), qPrintable(QStringLiteral("step %1").arg(i)));
        expectResultsOf(s);
    }
    QVERIFY(!w().miUndo->isEnabled());
    QCOMPARE(s.measureRect.left, 201.0);
    QCOMPARE(plain(w().miRedo->text()), QStringLiteral("Redo Move Mark 2"));
    QCOMPARE(plain(w().miUndo->text()), QStringLiteral("Undo"));

    // Both redo keys; the mark redone becomes the active one.
    QTest::keyClick(box(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(sameSnapshot(takeSnapshot(s), steps[1]));
    QCOMPARE(v.activeMark, 1);
    QTest::keyClick(box(), Qt::Key_Y, Qt::ControlModifier);
    QVERIFY(sameSnapshot(takeSnapshot(s), steps[2]));
    QCOMPARE(v.activeMark, 3);
    expectResultsOf(s);

    // A new change drops what could have been redone.
    QTest::keyClick(box(), Qt::Key_Left);
    QVERIFY(!w().miRedo->isEnabled());
    QCOMPARE(w().document().undoStack()->count(), 3);
    QVERIFY(messages_.isEmpty());
}

void TestView::openingAPhotoStartsAFreshHistory()
{
    MeasurementState& s = w().document().state();
    MarkView& v = w().paintBox->view();
    drag(0, QPoint(10, 10));
    box()->setFocus();
    QTest::keyClick(box(), Qt::Key_3);
    wheel(box(), centre(), 360);
    QVERIFY(v.zoomed);
    QVERIFY(w().miUndo->isEnabled());

    w().loadPhoto(photoPath_);
    QVERIFY(!v.zoomed);
    QCOMPARE(v.activeMark, -1);
    QVERIFY(!w().miUndo->isEnabled());
    QVERIFY(!w().miRedo->isEnabled());
    QCOMPARE(s.marks[0].x, 200.0);
    QCOMPARE(s.measureRect.left, 201.0);
    QTest::keyClick(box(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(s.marks[0].x, 200.0);

    // The first change after opening undoes back to the record.
    drag(2, QPoint(-15, 5));
    QTest::keyClick(box(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(s.marks[2].x, 600.0);
    QCOMPARE(s.measureRect.right, 599.0);

    // A failed open leaves no history and no zoom behind.
    drag(2, QPoint(-15, 5));
    wheel(box(), centre(), 120);
    const QString bad = dir_.filePath(QStringLiteral("bad.png"));
    QVERIFY(writeFile(bad, "not a photo"));
    w().loadPhoto(bad);
    QCOMPARE(messages_.size(), 1);
    QVERIFY(!v.zoomed);
    QVERIFY(!w().miUndo->isEnabled());
    QTRY_COMPARE(w().lblZoom->text(), QString());
}

void TestView::textBoxKeepsItsOwnUndo()
{
    MeasurementState& s = w().document().state();
    drag(0, QPoint(10, 10));
    const MarkSnapshot dragged = takeSnapshot(s);
    w().edtDesc->setFocus();
    QTest::keyClicks(w().edtDesc, QStringLiteral("abc"));
    QCOMPARE(w().edtDesc->text(), QStringLiteral("abc"));

    QTest::keyClick(w().edtDesc, Qt::Key_Z, Qt::ControlModifier);
    // How much of the typing one undo takes back is the text box's affair, so the test only asks
    // that something went.
    QVERIFY(w().edtDesc->text() != QStringLiteral("abc"));
    QVERIFY(sameSnapshot(takeSnapshot(s), dragged));
    // The drag is still there to be undone, so the shortcut went to the text box alone.
    QVERIFY(w().miUndo->isEnabled());
}

void TestView::clickGivesTheKeyboardToThePhoto()
{
    w().edtDesc->setFocus();
    QTest::mouseClick(box(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QVERIFY(box()->hasFocus());
    QTest::keyClick(box(), Qt::Key_1);
    // Arrow keys that a widget leaves unused can move the focus to a neighbour, so all four
    // directions are tried.
    for (const int k : {Qt::Key_Left, Qt::Key_Up, Qt::Key_Right, Qt::Key_Down, Qt::Key_Down})
        QTest::keyClick(box(), Qt::Key(k));
    QVERIFY(box()->hasFocus());
    // With no mark active the arrows still stay with the photo.
    w().loadPhoto(photoPath_);
    // Loading has cleared the active mark, so there is nothing to nudge, and the key has to be
    // taken all the same or the focus could move on.
    QTest::keyClick(box(), Qt::Key_Right);
    QVERIFY(box()->hasFocus());
    // Tab leaves it as from any other control.
    QTest::keyClick(box(), Qt::Key_Tab);
    QVERIFY(!box()->hasFocus());
}

void TestView::tabReachesThePhotoLast()
{
    // The controls keep their order, and the photo comes after the last of them.
    QList<QWidget*> stops;
    for (QWidget* x = w().nextInFocusChain(); x != &w(); x = x->nextInFocusChain())
        if ((x->focusPolicy() & Qt::TabFocus) && x->isVisible() && x->isEnabled())
            stops << x;
    const QList<QWidget*> tail{w().edtK, w().edtDist, w().edtVAngle, w().edtDesc, w().chkAutoCalc,
                               w().btnSave, w().btnCalc, box()};
    QVERIFY(stops.size() >= tail.size());
    QCOMPARE(stops.mid(stops.size() - tail.size()), tail);

    // Reached from Calculate with Tab and left back to it with Shift+Tab; while it has the
    // keyboard the panel's frame shows it, and the photo's own pixels stay as they were.
    const auto framePixel = [&] { return w().PanelLeft->grab().toImage().pixelColor(0, w().PanelLeft->height() / 2); };
    const QColor highlight = w().PanelLeft->palette().color(QPalette::Highlight);
    const QImage unfocused = box()->grab().toImage();
    QVERIFY(framePixel() != highlight);
    w().btnCalc->setFocus();
    QTest::keyClick(w().btnCalc, Qt::Key_Tab);
    QVERIFY(box()->hasFocus());
    QCOMPARE(framePixel(), highlight);
    QCOMPARE(box()->grab().toImage(), unfocused);
    // Which keys it takes, told when Tab brings it the keyboard, not on every click.
    QVERIFY2(w().StatusBar1->currentMessage().contains(QStringLiteral("1 to 4")),
             qPrintable(w().StatusBar1->currentMessage()));
    QTest::keyClick(box(), Qt::Key_3);
    QCOMPARE(w().paintBox->view().activeMark, 2);
    QTest::keyClick(box(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w().btnCalc));
    QVERIFY(framePixel() != highlight);
    w().StatusBar1->clearMessage();
    QTest::mouseClick(box(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QVERIFY(box()->hasFocus());
    QCOMPARE(framePixel(), highlight);
    QCOMPARE(w().StatusBar1->currentMessage(), QString());
}

void TestView::keysBringTheMarkIntoView_data()
{
    QTest::addColumn<double>("percent");    // 0: the fitted view
    QTest::addColumn<int>("mark");          // chosen with its key, 1 to 4
    QTest::addColumn<QPoint>("panAway");    // a pan after choosing it, paint-area pixels
    QTest::addColumn<int>("arrow");         // then this arrow key, with Shift,
    QTest::addColumn<int>("presses");       // this many times
    QTest::addColumn<bool>("pans");         // whether the last keys moved the view

    // The record's marks lie at (200, 150), (600, 150), (600, 450), (200, 450) of 800 x 600.
    QTest::newRow("fitted view: nothing pans") << 0.0 << 2 << QPoint() << 0 << 0 << false;
    QTest::newRow("mark in view: the view stays") << 100.0 << 2 << QPoint() << 0 << 0 << false;
    QTest::newRow("mark out of view: its key brings it in") << 400.0 << 2 << QPoint() << 0 << 0 << true;
    QTest::newRow("mark out of view at the closest zoom") << 3200.0 << 4 << QPoint() << 0 << 0 << true;
    QTest::newRow("panned away: an arrow brings it back") << 400.0 << 1 << QPoint(1500, 1200)
                                                          << int(Qt::Key_Right) << 1 << true;
    QTest::newRow("held arrow runs past the edge") << 400.0 << 3 << QPoint() << int(Qt::Key_Right) << 80 << true;
    QTest::newRow("held arrow upwards") << 800.0 << 1 << QPoint() << int(Qt::Key_Up) << 80 << true;
}

void TestView::keysBringTheMarkIntoView()
{
    QFETCH(double, percent);
    QFETCH(int, mark);
    QFETCH(QPoint, panAway);
    QFETCH(int, arrow);
    QFETCH(int, presses);
    QFETCH(bool, pans);
    MeasurementState& s = w().document().state();
    MarkView& v = w().paintBox->view();
    const int i = mark - 1;
    if (percent > 0)
        QVERIFY(zoomAt(v, s, centre().x(), centre().y(), percent / zoomPercent(v), box()->width(), box()->height()));
    const auto shown = [&] {
        // The mark with its ring all on the paint area.
        const QRect area = box()->rect().adjusted(16, 16, -16, -16);
        return area.contains(markOnScreen(i));
    };
    box()->setFocus();
    ViewFit before = currentView(v);
    QTest::keyClick(box(), Qt::Key(Qt::Key_0 + mark));
    QCOMPARE(v.activeMark, i);
    if (!panAway.isNull()) {
        QVERIFY(panBy(v, panAway.x(), panAway.y(), box()->width(), box()->height()));
        QVERIFY2(!box()->rect().contains(markOnScreen(i)), "still in view after the pan");
    }
    const MarkPoint placed = s.marks[i];
    if (presses > 0)
        before = currentView(v);
    for (int n = 0; n < presses; ++n) {
        QTest::keyClick(box(), Qt::Key(arrow), Qt::ShiftModifier);
        QVERIFY2(shown(), qPrintable(QStringLiteral("press %1").arg(n + 1)));
    }
    QVERIFY(shown());
    const ViewFit& after = currentView(v);
    QCOMPARE(after.offsetX != before.offsetX || after.offsetY != before.offsetY, pans);
    QCOMPARE(after.scaleX, before.scaleX);  // panned, never zoomed
    // Every press moved the mark by its ten paint-area pixels of the photo.
    const double step = 10.0 * presses;
    QCOMPARE(s.marks[i].x, placed.x + (arrow == Qt::Key_Right ? step * after.scaleX : 0.0));
    QCOMPARE(s.marks[i].y, placed.y - (arrow == Qt::Key_Up ? step * after.scaleY : 0.0));
}

QTEST_MAIN(TestView)
#include "tst_view.moc"
