// The main window's view and history: zoom and pan of the paint area, choosing and nudging
// marks from the keyboard, and undo and redo of the marks' changes.
#include "ui/uMain.h"

#include "ui/itemtools.h"

#include <QAction>
#include <QCheckBox>
#include <QFocusEvent>
#include <QFrame>
#include <QFutureWatcher>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>
#include <QUndoStack>
#include <QWheelEvent>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

// One wheel notch or one Ctrl+plus.
constexpr double ZoomStep = 1.25;
// Shift+arrow moves this many paint-area pixels, a plain arrow one.
constexpr int LongNudge = 10;

const QString UndoCaption = QStringLiteral("&Undo");
const QString RedoCaption = QStringLiteral("&Redo");

bool isArrow(int key)
{
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

// Paint-area pixels left between a mark brought into view and the area's edge: room for its
// ring and some of the photo around it.
constexpr double RevealMargin = 40.0;

// Pans a zoomed view so that the image point (x, y) is in view: by the least that puts it
// RevealMargin inside the area when it shows on the area already, to the middle when it lies
// outside. True when the view moved.
bool panToShow(MeasurementState& state, double x, double y, int w, int h)
{
    if (!state.zoomed || w <= 0 || h <= 0)
        return false;
    const ScreenPoint p = imageToScreen(state, x, y);
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
        return false;
    const double marginX = std::min(RevealMargin, w * 0.5);
    const double marginY = std::min(RevealMargin, h * 0.5);
    const auto into = [](double v, double low, double high) { return v < low ? low - v : v > high ? high - v : 0.0; };
    const double dx = into(p.x, marginX, w - marginX);
    const double dy = into(p.y, marginY, h - marginY);
    if (dx == 0.0 && dy == 0.0)
        return false;
    const bool onArea = p.x >= 0 && p.x < w && p.y >= 0 && p.y < h;
    if (!onArea)
        return panBy(state, w * 0.5 - p.x, h * 0.5 - p.y, w, h);
    return panBy(state, dx, dy, w, h);
}

// While the paint area has the keyboard, PanelLeft's one-pixel frame around it is drawn in the
// highlight colour: the photo's own pixels stay as they are. Reached with Tab, the area also
// tells in the status bar which keys it takes.
class PhotoFocus : public QObject {
public:
    // The window is not kept: its own part is gone while its widgets still take events.
    PhotoFocus(QFrame* frame, QWidget* area, QStatusBar* bar) : QObject(frame), frame_(frame), area_(area), bar_(bar)
    {
        frame->installEventFilter(this);
        area->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == area_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
            frame_->update();
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (event->type() == QEvent::FocusIn && bar_
                && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason))
                bar_->showMessage(
                    TfrmMain::tr("Keys 1 to 4 choose a mark; the arrow keys move it, by 10 pixels with Shift"),
                    KeysHintMilliseconds);
        }
        if (watched != frame_ || event->type() != QEvent::Paint || !area_->hasFocus())
            return false;
        QPainter painter(frame_);
        painter.setPen(QPen(frame_->palette().color(QPalette::Highlight), 0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(frame_->rect().adjusted(0, 0, -1, -1));
        return true;
    }

private:
    static constexpr int KeysHintMilliseconds = 8000;
    QFrame* frame_;
    QWidget* area_;
    QPointer<QStatusBar> bar_;
};

// The view as the window shows it in a w x h area: the fit of the moment, and a zoomed photo
// kept in view (the area may have shrunk while zoomed).
void settleView(MeasurementState& state, int w, int h)
{
    fitToView(state, w, h);
    keepPhotoInView(state, w, h);
}

}  // namespace

void TfrmMain::buildViewControls()
{
    // Clicking the photo gives it the keyboard, and so does Tab, after every other control
    // (buildDesktop puts it there); the panel's frame shows when it has it.
    paintBox->setFocusPolicy(Qt::StrongFocus);
    new PhotoFocus(PanelLeft, paintBox, StatusBar1);

    lblZoom = new QLabel(StatusBar1);
    lblZoom->setObjectName(QStringLiteral("lblZoom"));
    lblZoom->setTextFormat(Qt::PlainText);
    lblZoom->setToolTip(QStringLiteral("Zoom: paint-area pixels per photo pixel"));
    StatusBar1->addPermanentWidget(lblZoom);

    QUndoStack* markHistory = document_->undoStack();
    // The shortcuts belong to the window; a text box with the focus keeps its own Ctrl+Z, as
    // it claims the key before the window's shortcut sees it.
    miEdit = MainMenu1->addMenu(QStringLiteral("&Edit"));
    miEdit->setObjectName(QStringLiteral("miEdit"));
    miUndo = miEdit->addAction(UndoCaption);
    miUndo->setObjectName(QStringLiteral("miUndo"));
    miUndo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    miUndo->setEnabled(false);
    miRedo = miEdit->addAction(RedoCaption);
    miRedo->setObjectName(QStringLiteral("miRedo"));
    miRedo->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    miRedo->setEnabled(false);
    // The actions as context: the stack outlives the menus when the window is destroyed.
    connect(markHistory, &QUndoStack::canUndoChanged, miUndo, &QAction::setEnabled);
    connect(markHistory, &QUndoStack::canRedoChanged, miRedo, &QAction::setEnabled);
    connect(markHistory, &QUndoStack::undoTextChanged, miUndo, [this](const QString& text) {
        miUndo->setText(text.isEmpty() ? UndoCaption : UndoCaption + QLatin1Char(' ') + text);
    });
    connect(markHistory, &QUndoStack::redoTextChanged, miRedo, [this](const QString& text) {
        miRedo->setText(text.isEmpty() ? RedoCaption : RedoCaption + QLatin1Char(' ') + text);
    });
    connect(miUndo, &QAction::triggered, this, &TfrmMain::miUndoClick);
    connect(miRedo, &QAction::triggered, this, &TfrmMain::miRedoClick);

    miView = MainMenu1->addMenu(QStringLiteral("&View"));
    miView->setObjectName(QStringLiteral("miView"));
    miZoomIn = miView->addAction(QStringLiteral("Zoom &In"));
    miZoomIn->setObjectName(QStringLiteral("miZoomIn"));
    // Ctrl+= too: on many keyboards plus needs Shift.
    miZoomIn->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    miZoomOut = miView->addAction(QStringLiteral("Zoom &Out"));
    miZoomOut->setObjectName(QStringLiteral("miZoomOut"));
    miZoomOut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
    miZoomFit = miView->addAction(QStringLiteral("&Fit to Window"));
    miZoomFit->setObjectName(QStringLiteral("miZoomFit"));
    miZoomFit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    connect(miZoomIn, &QAction::triggered, this, &TfrmMain::miZoomInClick);
    connect(miZoomOut, &QAction::triggered, this, &TfrmMain::miZoomOutClick);
    connect(miZoomFit, &QAction::triggered, this, &TfrmMain::miZoomFitClick);
}

void TfrmMain::showZoom()
{
    // Paint-area pixels per image pixel, as a percentage of image pixels: "400 %".
    const MeasurementState& state = document_->state();
    const double percent = state.imageLoaded ? zoomPercent(state) : 0.0;
    const QString text = percent > 0.0 ? QString::number(std::lround(percent)) + QStringLiteral(" %") : QString();
    if (lblZoom->text() != text)
        lblZoom->setText(text);
}

void TfrmMain::refreshView()
{
    MeasurementState& state = document_->state();
    if (state.imageLoaded)
        settleView(state, paintBox->width(), paintBox->height());
    showZoom();
}

void TfrmMain::resetView()
{
    nudging_ = false;
    nudgePanned_ = false;
    // A pan's quick picture gives way to the averaged one. Otherwise the view stays as it is
    // until the opening photo shows: a paint now would only hold up that one.
    if (std::exchange(panning_, false))
        paintBox->update();
}

void TfrmMain::miUndoClick()
{
    // Back at marks the tool placed, there is nothing to measure.
    if (document_->undo() && chkAutoCalc->isChecked() && document_->marksPlaced())
        autoCalculate();
}

void TfrmMain::miRedoClick()
{
    if (document_->redo() && chkAutoCalc->isChecked() && document_->marksPlaced())
        autoCalculate();
}

void TfrmMain::zoomStep(QPointF at, double factor)
{
    zoomAnchor_ = at;
    if (!zoomAt(document_->state(), at.x(), at.y(), factor, paintBox->width(), paintBox->height()))
        return;
    refreshView();
    paintBox->update();
    drawZoomStepsAhead();
}

void TfrmMain::zoomAtCentre(double factor)
{
    zoomStep(QPointF(paintBox->width() * 0.5, paintBox->height() * 0.5), factor);
}

void TfrmMain::drawZoomStepsAhead()
{
    // Once the window is idle: a burst of steps needs only the last one's neighbours.
    if (zoomAheadQueued_)
        return;
    zoomAheadQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        zoomAheadQueued_ = false;
        drawZoomStepsAheadNow();
    });
}

void TfrmMain::drawZoomStepsAheadNow()
{
    // The views one step in and one step out about the last zoom's anchor are drawn on a
    // worker, so that a step at the pace of key presses or wheel notches only shows a picture.
    const MeasurementState& state = document_->state();
    const QImage& photo = document_->photo();
    if (!state.imageLoaded || document_->showsStandIn() || !zoomedPhoto_.hasLevelsFor(photo.cacheKey()))
        return;
    const int w = paintBox->width();
    const int h = paintBox->height();
    const qreal ratio = paintBox->devicePixelRatioF();
    const QSize deviceArea(int(std::ceil(w * ratio)), int(std::ceil(h * ratio)));
    // Keys zoom about the centre, the wheel about the pointer, which stays put between notches.
    const QPointF anchor = zoomAnchor_.value_or(QPointF(w * 0.5, h * 0.5));
    std::vector<ZoomedPhotoCache::Job> jobs;
    std::vector<ZoomedPhotoCache::Key> keys;
    for (const double factor : {ZoomStep, 1.0 / ZoomStep}) {
        // The view the step would give: zoomAt, then settled as refreshView settles it.
        MeasurementState next = state;
        if (!zoomAt(next, anchor.x(), anchor.y(), factor, w, h))
            continue;
        settleView(next, w, h);
        if (!next.zoomed)
            continue;  // the fitted view keeps its own picture
        jobs.push_back(zoomedPhoto_.jobFor(photo, QSize(next.imageWidth, next.imageHeight), currentView(next),
                                           deviceArea, ratio));
        jobs.back().canvas = zoomedPhoto_.takeSpare();
        keys.push_back(jobs.back().key);
    }
    if (jobs.empty())
        return;
    const int run = ++zoomAheadRun_;
    auto* watcher = new QFutureWatcher<std::vector<QImage>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, keys, run] {
        watcher->deleteLater();
        if (run != zoomAheadRun_)
            return;  // drawn for a view left since
        // Taken, not copied: the pictures are drawn on again as spares.
        std::vector<QImage> pictures = watcher->future().takeResult();
        for (std::size_t i = 0; i < keys.size() && i < pictures.size(); ++i)
            zoomedPhoto_.offer(keys[i], std::move(pictures[i]));
    });
    // The worker alone holds the canvases and the photo, so that it draws on their pages and
    // the photo's may serve the next.
    watcher->setFuture(QtConcurrent::run(&fitPool_, [jobs = std::move(jobs)]() mutable {
        std::vector<QImage> pictures;
        for (ZoomedPhotoCache::Job& job : jobs)
            pictures.push_back(ZoomedPhotoCache::draw(std::move(job)));
        return pictures;
    }));
}

void TfrmMain::miZoomInClick()
{
    zoomAtCentre(ZoomStep);
}

void TfrmMain::miZoomOutClick()
{
    zoomAtCentre(1.0 / ZoomStep);
}

void TfrmMain::miZoomFitClick()
{
    MeasurementState& state = document_->state();
    if (!state.zoomed)
        return;
    resetZoom(state);
    refreshView();
    paintBox->update();
    drawZoomStepsAhead();
}

void TfrmMain::paintBoxMouseWheel(QWheelEvent* event)
{
    // A notch is 120; finer wheels and touchpads send parts of one.
    const int delta = event->angleDelta().y();
    if (delta == 0)
        return;
    zoomStep(event->position(), std::pow(ZoomStep, delta / 120.0));
}

bool TfrmMain::paintBoxKeyDown(QKeyEvent* event)
{
    if (measuringTools->keyDown(event))  // Enter and Esc while an item is placed
        return true;
    const MeasurementState& state = document_->state();
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (key == Qt::Key_Space) {
        if (!event->isAutoRepeat()) {
            spaceHeld_ = true;
            if (!panning_)
                paintBox->setCursor(Qt::OpenHandCursor);
        }
        return true;
    }
    if (key >= Qt::Key_1 && key <= Qt::Key_4 && modifiers == Qt::NoModifier) {
        if (state.imageLoaded && state.selectedMark < 0) {
            document_->setActiveMark(key - Qt::Key_1);
            if (revealActiveMark())
                drawZoomStepsAhead();
            paintBox->update();
        }
        return true;
    }
    if (!isArrow(key))
        return false;
    // Taken whatever happens, so that arrows never move the focus away from the photo.
    if ((modifiers & ~Qt::ShiftModifier) != Qt::NoModifier || state.selectedMark >= 0 || panning_)
        return true;
    const double step = modifiers & Qt::ShiftModifier ? LongNudge : 1;
    const double dx = key == Qt::Key_Left ? -step : key == Qt::Key_Right ? step : 0.0;
    const double dy = key == Qt::Key_Up ? -step : key == Qt::Key_Down ? step : 0.0;
    if (document_->nudgeActiveMark(dx, dy)) {
        nudging_ = true;
        // The steps drawn ahead wait for the burst's end.
        if (revealActiveMark())
            nudgePanned_ = true;
    }
    return true;
}

bool TfrmMain::revealActiveMark()
{
    MeasurementState& state = document_->state();
    const int mark = state.activeMark;
    if (mark < 0 || mark > 3
        || !panToShow(state, state.marks[mark].x, state.marks[mark].y, paintBox->width(), paintBox->height()))
        return false;
    refreshView();
    paintBox->update();
    return true;
}

bool TfrmMain::paintBoxKeyUp(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Space) {
        if (!event->isAutoRepeat()) {
            spaceHeld_ = false;
            if (!panning_)
                paintBox->unsetCursor();
        }
        return true;
    }
    if (!isArrow(key))
        return key >= Qt::Key_1 && key <= Qt::Key_4;
    // Held keys repeat as release and press pairs; the burst ends with the real release.
    if (!event->isAutoRepeat())
        endNudgeBurst();
    return true;
}

void TfrmMain::endNudgeBurst()
{
    if (!nudging_)
        return;
    nudging_ = false;
    if (std::exchange(nudgePanned_, false))
        drawZoomStepsAhead();
    fitEdgesOnRelease();  // when View > Fit Edges on Release is on
    if (chkAutoCalc->isChecked())
        autoCalculateQuietly();
}

void TfrmMain::paintBoxExit()
{
    // The keys' releases go elsewhere once the focus has gone.
    spaceHeld_ = false;
    if (!panning_)
        paintBox->unsetCursor();
    endNudgeBurst();
}
