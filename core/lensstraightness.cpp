#include "core/lensstraightness.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Sum of squared distances of points from their total-least-squares line, and their count.
bool lineResiduals(const std::vector<MarkPoint>& points, double& sum2)
{
    const double n = double(points.size());
    double mx = 0, my = 0;
    for (const MarkPoint& p : points)
        mx += p.x, my += p.y;
    mx /= n, my /= n;
    double sxx = 0, sxy = 0, syy = 0;
    for (const MarkPoint& p : points) {
        const double dx = p.x - mx, dy = p.y - my;
        sxx += dx * dx, sxy += dx * dy, syy += dy * dy;
    }
    // The smaller eigenvalue of the scatter matrix is the sum of squares across the line.
    const double half = 0.5 * (sxx + syy);
    const double root = std::sqrt(std::max(0.0, 0.25 * (sxx - syy) * (sxx - syy) + sxy * sxy));
    sum2 = std::max(0.0, half - root);
    return std::isfinite(sum2);
}

// The edges' scatter that no straightening removes: residuals of a quadratic fitted across
// each side (which takes up a lens's bend), pooled; and the independent edges they count as.
void edgeNoise(const std::vector<std::vector<MarkPoint>>& sides, double& sigma, double& independent)
{
    double sum2 = 0, dof = 0;
    independent = 0;
    for (const std::vector<MarkPoint>& side : sides) {
        if (side.size() < 8)
            continue;
        const MarkPoint a = side.front(), b = side.back();
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        if (!(len > 0))
            continue;
        const double ux = (b.x - a.x) / len, uy = (b.y - a.y) / len;
        // offset = c0 + c1 t + c2 t^2 by normal equations, t scaled to [-1, 1].
        double s[5] = {0, 0, 0, 0, 0}, so[3] = {0, 0, 0};
        std::vector<double> t(side.size()), o(side.size());
        for (std::size_t i = 0; i < side.size(); ++i) {
            const double dx = side[i].x - a.x, dy = side[i].y - a.y;
            t[i] = 2 * (dx * ux + dy * uy) / len - 1;
            o[i] = dx * uy - dy * ux;
            double p = 1;
            for (int k = 0; k < 5; ++k, p *= t[i])
                s[k] += p;
            so[0] += o[i], so[1] += o[i] * t[i], so[2] += o[i] * t[i] * t[i];
        }
        // Solve the 3 x 3 system by Cramer's rule.
        const double m[3][3] = {{s[0], s[1], s[2]}, {s[1], s[2], s[3]}, {s[2], s[3], s[4]}};
        const auto det3 = [](const double q[3][3]) {
            return q[0][0] * (q[1][1] * q[2][2] - q[1][2] * q[2][1]) - q[0][1] * (q[1][0] * q[2][2] - q[1][2] * q[2][0])
                   + q[0][2] * (q[1][0] * q[2][1] - q[1][1] * q[2][0]);
        };
        const double d = det3(m);
        if (!(std::fabs(d) > 1e-12))
            continue;
        double c[3];
        for (int col = 0; col < 3; ++col) {
            double q[3][3];
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 3; ++k)
                    q[r][k] = k == col ? so[r] : m[r][k];
            c[col] = det3(q) / d;
        }
        std::vector<double> residuals(side.size());
        double side2 = 0;
        for (std::size_t i = 0; i < side.size(); ++i) {
            residuals[i] = o[i] - (c[0] + c[1] * t[i] + c[2] * t[i] * t[i]);
            side2 += residuals[i] * residuals[i];
        }
        sum2 += side2;
        dof += double(side.size()) - 3;
        independent += double(side.size()) / correlationInflation(residuals);
    }
    sigma = dof > 0 ? std::sqrt(sum2 / dof) : NaN;
}

}  // namespace

double sidesStraightnessRms(const std::vector<std::vector<MarkPoint>>& sides, const LensCorrection* lens)
{
    double sum2 = 0, n = 0;
    std::vector<MarkPoint> corrected;
    for (const std::vector<MarkPoint>& side : sides) {
        if (side.size() < 3)
            continue;
        corrected = side;
        if (lens && lens->undistort)
            for (MarkPoint& p : corrected)
                if (!lens->undistort(p) || !std::isfinite(p.x) || !std::isfinite(p.y))
                    return NaN;
        double s2 = 0;
        if (!lineResiduals(corrected, s2))
            return NaN;
        sum2 += s2;
        n += double(corrected.size());
    }
    return n > 0 ? std::sqrt(sum2 / n) : NaN;
}

LensJudgement judgeLensBySides(const std::vector<std::vector<MarkPoint>>& sides,
                               const std::vector<const LensCorrection*>& candidates, int fallback)
{
    LensJudgement j;
    j.chosen = fallback;
    j.rmsPx.assign(candidates.size(), NaN);
    const auto none = std::find(candidates.begin(), candidates.end(), nullptr);
    if (candidates.size() < 2 || none == candidates.end())
        return j;
    const std::size_t noneAt = std::size_t(none - candidates.begin());
    for (std::size_t i = 0; i < candidates.size(); ++i)
        j.rmsPx[i] = sidesStraightnessRms(sides, candidates[i]);
    double sigma = NaN, independent = 0;
    edgeNoise(sides, sigma, independent);
    if (!std::isfinite(j.rmsPx[noneAt]) || !std::isfinite(sigma) || !(independent > 0))
        return j;
    // The rms of n independent edges of scatter sigma varies by sigma / sqrt(2 n): a
    // correction must do better than none by three times that, and by a hundredth of a pixel
    // at least, which is below what JPEG blocks leave in any edge.
    j.marginPx = std::max(3.0 * sigma / std::sqrt(2.0 * independent), 0.01);
    std::size_t best = noneAt;
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (i != noneAt && std::isfinite(j.rmsPx[i]) && j.rmsPx[i] < j.rmsPx[noneAt] - j.marginPx
            && j.rmsPx[i] < j.rmsPx[best])
            best = i;
    j.chosen = int(best);
    j.verdict = best == noneAt ? LensVerdict::NoneStraighter : LensVerdict::CorrectionStraighter;
    return j;
}

LensFitChoice fitChoosingLens(const std::vector<const LensCorrection*>& candidates,
                              const std::function<EdgeFitResult(const LensCorrection*)>& fit, int fallback)
{
    LensFitChoice choice;
    if (candidates.empty()) {
        choice.fit = fit(nullptr);
        return choice;
    }
    fallback = std::clamp(fallback, 0, int(candidates.size()) - 1);
    std::vector<EdgeFitResult> fits;
    fits.reserve(candidates.size());
    for (const LensCorrection* lens : candidates)
        fits.push_back(fit(lens));
    if (candidates.size() == 1) {
        choice.judgement.rmsPx.assign(1, NaN);
        choice.fit = std::move(fits.front());
        return choice;
    }
    // A candidate that bends the sides keeps only part of them within its line's band: each
    // side is weighed on the edges of the fit that kept most of it.
    std::vector<std::vector<MarkPoint>> sides;
    for (std::size_t k = 0; k < 4; ++k) {
        const EdgeFitResult* most = nullptr;
        for (const EdgeFitResult& f : fits)
            if (f.sides[k].ok() && (!most || f.sides[k].keptEdges.size() > most->sides[k].keptEdges.size()))
                most = &f;
        if (most)
            sides.push_back(most->sides[k].keptEdges);
    }
    choice.judgement = judgeLensBySides(sides, candidates, fallback);
    choice.fit = std::move(fits[std::size_t(choice.judgement.chosen)]);
    return choice;
}
