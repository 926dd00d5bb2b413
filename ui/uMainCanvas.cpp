// The main window's paint area handlers: the canvas does the work (ui/photocanvas.cpp).
#include "ui/uMain.h"

#include "ui/photocanvas.h"

void TfrmMain::paintBoxPaint(QPainter& painter)
{
    paintBox->paint(painter);
}

void TfrmMain::DrawMagnifier(QPainter& painter)
{
    paintBox->drawMagnifier(painter);
}

// The event goes on unchanged, in the window's own terms, so any conversion of positions to photo
// pixels is left to the canvas.
void TfrmMain::paintBoxMouseDown(QMouseEvent* event)
{
    paintBox->mouseDown(event);
}

void TfrmMain::paintBoxMouseMove(QMouseEvent* event)
{
    paintBox->mouseMove(event);
}

void TfrmMain::paintBoxMouseUp(QMouseEvent* event)
{
    paintBox->mouseUp(event);
}

void TfrmMain::paintBoxMouseWheel(QWheelEvent* event)
{
    paintBox->mouseWheel(event);
}

// The canvas's answer must be passed back as it is: it tells the caller whether the key was used
// up here.
bool TfrmMain::paintBoxKeyDown(QKeyEvent* event)
{
    return paintBox->keyDown(event);
}

bool TfrmMain::paintBoxKeyUp(QKeyEvent* event)
{
    return paintBox->keyUp(event);
}

void TfrmMain::paintBoxExit()
{
    paintBox->focusLeft();
}

void TfrmMain::miZoomInClick()
{
    paintBox->zoomIn();
}

void TfrmMain::miZoomOutClick()
{
    paintBox->zoomOut();
}

void TfrmMain::miZoomFitClick()
{
    paintBox->zoomFit();
}

bool TfrmMain::showsFittedPhoto() const
{
    return paintBox->showsFittedPhoto();
}

const ZoomedPhotoCache& TfrmMain::zoomedPhoto() const
{
    return paintBox->zoomedPhoto();
}

// Hands out a reference to the canvas's own list, not a copy, so a caller that needs these lines
// after another fit should copy them.
const std::vector<QLineF>& TfrmMain::fittedLines() const
{
    return paintBox->fittedLines();
}

// The setting is kept twice and must be changed only through here: loadPhoto reads the window's
// copy to decide whether to wait, the canvas gets its own.
void TfrmMain::setOpensInBackground(bool on)
{
    opensInBackground_ = on;
    paintBox->setOpensInBackground(on);
}
