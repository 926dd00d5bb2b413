// The paint area on its own, over a document and without the window: what it tells the
// window when a press on the marks, a run of arrow keys or a pan ends, which the window's
// calculation on release and edge fit rest on.
#include "app/measurementdocument.h"
#include "ui/photocanvas.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

class TestPhotoCanvas : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void tellsWhenChangesOfTheMarksEnd_data();
    void tellsWhenChangesOfTheMarksEnd();

private:
    QPoint markOnArea(int mark) const;
    void key(QEvent::Type type, int key, bool autoRepeat = false);

    QTemporaryDir dir_;
    MeasurementDocument* document_ = nullptr;
    PhotoCanvas* canvas_ = nullptr;
};

void TestPhotoCanvas::init()
{
    QVERIFY(dir_.isValid());
    QImage photo(400, 300, QImage::Format_RGB32);
    photo.fill(qRgb(90, 120, 60));
    const QString path = dir_.filePath(QStringLiteral("wall.png"));
    QVERIFY(photo.save(path));
    document_ = new MeasurementDocument;
    QVERIFY(document_->open(path));
    canvas_ = new PhotoCanvas(*document_);
    canvas_->resize(800, 600);
    canvas_->refreshView();
}

void TestPhotoCanvas::cleanup()
{
    delete canvas_;
    canvas_ = nullptr;
    delete document_;
    document_ = nullptr;
}

QPoint TestPhotoCanvas::markOnArea(int mark) const
{
    const MeasurementState& state = document_->state();
    const ScreenPoint p = imageToScreen(state, state.marks[std::size_t(mark)].x, state.marks[std::size_t(mark)].y);
    return QPoint(qRound(p.x), qRound(p.y));
}

void TestPhotoCanvas::key(QEvent::Type type, int key, bool autoRepeat)
{
    QKeyEvent event(type, key, Qt::NoModifier, QString(), autoRepeat);
    QApplication::sendEvent(canvas_, &event);
}

void TestPhotoCanvas::tellsWhenChangesOfTheMarksEnd_data()
{
    // What the user does: "drag" mark 1, "click" away from every mark, "nudge" mark 2 with a
    // held arrow key (its repeats come as release and press pairs), "pan" the zoomed photo
    // with the middle button.
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("dragEnds");   // markDragEnded
    QTest::addColumn<int>("nudgeEnds");  // nudgeEnded
    QTest::addColumn<int>("steps");      // of the history afterwards

    QTest::newRow("drag") << "drag" << 1 << 0 << 1;
    QTest::newRow("click away") << "click" << 1 << 0 << 0;
    QTest::newRow("held arrow key") << "nudge" << 0 << 1 << 1;
    QTest::newRow("pan") << "pan" << 0 << 0 << 0;
}

void TestPhotoCanvas::tellsWhenChangesOfTheMarksEnd()
{
    QFETCH(QString, action);
    QFETCH(int, dragEnds);
    QFETCH(int, nudgeEnds);
    QFETCH(int, steps);

    QSignalSpy dragEnded(canvas_, &PhotoCanvas::markDragEnded);
    QSignalSpy nudgeEnded(canvas_, &PhotoCanvas::nudgeEnded);
    if (action == "drag") {
        const QPoint from = markOnArea(0);
        QTest::mousePress(canvas_, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(canvas_, from + QPoint(20, 10));
        QCOMPARE(dragEnded.count(), 0);  // not while the button is held
        QTest::mouseRelease(canvas_, Qt::LeftButton, Qt::NoModifier, from + QPoint(20, 10));
    } else if (action == "click") {
        QTest::mouseClick(canvas_, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    } else if (action == "nudge") {
        key(QEvent::KeyPress, Qt::Key_2);
        key(QEvent::KeyRelease, Qt::Key_2);
        key(QEvent::KeyPress, Qt::Key_Right);
        for (int i = 0; i < 3; ++i) {
            key(QEvent::KeyRelease, Qt::Key_Right, true);
            key(QEvent::KeyPress, Qt::Key_Right, true);
        }
        QCOMPARE(nudgeEnded.count(), 0);  // the burst lasts while the key is held
        key(QEvent::KeyRelease, Qt::Key_Right);
    } else if (action == "pan") {
        canvas_->zoomIn();
        QVERIFY(document_->state().zoomed);
        const QPoint from(400, 300);
        QTest::mousePress(canvas_, Qt::MiddleButton, Qt::NoModifier, from);
        QTest::mouseMove(canvas_, from + QPoint(30, 20));
        QTest::mouseRelease(canvas_, Qt::MiddleButton, Qt::NoModifier, from + QPoint(30, 20));
    }
    QCOMPARE(dragEnded.count(), dragEnds);
    QCOMPARE(nudgeEnded.count(), nudgeEnds);
    QCOMPARE(document_->undoStack()->count(), steps);
    // The history's index before the release, so that the window can tell whether it moved anything.
    if (dragEnds > 0)
        QCOMPARE(dragEnded.first().first().toInt(), 0);
}

QTEST_MAIN(TestPhotoCanvas)
#include "tst_photocanvas.moc"
