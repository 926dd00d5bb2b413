// One paint of the canvas during a drag of a target's mark over a 24 MP photo with 50 further
// items on it (20 segments, 10 polylines of 5 points, 10 polygons of 6, 10 rectangles, each
// with its label and value) against the same paint with the target's four marks alone, in
// the same run, as a ratio. Target: at most 1.2.
//
// The items' values are made when the items or their results change, not per paint, and each
// label is laid out once (QStaticText) and then only drawn. A timed paint allocates the
// painter's state, one point list for the item being drawn (grown once to the largest item,
// then reused within the paint) and the list of label boxes (reserved for all labels): two
// small blocks per paint, beside what the four marks' paint allocates.
//
// Then the whole of a drag step through the document, as the window takes a pointer move: the
// target solved afresh and the paint. The further items keep their numbers while a mark is
// dragged and are measured again when it is let go, so a step allocates no more with them
// than without.
//
// Allocates, once: the 24 MP photo (96 MB, shared by both windows), each window's scaled copy
// (873 x 655 x 4 bytes = 2.3 MB) and magnifier work image, one 873 x 748 target image and
// the 50 labels' layouts.

#include "app/measurementlist.h"
#include "ui/itemtools.h"
#include "benchsupport.h"
#include "ui/uMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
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
    QImage photo(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgb(x & 0xFF, y & 0xFF, (x ^ y) & 0xFF);
    }
    return photo;
}

// 50 items spread over a 6000 x 4000 photo, on a grid of 10 x 5 cells.
std::vector<MeasurementItem> fiftyItems()
{
    std::vector<MeasurementItem> items;
    for (int i = 0; i < 50; ++i) {
        const double cx = 300 + 600 * (i % 10);
        const double cy = 400 + 800 * (i / 10);
        MeasurementItem item;
        item.label = "item " + std::to_string(i + 1);
        if (i < 20) {
            item.kind = ItemKind::Segment;
            item.points = {{cx - 200, cy - 150}, {cx + 200, cy + 100}};
        } else if (i < 30) {
            item.kind = ItemKind::Polyline;
            for (int k = 0; k < 5; ++k)
                item.points.push_back({cx - 200 + 100 * k, cy + ((k & 1) ? 150 : -150)});
        } else if (i < 40) {
            item.kind = ItemKind::Polygon;
            for (int k = 0; k < 6; ++k)
                item.points.push_back({cx + 220 * std::cos(k * 1.047), cy + 220 * std::sin(k * 1.047)});
        } else {
            item.kind = ItemKind::Rectangle;
            item.points = {{cx - 200, cy - 150}, {cx + 200, cy - 150}, {cx + 200, cy + 150}, {cx - 200, cy + 150}};
        }
        items.push_back(std::move(item));
    }
    return items;
}

struct Case {
    const char* name = "";
    std::unique_ptr<TfrmMain> window;
    int step = 0;
    std::vector<double> roundMs;
    std::vector<double> stepMs;
};

void setUp(Case& c, const QString& ini, const QImage& photo, bool withItems)
{
    c.window = std::make_unique<TfrmMain>(ini);
    TfrmMain& w = *c.window;
    w.paintBox->setFixedSize(AreaWidth, AreaHeight);
    w.document().setPhoto(photo);
    placeDefaultMarks(w.document().state());
    fitToView(w.paintBox->view(), w.document().state(), AreaWidth, AreaHeight);
    // A target of the scene's K and distance: every item has a value.
    w.document().setInputText(MeasurementInput::KValue, "0.0002");
    w.document().setInputText(MeasurementInput::Distance, "3");
    if (withItems) {
        w.document().measurementList().replaceAll(fiftyItems());
        w.document().measurementList().setActive(7);
    }
    const MeasurementState& state = w.document().state();
    const MarkView& stateView = w.paintBox->view();
    const ScreenPoint mark = imageToScreen(stateView.viewFit, state.marks[2].x, state.marks[2].y);
    // One drag let go first: the marks are then the user's, and the items have their values.
    w.document().beginMarkDrag(qRound(mark.x), qRound(mark.y), AreaWidth, AreaHeight);
    w.document().dragMarkTo(qRound(mark.x) + 1, qRound(mark.y));
    w.document().endMarkDrag();
    const ScreenPoint moved = imageToScreen(stateView.viewFit, state.marks[2].x, state.marks[2].y);
    w.document().beginMarkDrag(qRound(moved.x), qRound(moved.y), AreaWidth, AreaHeight);
}

void paintOnce(Case& c, QImage& target)
{
    TfrmMain& w = *c.window;
    const int dx = (c.step++ & 1) ? -1 : 1;
    dragTo(w.document().state(), w.paintBox->view(), w.paintBox->view().lastPointerX + dx, w.paintBox->view().lastPointerY);
    QPainter painter(&target);
    w.paintBoxPaint(painter);
}

// A pointer move of the drag as the window forwards it to the document, then the paint.
void documentStepOnce(Case& c, QImage& target)
{
    TfrmMain& w = *c.window;
    const int dx = (c.step++ & 1) ? -1 : 1;
    w.document().dragMarkTo(w.paintBox->view().lastPointerX + dx, w.paintBox->view().lastPointerY);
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
    const QImage photo = makePhoto(6000, 4000);

    Case marks;
    marks.name = "four marks alone";
    Case items;
    items.name = "with 50 items";
    setUp(marks, ini, photo, false);
    setUp(items, ini, photo, true);
    if (items.window->measuringTools->drawings().size() != 50) {
        std::fprintf(stderr, "the items did not reach the canvas\n");
        return 1;
    }
    QImage target(AreaWidth, AreaHeight, QImage::Format_RGB32);
    // The first paints scale the photo and lay the labels out.
    for (Case* c : {&marks, &items})
        paintOnce(*c, target);

    for (int round = 0; round < Rounds; ++round) {
        for (Case* c : {&marks, &items}) {
            QElapsedTimer t;
            t.start();
            for (int i = 0; i < PaintsPerRound; ++i)
                paintOnce(*c, target);
            c->roundMs.push_back(t.nsecsElapsed() / 1e6 / PaintsPerRound);
        }
    }
    for (Case* c : {&marks, &items})
        std::printf("%-18s drag paint %6.3f ms (median of %d rounds of %d)\n", c->name, median(c->roundMs), Rounds,
                    PaintsPerRound);
    const double ratio = median(items.roundMs) / median(marks.roundMs);
    std::printf("drag paint ratio 50 items / marks alone: %.2f (target <= 1.2)\n", ratio);

    for (int round = 0; round < Rounds; ++round) {
        for (Case* c : {&marks, &items}) {
            QElapsedTimer t;
            t.start();
            for (int i = 0; i < PaintsPerRound; ++i)
                documentStepOnce(*c, target);
            c->stepMs.push_back(t.nsecsElapsed() / 1e6 / PaintsPerRound);
        }
    }
    if (!items.window->measuringTools->values()[0].endsWith(QStringLiteral("cm")))
        std::fprintf(stderr, "the items have no value: %s\n", qPrintable(items.window->measuringTools->values()[0]));
    for (Case* c : {&marks, &items})
        std::printf("%-18s whole drag step %6.3f ms (median of %d rounds of %d)\n", c->name, median(c->stepMs), Rounds,
                    PaintsPerRound);
    std::printf("whole drag step ratio 50 items / marks alone: %.2f\n", median(items.stepMs) / median(marks.stepMs));
    return 0;
}
