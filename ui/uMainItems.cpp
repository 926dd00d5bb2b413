/*
 * Creates the measuring tools, hands them to the photo canvas and lets them build into the edit
 * and view menus and the right panel. Their messages show in the status bar for eight seconds; an
 * empty one clears it.
 */
#include "ui/uMain.h"

#include "ui/itemtools.h"
#include "ui/layoutscale.h"
#include "ui/photocanvas.h"

#include <QMouseEvent>
#include <QStatusBar>

namespace {

constexpr int ItemMessageMs = 8000;

}  // namespace

void TfrmMain::buildMeasuringTools()
{
    measuringTools = new ItemTools(*document_, *paintBox, settingsPath_, this);
    paintBox->setItemTools(measuringTools);
    // Under the results, to the column's foot at the design size.
    measuringTools->build(*miEdit, *miView, *PanelRight, scaled(15), scaled(610), scaled(338), scaled(745));
    connect(measuringTools, &ItemTools::message, this, [this](const QString& text) {
        if (text.isEmpty())
            StatusBar1->clearMessage();
        else
            StatusBar1->showMessage(text, ItemMessageMs);
    });
}
