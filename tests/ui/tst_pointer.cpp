/*
 * Drives the main window's paint area with synthetic mouse events and checks how marks are
 * grabbed, dragged and released, when repaints follow, and what a release does to the size labels.
 * For each test or data row a new window gets a plain photo with default marks, is shown, and has
 * its view fitted, because the tests turn image positions into paint-area pixels through that fit.
 * The grab is read from the view's selectedMark, where -1 means none. Repaints are counted by an
 * event filter whose count must be zeroed between steps, and messages are collected in a list
 * instead of appearing as boxes.
 */
#include "ui/messagebox.h"
#include "ui/uMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Counts the paint area's paint events; it sees them before the window's own filter.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // False passes the event on, so the paint area still draws and the window's own filter
        // still gets it.
        return false;
    }
};

// A move as the platform sends it when no button is held (a release was missed).
void moveWithoutButtons(QWidget* widget, QPoint pos)
{
    // The first NoButton says that no button caused the event, the second that none is held; the
    // second is the case under test.
    QMouseEvent move(QEvent::MouseMove, QPointF(pos), QPointF(widget->mapToGlobal(pos)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // sendEvent() delivers before it returns, so callers can check the result at once.
    QApplication::sendEvent(widget, &move);
}

}  // namespace

class TestPointer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void anyButtonGrabsAndDrags_data();
    void anyButtonGrabsAndDrags();
    void pressAwayFromMarksGrabsNothing();
    void moveWithoutButtonStillDrags();
    void releaseRunsAutomaticCalculation_data();
    void releaseRunsAutomaticCalculation();

private:
    // Paint-area pixel nearest to mark i under the current fit.
    QPoint markOnScreen(int i) const;
    // Lets pending repaints happen and forgets them.
    void settle();

    QTemporaryDir dir_;
    QImage photo_;
    std::unique_ptr<TfrmMain> window_;
    // Outlives the windows it is installed on, so its count carries over until settle() zeroes it.
    PaintCounter counter_;
    QStringList messages_;
};

void TestPointer::initTestCase()
{
    QVERIFY(dir_.isValid());
    photo_ = QImage(800, 600, QImage::Format_RGB32);
    photo_.fill(Qt::blue);
}

void TestPointer::init()
{
    messages_.clear();
    // Set before the window exists, so that its messages land in the list and no modal box stops
    // the run.
    setMessageSink([this](const QString& text, MessageKind) { messages_ << text; });
    window_ = std::make_unique<TfrmMain>(dir_.filePath(QStringLiteral("t.ini")));
    TfrmMain& w = *window_;
    w.document().setPhoto(photo_);
    placeDefaultMarks(w.document().state());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Qt calls the filter installed last first, so this has to come after the window has been
    // built.
    w.paintBox->installEventFilter(&counter_);
    settle();
    // Fitted once the window is exposed and has its size; markOnScreen() and the expected drag
    // distances both rest on this fit.
    fitToView(w.paintBox->view(), w.document().state(), w.paintBox->width(), w.paintBox->height());
}

void TestPointer::cleanup()
{
    // The window goes first, so that a message sent while it is destroyed still finds the sink.
    window_.reset();
    setMessageSink({});
}

QPoint TestPointer::markOnScreen(int i) const
{
    const MeasurementState& s = window_->document().state();
    const MarkView& v = window_->paintBox->view();
    // Mouse events are sent at whole pixels, so the rounded point can lie up to half a pixel off
    // the mark on each axis. The drag tests therefore compare distances moved, not the mark with
    // the pointer.
    const ScreenPoint p = imageToScreen(v.viewFit, s.marks[i].x, s.marks[i].y);
    return QPoint(qRound(p.x), qRound(p.y));
}

void TestPointer::settle()
{
    // Running the event loop delivers paints that are already queued; zeroing without the wait
    // would let a late one count for the next step.
    QTest::qWait(50);
    counter_.paints = 0;
}

void TestPointer::anyButtonGrabsAndDrags_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<int>("mark");
    QTest::newRow("left button on mark 0") << Qt::LeftButton << 0;
    QTest::newRow("right button on mark 2") << Qt::RightButton << 2;
    QTest::newRow("middle button on mark 3") << Qt::MiddleButton << 3;
}

void TestPointer::anyButtonGrabsAndDrags()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(int, mark);

    TfrmMain& w = *window_;
    QWidget* box = w.paintBox;
    const auto marksBefore = w.document().state().marks;
    const MarkPoint before = marksBefore[mark];
    // Grab 5 pixels right of the mark: it keeps that offset from the pointer.
    const QPoint grab = markOnScreen(mark) + QPoint(5, 0);
    QTest::mousePress(box, button, Qt::NoModifier, grab);
    QCOMPARE(w.paintBox->view().selectedMark, mark);
    // The repaint may come later through the event loop, so this polls for it instead of checking
    // once.
    QTRY_VERIFY(counter_.paints > 0);

    settle();
    QTest::mouseMove(box, grab + QPoint(20, 10));
    // The scale is image pixels per paint-area pixel: at a scale of 2, a move of 20 shifts the
    // mark by 40. Had the mark jumped to the pointer, the 5 pixels of the grab would come on top
    // and the shift would be 25 times the scale.
    QCOMPARE(w.document().state().marks[mark].x, before.x + 20 * w.paintBox->view().viewFit.scaleX);
    QCOMPARE(w.document().state().marks[mark].y, before.y + 10 * w.paintBox->view().viewFit.scaleY);
    QCOMPARE(w.paintBox->view().lastPointerX, grab.x() + 20);
    QCOMPARE(w.paintBox->view().lastPointerY, grab.y() + 10);
    QTRY_VERIFY(counter_.paints > 0);

    settle();
    QTest::mouseRelease(box, button, Qt::NoModifier, grab + QPoint(20, 10));
    QCOMPARE(w.paintBox->view().selectedMark, -1);
    QTRY_VERIFY(counter_.paints > 0);
    // The other marks stayed where they were.
    for (int i = 0; i < 4; ++i) {
        if (i == mark)
            continue;
        QCOMPARE(w.document().state().marks[i].x, marksBefore[i].x);
        QCOMPARE(w.document().state().marks[i].y, marksBefore[i].y);
    }
}

void TestPointer::pressAwayFromMarksGrabsNothing()
{
    TfrmMain& w = *window_;
    QWidget* box = w.paintBox;
    const auto marksBefore = w.document().state().marks;
    const QPoint away(20, w.paintBox->height() / 2);

    QTest::mousePress(box, Qt::LeftButton, Qt::NoModifier, away);
    QCOMPARE(w.paintBox->view().selectedMark, -1);
    QCOMPARE(w.paintBox->view().lastPointerX, away.x());
    QCOMPARE(w.paintBox->view().lastPointerY, away.y());
    QTRY_VERIFY(counter_.paints > 0);  // the press repaints even so

    // Forgets the repaint of the press, so that the zero expected below speaks for the moves
    // alone.
    settle();
    for (int step = 1; step <= 5; ++step)
        QTest::mouseMove(box, away + QPoint(10 * step, 5 * step));
    QCOMPARE(w.paintBox->view().lastPointerX, away.x() + 50);  // the moves arrived
    // An absence cannot be polled for, so this gives a queued repaint time to arrive before the
    // count is read.
    QTest::qWait(100);
    QCOMPARE(counter_.paints, 0);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(w.document().state().marks[i].x, marksBefore[i].x);
        QCOMPARE(w.document().state().marks[i].y, marksBefore[i].y);
    }
    QTest::mouseRelease(box, Qt::LeftButton, Qt::NoModifier, away + QPoint(50, 25));
}

void TestPointer::moveWithoutButtonStillDrags()
{
    TfrmMain& w = *window_;
    QWidget* box = w.paintBox;
    const QPoint grab = markOnScreen(1);
    const MarkPoint before = w.document().state().marks[1];

    QTest::mousePress(box, Qt::LeftButton, Qt::NoModifier, grab);
    QCOMPARE(w.paintBox->view().selectedMark, 1);
    settle();

    // The grab made by the press decides, not the buttons named in the event: the mark follows by
    // -30 and 12 pixels times the scale.
    moveWithoutButtons(box, grab + QPoint(-30, 12));
    QCOMPARE(w.paintBox->view().selectedMark, 1);
    QCOMPARE(w.document().state().marks[1].x, before.x - 30 * w.paintBox->view().viewFit.scaleX);
    QCOMPARE(w.document().state().marks[1].y, before.y + 12 * w.paintBox->view().viewFit.scaleY);
    QTRY_VERIFY(counter_.paints > 0);

    QTest::mouseRelease(box, Qt::LeftButton, Qt::NoModifier, grab + QPoint(-30, 12));
    QCOMPARE(w.paintBox->view().selectedMark, -1);
    settle();
    // Back to where the press was: a grab that outlived the release would return the mark to
    // before.x.
    moveWithoutButtons(box, grab);
    QCOMPARE(w.document().state().marks[1].x, before.x - 30 * w.paintBox->view().viewFit.scaleX);
}

void TestPointer::releaseRunsAutomaticCalculation_data()
{
    QTest::addColumn<QString>("k");
    QTest::addColumn<bool>("autoCalc");
    QTest::addColumn<bool>("crossed");
    QTest::addColumn<bool>("onMark");      // press on mark 2 and drag it, or click on empty space
    QTest::addColumn<QString>("outcome");  // "labels", "message" or "nothing"

    QTest::newRow("drag with auto on: labels from the moved marks")
        << QStringLiteral("0.0005") << true << false << true << QStringLiteral("labels");
    QTest::newRow("click on empty space with auto on: labels from the unchanged rectangle")
        << QStringLiteral("0.0005") << true << false << false << QStringLiteral("labels");
    // Done with a click on empty space, so the message comes from the release itself and needs no
    // drag.
    QTest::newRow("crossed marks: adjust message")
        << QStringLiteral("0.0005") << true << true << false << QStringLiteral("message");
    QTest::newRow("K at 0: nothing shown, labels kept")
        << QStringLiteral("0") << true << false << true << QStringLiteral("nothing");
    QTest::newRow("box cleared: the release only ends the drag")
        << QStringLiteral("0.0005") << false << false << true << QStringLiteral("nothing");
}

void TestPointer::releaseRunsAutomaticCalculation()
{
    QFETCH(QString, k);
    QFETCH(bool, autoCalc);
    QFETCH(bool, crossed);
    QFETCH(bool, onMark);
    QFETCH(QString, outcome);

    TfrmMain& w = *window_;
    QWidget* box = w.paintBox;
    w.edtK->setText(k);
    w.edtDist->setText(QStringLiteral("20"));
    w.chkAutoCalc->setChecked(autoCalc);
    if (!crossed) {
        // Stand-ins for results of the marks before the press; marks crossed by hand would
        // already have cleared them.
        w.lblWidthVal->setText(QStringLiteral("kept"));
        w.lblHeightVal->setText(QStringLiteral("kept"));
    } else {
        std::swap(w.document().state().marks[0], w.document().state().marks[1]);
        std::swap(w.document().state().marks[2], w.document().state().marks[3]);
        // The swap wrote to the state directly, past the pointer handling, so the rectangle has to
        // be brought in line with the marks here.
        updateMeasureRect(w.document().state());
    }

    const QPoint press = onMark ? markOnScreen(2) : QPoint(10, 10);
    const QPoint release = onMark ? press + QPoint(25, 15) : press;
    QTest::mousePress(box, Qt::LeftButton, Qt::NoModifier, press);
    QCOMPARE(w.paintBox->view().selectedMark, onMark ? 2 : -1);
    if (onMark)
        QTest::mouseMove(box, release);
    QTest::mouseRelease(box, Qt::LeftButton, Qt::NoModifier, release);
    QCOMPARE(w.paintBox->view().selectedMark, -1);

    if (outcome == QLatin1String("labels")) {
        // Worked out from the marks as they stand after the release and from the inputs in the
        // boxes; a label still showing "kept" would fail.
        const SizeResult expected = calculateSize(
            w.document().state(), SizeInputs{k.toStdString(), "20", w.edtVAngle->text().toStdString()}, w.document().numberFormat());
        QVERIFY(expected.ok);
        QCOMPARE(w.lblWidthVal->text(), QString::fromStdString(formatCentimetres(expected.widthCm, w.document().numberFormat())));
        QCOMPARE(w.lblHeightVal->text(), QString::fromStdString(formatCentimetres(expected.heightCm, w.document().numberFormat())));
        QVERIFY(messages_.isEmpty());
    } else {
        // In both drag rows that end here the "kept" written before the press must be gone,
        // whether K is 0 or the automatic calculation is off.
        QCOMPARE(w.lblWidthVal->text(), QString()  /* results of other marks go */);
        QCOMPARE(w.lblHeightVal->text(), QString()  /* results of other marks go */);
        if (outcome == QLatin1String("message"))
            QCOMPARE(messages_, QStringList{QStringLiteral("Adjust marks to define the target area")});
        else
            QVERIFY(messages_.isEmpty());
    }
}

QTEST_MAIN(TestPointer)
#include "tst_pointer.moc"
