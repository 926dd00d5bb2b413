// Fitting the marks to the target's edges from the window: Edit > Fit Marks to Edges, View >
// Fit Edges on Release, the fitted lines drawn for a moment, and what failed in the status bar.

#include "ui/uMain.h"

#include "ui/edgefitwords.h"
#include "ui/messagebox.h"
#include "ui/photocanvas.h"

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QPainter>
#include <QStatusBar>
#include <QTimer>
#include <QWidget>

#include <exception>
#include <utility>
#include <vector>

namespace {

constexpr int FitMessageMs = 6000;

}  // namespace

void TfrmMain::buildEdgeCommands()
{
    miFitEdges = miEdit->addAction(QStringLiteral("Fit Marks to &Edges"));
    miFitEdges->setObjectName(QStringLiteral("miFitEdges"));
    miFitEdges->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    connect(miFitEdges, &QAction::triggered, this, &TfrmMain::miFitEdgesClick);

    miFitOnRelease = miView->addAction(QStringLiteral("Fit Edges on &Release"));
    miFitOnRelease->setObjectName(QStringLiteral("miFitOnRelease"));
    miFitOnRelease->setCheckable(true);
    miFitOnRelease->setChecked(false);
}

void TfrmMain::miFitEdgesClick()
{
    if (fitMarksToEdges() && chkAutoCalc->isChecked())
        autoCalculate();
}

void TfrmMain::fitEdgesOnRelease(int stepsBefore)
{
    // Only when the release ended a move: a click that moved nothing leaves the marks alone.
    if (!miFitOnRelease || !miFitOnRelease->isChecked())
        return;
    if (stepsBefore >= 0 && document_->undoStack()->index() == stepsBefore)
        return;
    fitMarksToEdges();
}

bool TfrmMain::fitMarksToEdges()
{
    if (!document_->hasPhoto())
        return false;
    EdgeFitResult fit;
    try {
        fit = document_->fitMarksToEdges();
    } catch (const std::exception& e) {
        showMessage(this, QString::fromStdString(e.what()));
        return false;
    }
    std::vector<QLineF> lines;
    for (const SideFit& side : fit.sides)
        if (side.ok())
            lines.push_back(QLineF(side.from.x, side.from.y, side.to.x, side.to.y));
    paintBox->showFittedLines(std::move(lines));  // shown for a moment

    if (fit.ok())
        StatusBar1->showMessage(tr("Marks fitted to the edges; worst side %1 px from its line")
                                    .arg(fit.worstResidualPx(), 0, 'f', 2),
                                FitMessageMs);
    else
        StatusBar1->showMessage(tr("Not fitted: %1").arg(edgeFitFailureWords(fit)), FitMessageMs);
    return true;
}
