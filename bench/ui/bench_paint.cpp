// One paint of the canvas during a drag (photo, overlay, magnifier) over a 24 MP photo against
// the same paint over a 0.3 MP photo. The scaled copy of the photo is kept between paints, so
// a drag step should cost about the same whatever the photo's size.
//
// Then the zoomed views of the 24 MP photo against its fitted view, in the same run: a drag
// step (the zoomed picture is kept, as the scaled copy is), a view change (a wheel step or the
// end of a pan, which samples the part in view afresh, averaged when reduced) against the
// fitted view's first paint, which scales the whole photo, and a step of a pan with the middle
// button (the part in view sampled without averaging until the pan ends). Zooms: twice the fit (averaged down), 8 times the fit and 800 %
// (8 paint-area pixels per image pixel; both enlarged, unsmoothed).
//
// Allocates, once: the two photos (96 MB and 1.2 MB), each window's scaled copy of its photo
// (873 x 655 x 4 bytes = 2.3 MB) and magnifier work image (180 x 140 x 4 bytes), and one
// 873 x 748 target image (2.6 MB) that every paint reuses; each zoomed window its zoomed
// picture (873 x 748 x 4 bytes = 2.6 MB), reused. A timed drag paint allocates only the
// painter's small state; a zoomed view change allocates two small index tables (enlarged) or
// the averaged part in view (up to 2.6 MB, averaged).

#include "benchsupport.h"
#include "ui/uMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <memory>
#include <vector>

using benchsupport::median;

namespace {

constexpr int AreaWidth = 873;
constexpr int AreaHeight = 748;
constexpr int Rounds = 15;
constexpr int PaintsPerRound = 20;

QImage makePhoto(int w, int h)
{
    // Rows of changing colour: a smooth reduction cannot take a shortcut on it.
    QImage photo(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgb(x & 0xFF, y & 0xFF, (x ^ y) & 0xFF);
    }
    return photo;
}

struct Case {
    const char* name = "";
    std::unique_ptr<TfrmMain> window;
    int step = 0;
    double firstPaintMs = 0;
    std::vector<double> roundMs;  // per-paint mean of each round
    std::vector<double> viewChangeMs;
    std::vector<double> panStepMs;
};

void setUp(Case& c, const QString& ini, QImage photo)
{
    c.window = std::make_unique<TfrmMain>(ini);
    TfrmMain& w = *c.window;
    w.paintBox->setFixedSize(AreaWidth, AreaHeight);
    w.document().setPhoto(photo);
    placeDefaultMarks(w.document().state());
    fitToView(w.paintBox->view(), w.document().state(), AreaWidth, AreaHeight);
    const ScreenPoint mark = imageToScreen(w.paintBox->view().viewFit, w.document().state().marks[2].x, w.document().state().marks[2].y);
    beginDrag(w.document().state(), w.paintBox->view(), qRound(mark.x), qRound(mark.y), AreaWidth, AreaHeight);
}

void paintOnce(Case& c, QImage& target)
{
    TfrmMain& w = *c.window;
    // A drag step: the mark goes one pixel left or right, then the area is repainted.
    const int dx = (c.step++ & 1) ? -1 : 1;
    dragTo(w.document().state(), w.paintBox->view(), w.paintBox->view().lastPointerX + dx, w.paintBox->view().lastPointerY);
    QPainter painter(&target);
    w.paintBoxPaint(painter);
}

// A view change outside a pan (a wheel step, the end of a pan): the zoomed photo moves by one
// pixel left or right, then the area is repainted.
void moveViewOnce(Case& c, QImage& target)
{
    TfrmMain& w = *c.window;
    const int dx = (c.step++ & 1) ? -1 : 1;
    panBy(w.paintBox->view(), dx, 0, AreaWidth, AreaHeight);
    QPainter painter(&target);
    w.paintBoxPaint(painter);
}

QMouseEvent mouse(QEvent::Type type, QPointF at, Qt::MouseButtons held)
{
    return QMouseEvent(type, at, at, type == QEvent::MouseMove ? Qt::NoButton : Qt::MiddleButton, held,
                       Qt::NoModifier);
}

// One step of a pan with the middle button: the pointer moves by one pixel, then the area is
// repainted.
void panStepOnce(Case& c, QImage& target)
{
    TfrmMain& w = *c.window;
    const QPointF at(400 + ((c.step++ & 1) ? 0 : 1), 300);
    QMouseEvent move = mouse(QEvent::MouseMove, at, Qt::MiddleButton);
    w.paintBoxMouseMove(&move);
    QPainter painter(&target);
    w.paintBoxPaint(painter);
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("bench.ini"));

    Case big;
    big.name = "24 MP (6000 x 4000)";
    Case small;
    small.name = "0.3 MP (640 x 480)";
    setUp(big, ini, makePhoto(6000, 4000));
    setUp(small, ini, makePhoto(640, 480));
    QImage target(AreaWidth, AreaHeight, QImage::Format_RGB32);

    // The first paint builds the scaled copy; time it apart.
    for (Case* c : {&big, &small}) {
        QElapsedTimer t;
        t.start();
        paintOnce(*c, target);
        c->firstPaintMs = t.nsecsElapsed() / 1e6;
    }

    // Alternate short rounds so that both sizes meet the same machine load.
    for (int round = 0; round < Rounds; ++round) {
        for (Case* c : {&big, &small}) {
            QElapsedTimer t;
            t.start();
            for (int i = 0; i < PaintsPerRound; ++i)
                paintOnce(*c, target);
            c->roundMs.push_back(t.nsecsElapsed() / 1e6 / PaintsPerRound);
        }
    }

    for (Case* c : {&big, &small})
        std::printf("%-20s first paint (scales the photo) %8.2f ms, drag paint %6.3f ms (median of %d rounds of %d)\n",
                    c->name, c->firstPaintMs, median(c->roundMs), Rounds, PaintsPerRound);
    const double ratio = median(big.roundMs) / median(small.roundMs);
    std::printf("drag paint ratio 24 MP / 0.3 MP: %.2f (target <= 1.5)\n", ratio);

    // Zoomed views of the 24 MP photo, against its fitted view (big) measured above.
    const QImage photo24 = big.window->document().photo();
    const double fitScale = big.window->paintBox->view().viewFit.scaleX;
    struct Zoom {
        const char* name;
        double factor;  // against the fitted view
    };
    const Zoom zooms[] = {{"2x the fit (averaged)", 2.0}, {"8x the fit", 8.0}, {"800 %", 8.0 * fitScale}};
    std::vector<Case> zoomed(std::size(zooms));
    for (std::size_t i = 0; i < zoomed.size(); ++i) {
        Case& c = zoomed[i];
        c.name = zooms[i].name;
        setUp(c, ini, photo24);
        TfrmMain& w = *c.window;
        endDrag(w.paintBox->view());
        // About mark 2, so that the dragged mark and the magnifier stay in view.
        const ScreenPoint mark = imageToScreen(w.paintBox->view(), w.document().state().marks[2].x, w.document().state().marks[2].y);
        zoomAt(w.paintBox->view(), w.document().state(), mark.x, mark.y, zooms[i].factor, AreaWidth, AreaHeight);
        const ScreenPoint there = imageToScreen(w.paintBox->view(), w.document().state().marks[2].x, w.document().state().marks[2].y);
        beginDrag(w.document().state(), w.paintBox->view(), qRound(there.x), qRound(there.y), AreaWidth, AreaHeight);
        paintOnce(c, target);
    }
    for (int round = 0; round < Rounds; ++round) {
        for (Case& c : zoomed) {
            QElapsedTimer t;
            t.start();
            for (int i = 0; i < PaintsPerRound; ++i)
                paintOnce(c, target);
            c.roundMs.push_back(t.nsecsElapsed() / 1e6 / PaintsPerRound);
            t.restart();
            for (int i = 0; i < PaintsPerRound; ++i)
                moveViewOnce(c, target);
            c.viewChangeMs.push_back(t.nsecsElapsed() / 1e6 / PaintsPerRound);

            TfrmMain& w = *c.window;
            endDrag(w.paintBox->view());
            QMouseEvent press = mouse(QEvent::MouseButtonPress, QPointF(400, 300), Qt::MiddleButton);
            w.paintBoxMouseDown(&press);
            t.restart();
            for (int i = 0; i < PaintsPerRound; ++i)
                panStepOnce(c, target);
            c.panStepMs.push_back(t.nsecsElapsed() / 1e6 / PaintsPerRound);
            QMouseEvent release = mouse(QEvent::MouseButtonRelease, QPointF(400, 300), Qt::NoButton);
            w.paintBoxMouseUp(&release);
            const ScreenPoint there = imageToScreen(w.paintBox->view(), w.document().state().marks[2].x, w.document().state().marks[2].y);
            beginDrag(w.document().state(), w.paintBox->view(), qRound(there.x), qRound(there.y), AreaWidth, AreaHeight);
            paintOnce(c, target);  // the pan's end: averaged again, as the drag paints expect
        }
    }
    std::printf("\n24 MP zoomed against fitted (drag paint %.3f ms, first paint %.2f ms):\n", median(big.roundMs),
                big.firstPaintMs);
    for (Case& c : zoomed) {
        std::printf("%-22s (%5.0f %%) drag paint %6.3f ms, ratio %.2f (target <= 2); view change %6.2f ms, "
                    "ratio to the fitted first paint %.2f (target <= 2); pan step %6.3f ms, ratio to the "
                    "fitted drag paint %.2f\n",
                    c.name, zoomPercent(c.window->paintBox->view()), median(c.roundMs), median(c.roundMs) / median(big.roundMs),
                    median(c.viewChangeMs), median(c.viewChangeMs) / big.firstPaintMs, median(c.panStepMs),
                    median(c.panStepMs) / median(big.roundMs));
    }
    return 0;
}
