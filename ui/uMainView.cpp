// The main window's view and history: the View menu's zoom commands and the zoom shown in the
// status bar (the canvas zooms, pans and nudges: ui/photocanvas.cpp), and undo and redo of the
// marks' changes.
#include "ui/uMain.h"

#include <QAction>
#include <QCheckBox>
#include <QFocusEvent>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QStatusBar>
#include <QUndoStack>

#include <cmath>

namespace {

const QString UndoCaption = QStringLiteral("&Undo");
const QString RedoCaption = QStringLiteral("&Redo");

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

}  // namespace

void TfrmMain::buildViewControls()
{
    // Clicking the photo gives it the keyboard, and so does Tab, after every other control
    // (buildDesktop puts it there); the panel's frame shows when it has it.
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
