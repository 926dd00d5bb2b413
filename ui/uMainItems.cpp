#include "ui/uMain.h"

#include "ui/itemtools.h"
#include "ui/layoutscale.h"

#include <QMouseEvent>
#include <QStatusBar>

namespace {

constexpr int ItemMessageMs = 8000;

}  // namespace

void TfrmMain::buildMeasuringTools()
{
    measuringTools = new ItemTools(*document_, *paintBox, settingsPath_, this);
    // Under the results, to the column's foot at the design size.
    measuringTools->build(*miEdit, *miView, *PanelRight, scaled(15), scaled(610), scaled(338), scaled(745));
    connect(measuringTools, &ItemTools::message, this, [this](const QString& text) {
        if (text.isEmpty())
            StatusBar1->clearMessage();
        else
            StatusBar1->showMessage(text, ItemMessageMs);
    });
}

bool TfrmMain::itemsMouseDown(QMouseEvent* event)
{
    // The target's marks are grabbed first; the items take what misses them.
    const QPoint p = event->position().toPoint();
    if (!measuringTools->placing().placing() && hitTestMark(document_->state(), p.x(), p.y()) >= 0)
        return false;
    if (!measuringTools->mouseDown(event))
        return false;
    paintBox->update();
    return true;
}
