// Fitting the marks to the target's edges from the window: Edit > Fit Marks to Edges, View >
// Fit Edges on Release, the fitted lines drawn for a moment, and what failed in the status bar.

#include "ui/uMain.h"

#include "ui/edgefitwords.h"
#include "ui/messagebox.h"

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QPainter>
#include <QStatusBar>
#include <QTimer>
#include <QWidget>

#include <exception>

namespace {

// Long enough to see where the sides were found, short enough not to hide the photo's edge.
constexpr int FittedLinesShownMs = 1500;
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

    fittedLinesTimer_ = new QTimer(this);
    fittedLinesTimer_->setSingleShot(true);
    fittedLinesTimer_->setInterval(FittedLinesShownMs);
    connect(fittedLinesTimer_, &QTimer::timeout, this, [this] {
        fittedLines_.clear();
        paintBox->update();
    });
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
    fittedLines_.clear();
    for (const SideFit& side : fit.sides)
        if (side.ok())
            fittedLines_.push_back(QLineF(side.from.x, side.from.y, side.to.x, side.to.y));
    if (!fittedLines_.empty())
        fittedLinesTimer_->start();
    else
        fittedLinesTimer_->stop();
    paintBox->update();

    if (fit.ok())
        StatusBar1->showMessage(tr("Marks fitted to the edges; worst side %1 px from its line")
                                    .arg(fit.worstResidualPx(), 0, 'f', 2),
                                FitMessageMs);
    else
        StatusBar1->showMessage(tr("Not fitted: %1").arg(edgeFitFailureWords(fit)), FitMessageMs);
    return true;
}

void TfrmMain::drawFittedLines(QPainter& painter, const ViewFit& fit) const
{
    if (fittedLines_.empty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen thin(QColor(0, 255, 255));
    thin.setWidthF(1.0);
    thin.setCosmetic(true);
    painter.setPen(thin);
    for (const QLineF& line : fittedLines_) {
        const ScreenPoint a = imageToScreen(fit, line.x1(), line.y1());
        const ScreenPoint b = imageToScreen(fit, line.x2(), line.y2());
        painter.drawLine(QLineF(a.x, a.y, b.x, b.y));
    }
    painter.restore();
}
