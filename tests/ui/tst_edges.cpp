// Fitting the marks to the target's edges from the window: the Edit command, fitting on the
// release of a drag or a nudge burst, the fitted lines shown for a moment and the status bar.
// With MIRELTA_EDGE_SHOT set to a file name, the window after a fit on a zoomed corner is
// saved there.

#include "ui/messagebox.h"
#include "ui/uMain.h"

#include "panelphoto.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <memory>

namespace {

// The delta counts eighths of a degree, so 120 is one notch of an ordinary wheel.
void wheel(QWidget* widget, QPoint at, int delta)
{
    QWheelEvent event(QPointF(at), QPointF(widget->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// Sends a press or a release alone, unlike QTest::keyClick, so a test can look at the window while
// a key is still held.
void key(QWidget* widget, QEvent::Type type, int code)
{
    QKeyEvent event(type, code, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

}  // namespace

// Each test row gets its own folder and window. open() loads a generated photo whose true corners
// are kept in panel_, and worstCornerError() measures the current marks against them.
class TestEdges : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fitOnRelease_data();
    void fitOnRelease();
    void fitShowsLinesForAMoment_data();
    void fitShowsLinesForAMoment();

private:
    // Valid only between init() and cleanup(), as it dereferences window_ without a check.
    TfrmMain& w() { return *window_; }
    QWidget* box() { return window_->paintBox; }
    void open(int lowSide);
    QPoint markOnScreen(int i);
    double worstCornerError();

    std::unique_ptr<QTemporaryDir> dir_;
    testsupport::PanelPhoto panel_;
    std::unique_ptr<TfrmMain> window_;
    QStringList messages_;
};

// The sink is set before the window is built, so messages from its construction are collected too.
void TestEdges::init()
{
    messages_.clear();
    setMessageSink([this](const QString& text, MessageKind) { messages_ << text; });
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    window_ = std::make_unique<TfrmMain>(dir_->filePath(QStringLiteral("t.ini")));
    w().show();
    w().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w()));
}

// The window goes before the folder that holds its settings file, and the sink goes last so that
// anything reported while closing still reaches messages_.
void TestEdges::cleanup()
{
    window_.reset();
    dir_.reset();
    setMessageSink({});
}

// lowSide is the index of the side drawn with little contrast, from 0, or -1 for none. The view is
// fitted only after events have run, when the paint area has its size.
void TestEdges::open(int lowSide)
{
    // Marks 1 px off: a drag of a paint-area pixel keeps them within the band searched.
    panel_ = testsupport::writePanelPhoto(dir_->path(), QStringLiteral("panel"), 1, lowSide);
    QVERIFY(!panel_.photoPath.isEmpty());
    w().loadPhoto(panel_.photoPath);
    QVERIFY(w().document().state().imageLoaded);
    QTest::qWait(20);
    fitToView(w().document().state(), box()->width(), box()->height());
}

// Holds for the current view only, so ask again after each zoom or fit. Rounding to whole pixels
// can put the point up to half a pixel off on each axis.
QPoint TestEdges::markOnScreen(int i)
{
    const MeasurementState& s = w().document().state();
    const ScreenPoint p = imageToScreen(s, s.marks[std::size_t(i)].x, s.marks[std::size_t(i)].y);
    return QPoint(qRound(p.x), qRound(p.y));
}

// The largest of the four distances, not an average, so one bad corner is enough to fail. An
// offset of 0.06 and 0.08 px gives 0.1.
double TestEdges::worstCornerError()
{
    double worst = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        const MarkPoint m = w().document().state().marks[k];
        worst = std::max(worst, std::hypot(m.x - panel_.truth[k].x, m.y - panel_.truth[k].y));
    }
    return worst;
}

void TestEdges::fitOnRelease_data()
{
    QTest::addColumn<bool>("fitOnRelease");
    QTest::addColumn<bool>("byKeys");
    QTest::addColumn<int>("dragPx");  // paint-area pixels the drag moves the mark by, each way
    QTest::newRow("off, drag") << false << false << 1;
    QTest::newRow("off, nudges") << false << true << 0;
    QTest::newRow("on, drag") << true << false << 1;
    QTest::newRow("on, nudges") << true << true << 0;
    // As a hand lands at the fitted view: the mark ends some 15 photo pixels off.
    QTest::newRow("off, a rough drag") << false << false << 11;
    QTest::newRow("on, a rough drag") << true << false << 11;
}

void TestEdges::fitOnRelease()
{
    QFETCH(bool, fitOnRelease);
    QFETCH(bool, byKeys);
    QFETCH(int, dragPx);
    QVERIFY(!w().miFitOnRelease->isChecked());  // off until the user turns it on
    open(-1);
    w().miFitOnRelease->setChecked(fitOnRelease);
    if (byKeys) {
        box()->setFocus();
        key(box(), QEvent::KeyPress, Qt::Key_1);
        key(box(), QEvent::KeyRelease, Qt::Key_1);
        key(box(), QEvent::KeyPress, Qt::Key_Right);
        key(box(), QEvent::KeyPress, Qt::Key_Down);
        QCOMPARE(w().document().undoStack()->count(), 1);  // no fit while the keys are down
        key(box(), QEvent::KeyRelease, Qt::Key_Down);
    } else {
        const QPoint from = markOnScreen(0);
        QTest::mousePress(box(), Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(box(), from + QPoint(dragPx, dragPx));
        QTest::mouseRelease(box(), Qt::LeftButton, Qt::NoModifier, from + QPoint(dragPx, dragPx));
    }
    QStringList steps;
    for (int i = 0; i < w().document().undoStack()->count(); ++i)
        steps << w().document().undoStack()->text(i);
    QCOMPARE(steps.size(), fitOnRelease ? 2 : 1);
    if (fitOnRelease) {
        QCOMPARE(steps.last(), QStringLiteral("Fit Marks to Edges"));
        QVERIFY2(worstCornerError() < 0.1, qPrintable(QString::number(worstCornerError())));
        QCOMPARE(w().fittedLines().size(), std::size_t(4));
    } else {
        QVERIFY(worstCornerError() > (dragPx > 5 ? 10 : 0.5));
        QVERIFY(w().fittedLines().empty());
    }

    // A click that moves nothing fits nothing.
    const int count = w().document().undoStack()->count();
    const QPoint at = markOnScreen(2);
    QTest::mouseClick(box(), Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(w().document().undoStack()->count(), count);
    QVERIFY(messages_.isEmpty());
}

void TestEdges::fitShowsLinesForAMoment_data()
{
    QTest::addColumn<int>("lowSide");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("lines");
    QTest::newRow("all sides found") << -1 << QString("Marks fitted to the edges") << 4;
    // Index 1 is the side from marks[1] to marks[2], shown to the user as 2–3. That side gets no
    // line, so three remain.
    QTest::newRow("faint right side") << 1 << QString("Not fitted: side 2–3: too little contrast") << 3;
}

void TestEdges::fitShowsLinesForAMoment()
{
    QFETCH(int, lowSide);
    QFETCH(QString, status);
    QFETCH(int, lines);
    open(lowSide);
    QCOMPARE(w().miFitEdges->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
    // Zoomed in on the top-right corner, as a user checks a fit.
    for (int i = 0; i < 8; ++i)
        wheel(box(), markOnScreen(1), 120);
    QVERIFY(w().document().state().zoomed);
    const MarkSnapshot before = takeSnapshot(w().document().state());

    w().miFitEdges->trigger();
    QCOMPARE(w().document().undoStack()->undoText(), QStringLiteral("Fit Marks to Edges"));
    QVERIFY2(w().StatusBar1->currentMessage().startsWith(status), qPrintable(w().StatusBar1->currentMessage()));
    QCOMPARE(int(w().fittedLines().size()), lines);
    if (lowSide >= 0) {
        for (int k : {lowSide, (lowSide + 1) % 4}) {
            QCOMPARE(w().document().state().marks[std::size_t(k)].x, before.marks[std::size_t(k)].x);
            QCOMPARE(w().document().state().marks[std::size_t(k)].y, before.marks[std::size_t(k)].y);
        }
    }
    QTest::qWait(50);
    if (const QByteArray shot = qgetenv("MIRELTA_EDGE_SHOT"); !shot.isEmpty())
        QVERIFY(w().grab().save(QString::fromLocal8Bit(shot).arg(QTest::currentDataTag()).replace(' ', '-')));
    // Gone after a moment, without any change to the document. A timer takes them away; the
    // deadline is only for one that never fires, far beyond what a busy machine adds to it.
    QTRY_VERIFY_WITH_TIMEOUT(w().fittedLines().empty(), 60000);
    QCOMPARE(w().document().undoStack()->count(), 1);
    QVERIFY(messages_.isEmpty());
}

QTEST_MAIN(TestEdges)
#include "tst_edges.moc"
