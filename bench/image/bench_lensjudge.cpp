// Fit Marks to Edges where the photo's lens is judged by the fitted sides: the marks are
// fitted once through each candidate correction (none, the lens database's, a profile's) and
// the candidates weighed on the edges found. On a 24 MP photo, the fit with three candidates
// against the one fit without a lens, in the same run: the judgment costs about one fit per
// further candidate, the weighing itself little beside them.
//
// Allocates: the 6000 x 4000 RGB32 photo (96 MB) once, before timing.
#include "benchsupport.h"

#include "core/lensstraightness.h"
#include "image/markfit.h"

#include <QPainter>
#include <QPolygonF>

using namespace benchsupport;

int main()
{
    constexpr int W = 6000, H = 4000;
    QImage photo = photoLike(W, H, 12);
    const std::array<MarkPoint, 4> truth{{{1510.3, 1020.7}, {4420.6, 1180.2}, {4380.9, 3050.4}, {1580.1, 2890.8}}};
    {
        QPainter painter(&photo);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(235, 230, 220));
        QPolygonF polygon;
        for (const MarkPoint& p : truth)
            polygon << QPointF(p.x + 0.5, p.y + 0.5);
        painter.drawPolygon(polygon);
    }
    std::array<MarkPoint, 4> rough = truth;
    for (std::size_t k = 0; k < 4; ++k) {
        rough[k].x += 6 * std::cos(0.7 + 1.7 * double(k));
        rough[k].y += 6 * std::sin(0.7 + 1.7 * double(k));
    }
    // Two mild corrections of opposite bend: the straight panel refutes both.
    CameraModel barrel;
    barrel.focalLength = 4800;
    barrel.principalX = W / 2.0;
    barrel.principalY = H / 2.0;
    barrel.k1 = -0.05;
    CameraModel pincushion = barrel;
    pincushion.k1 = 0.04;
    const LensCorrection a = lensCorrectionFor(barrel), b = lensCorrectionFor(pincushion);
    const std::vector<const LensCorrection*> candidates{&a, nullptr, &b};
    const auto fit = [&](const LensCorrection* lens) {
        return fitMarksToEdges(photo, rough, markFitOptions(std::nullopt, lens));
    };
    const LensFitChoice check = fitChoosingLens(candidates, fit);
    std::printf("24 MP photo (%d x %d) with a straight panel, marks 6 px off; three candidates\n", W, H);
    std::printf("judged: %s, chosen %d; rms %.3f / %.3f / %.3f px, margin %.3f px\n",
                check.judgement.verdict == LensVerdict::NoneStraighter ? "none straighter" : "other", check.judgement.chosen,
                check.judgement.rmsPx[0], check.judgement.rmsPx[1], check.judgement.rmsPx[2], check.judgement.marginPx);

    std::vector<std::vector<MarkPoint>> sides;
    for (const SideFit& s : check.fit.sides)
        sides.push_back(s.keptEdges);
    std::vector<double> plainMs, judgedMs, weighMs;
    volatile int sink = 0;
    for (int run = 0; run < 11; ++run) {
        plainMs.push_back(timeMs([&] { sink = sink + int(fit(nullptr).ok()); }));
        judgedMs.push_back(timeMs([&] { sink = sink + fitChoosingLens(candidates, fit).judgement.chosen; }));
        weighMs.push_back(timeMs([&] { sink = sink + judgeLensBySides(sides, candidates).chosen; }));
    }
    const double plain = median(plainMs), judged = median(judgedMs), weigh = median(weighMs);
    std::printf("one fit, no lens:                %7.2f ms (median of 11)\n", plain);
    std::printf("three fits and the judgment:     %7.2f ms\n", judged);
    std::printf("the weighing alone:              %7.2f ms\n", weigh);
    std::printf("ratio judged / plain: %.2f\n", judged / plain);
    return check.judgement.chosen == 1 ? 0 : 1;
}
