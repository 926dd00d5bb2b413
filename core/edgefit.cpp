#include "core/edgefit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// A straight line in a side's frame: offset = a + b * along, and the sign of its edges.
struct Hypothesis {
    double a = 0.0;
    double b = 0.0;
    double sign = 1.0;
    double score = 0.0;
};

double predicted(const Hypothesis& h, double along) { return h.a + h.b * along; }

// The candidate of line on the hypothesis's side of the sign nearest to it, or -1.
int nearestCandidate(const EdgeSampleLine& line, const Hypothesis& h, const std::vector<std::uint8_t>* used,
                     std::size_t lineIndex, double tolerance)
{
    int best = -1;
    double bestDistance = tolerance;
    for (int c = 0; c < line.count; ++c) {
        if (used && ((*used)[lineIndex] >> c & 1))
            continue;
        const EdgeCandidate& e = line.candidates[std::size_t(c)];
        if (e.strength * h.sign <= 0)
            continue;
        const double d = std::fabs(e.offset - predicted(h, line.along));
        if (d < bestDistance) {
            bestDistance = d;
            best = c;
        }
    }
    return best;
}

// The summed strength of the edges within tolerance of h, each weighted down with its
// distance, so that the line through the most and strongest edges wins.
double score(const std::vector<EdgeSampleLine>& lines, const Hypothesis& h, const std::vector<std::uint8_t>* used,
             double tolerance, std::size_t stride = 1)
{
    double total = 0.0;
    for (std::size_t i = 0; i < lines.size(); i += stride) {
        const int c = nearestCandidate(lines[i], h, used, i, tolerance);
        if (c < 0)
            continue;
        const EdgeCandidate& e = lines[i].candidates[std::size_t(c)];
        const double r = (e.offset - predicted(h, lines[i].along)) / tolerance;
        total += std::fabs(e.strength) * (1.0 - r * r);
    }
    return total;
}

// Lines through two edges of the same sign on lines far apart, the best kept. A fixed seed
// makes the fit of the same photo the same every time.
Hypothesis bestLine(const std::vector<EdgeSampleLine>& lines, const std::vector<std::uint8_t>* used, double tolerance)
{
    struct Ref {
        std::size_t line;
        int candidate;
    };
    std::vector<Ref> refs;
    for (std::size_t i = 0; i < lines.size(); ++i)
        for (int c = 0; c < lines[i].count; ++c)
            if (!used || !((*used)[i] >> c & 1))
                refs.push_back({i, c});
    Hypothesis best;
    if (refs.size() < 2)
        return best;
    const double span = lines.back().along - lines.front().along;
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state](std::size_t n) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return std::size_t((state >> 33) % n);
    };
    // Hypotheses are compared on about a hundred of the lines; the winner is scored on all.
    const std::size_t stride = std::max<std::size_t>(1, lines.size() / 100);
    constexpr int Tries = 150;
    for (int t = 0; t < Tries; ++t) {
        const Ref p = refs[next(refs.size())];
        const Ref q = refs[next(refs.size())];
        const EdgeSampleLine& lp = lines[p.line];
        const EdgeSampleLine& lq = lines[q.line];
        const EdgeCandidate& ep = lp.candidates[std::size_t(p.candidate)];
        const EdgeCandidate& eq = lq.candidates[std::size_t(q.candidate)];
        if (ep.strength * eq.strength <= 0 || std::fabs(lq.along - lp.along) < 0.25 * span)
            continue;
        Hypothesis h;
        h.b = (eq.offset - ep.offset) / (lq.along - lp.along);
        h.a = ep.offset - h.b * lp.along;
        h.sign = ep.strength > 0 ? 1.0 : -1.0;
        h.score = score(lines, h, used, tolerance, stride);
        if (h.score > best.score)
            best = h;
    }
    if (best.score > 0)
        best.score = score(lines, best, used, tolerance);
    return best;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    const auto mid = v.begin() + std::ptrdiff_t(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

struct Point {
    double along;
    double offset;
};

// Least squares of offset = a + b * along, weighted; along is centred on centre.
bool weightedFit(const std::vector<Point>& pts, const std::vector<double>& w, double centre, double& a, double& b)
{
    double sw = 0, ss = 0, so = 0, sss = 0, sso = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const double s = pts[i].along - centre;
        sw += w[i];
        ss += w[i] * s;
        so += w[i] * pts[i].offset;
        sss += w[i] * s * s;
        sso += w[i] * s * pts[i].offset;
    }
    const double det = sw * sss - ss * ss;
    if (!(sw > 0) || !(det > 1e-12 * sw * sss))
        return false;
    b = (sw * sso - ss * so) / det;
    a = (so - b * ss) / sw - b * centre;
    return true;
}

// How much neighbouring residuals move together: blur and JPEG blocks make adjacent sample
// lines share their noise, so n lines count as fewer independent ones.
double correlationInflation(const std::vector<double>& r)
{
    double r0 = 0;
    for (double v : r)
        r0 += v * v;
    if (!(r0 > 0))
        return 1.0;
    double sum = 0;
    const std::size_t maxLag = std::min<std::size_t>(32, r.size() / 4);
    for (std::size_t k = 1; k <= maxLag; ++k) {
        double rk = 0;
        for (std::size_t i = 0; i + k < r.size(); ++i)
            rk += r[i] * r[i + k];
        const double rho = rk / r0;
        if (rho <= 0)
            break;
        sum += rho;
    }
    return std::clamp(1.0 + 2.0 * sum, 1.0, 100.0);
}

struct Vec {
    double x;
    double y;
};

struct FrameLine {
    Vec origin;
    Vec dir;
    Vec normal;
};

FrameLine frameOf(const SideSamples& s) { return {{s.origin.x, s.origin.y}, {s.dirX, s.dirY}, {s.dirY, -s.dirX}}; }

Vec along(const FrameLine& f, double s, double offset)
{
    return {f.origin.x + s * f.dir.x + offset * f.normal.x, f.origin.y + s * f.dir.y + offset * f.normal.y};
}

// Where line 1 (a1, b1 in frame f1) meets line 2; false when they are nearly parallel.
bool intersect(const FrameLine& f1, double a1, double b1, const FrameLine& f2, double a2, double b2, Vec& out)
{
    const Vec q1 = along(f1, 0, a1);
    const Vec e1{f1.dir.x + b1 * f1.normal.x, f1.dir.y + b1 * f1.normal.y};
    const Vec q2 = along(f2, 0, a2);
    const Vec e2{f2.dir.x + b2 * f2.normal.x, f2.dir.y + b2 * f2.normal.y};
    const double den = e1.x * e2.y - e1.y * e2.x;
    // Sides closer than 10 degrees to parallel meet nowhere useful.
    if (!(std::fabs(den) > 0.17 * std::hypot(e1.x, e1.y) * std::hypot(e2.x, e2.y)))
        return false;
    const double s = ((q2.x - q1.x) * e2.y - (q2.y - q1.y) * e2.x) / den;
    out = {q1.x + s * e1.x, q1.y + s * e1.y};
    return true;
}

}  // namespace

std::string edgeFitStatusText(EdgeFitStatus status)
{
    switch (status) {
    case EdgeFitStatus::Ok:
        return {};
    case EdgeFitStatus::TooLittleContrast:
        return "too little contrast";
    case EdgeFitStatus::TooFewKept:
        return "too few samples kept";
    case EdgeFitStatus::Ambiguous:
        return "two edges of similar strength";
    }
    return {};
}

std::string sideName(int side)
{
    return "side " + std::to_string(side % 4 + 1) + "\u2013" + std::to_string((side + 1) % 4 + 1);
}

std::string EdgeFitResult::firstFailure() const
{
    for (int k = 0; k < 4; ++k)
        if (!sides[std::size_t(k)].ok())
            return sideName(k) + ": " + edgeFitStatusText(sides[std::size_t(k)].status);
    for (int k = 0; k < 4; ++k)
        if (!cornerFitted[std::size_t(k)])
            return "mark " + std::to_string(k + 1) + ": its sides do not meet near it";
    return {};
}

double EdgeFitResult::worstResidualPx() const
{
    double worst = 0.0;
    for (const SideFit& s : sides)
        if (s.ok())
            worst = std::max(worst, s.residualPx);
    return worst;
}

SideFit fitSide(const SideSamples& samples, const EdgeFitOptions& options)
{
    SideFit fit;
    const std::vector<EdgeSampleLine>& lines = samples.lines;
    fit.lines = int(lines.size());
    // A side mostly off the photo cannot keep enough samples, whatever it shows.
    if (lines.size() < 2 || samples.linesInPhoto < options.minKept
        || double(samples.linesInPhoto) < options.minKeptShare * double(lines.size()))
        return fit;
    const double tol = options.inlierTolerancePx;
    const Hypothesis first = bestLine(lines, nullptr, tol);
    if (!(first.score > 0)) {
        fit.status = EdgeFitStatus::TooLittleContrast;
        return fit;
    }

    // The edge's strength where the line meets it.
    std::vector<double> strengths;
    std::vector<std::uint8_t> used(lines.size(), 0);
    std::vector<Point> pts;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int c = nearestCandidate(lines[i], first, nullptr, i, tol);
        if (c >= 0) {
            strengths.push_back(std::fabs(lines[i].candidates[std::size_t(c)].strength));
            used[i] = std::uint8_t(1u << c);
        }
        // Every edge of the right sign takes part; the robust fit below sorts them out.
        const int any = nearestCandidate(lines[i], first, nullptr, i, std::numeric_limits<double>::infinity());
        if (any >= 0)
            pts.push_back({lines[i].along, lines[i].candidates[std::size_t(any)].offset});
    }
    fit.contrast = median(strengths);
    if (fit.contrast < options.minContrast || fit.contrast < options.minContrastToNoise * samples.gradientNoise) {
        fit.status = EdgeFitStatus::TooLittleContrast;
        return fit;
    }

    // A second line, through what the first left, nearly as strong: the photo has two edges
    // here and nothing tells which one the marks meant.
    const Hypothesis second = bestLine(lines, &used, tol);
    const double mid = 0.5 * (lines.front().along + lines.back().along);
    if (second.score >= options.ambiguityRatio * first.score
        && std::fabs(predicted(second, mid) - predicted(first, mid)) > tol) {
        fit.status = EdgeFitStatus::Ambiguous;
        return fit;
    }

    // Tukey's biweight, its scale from the median absolute residual.
    double a = first.a;
    double b = first.b;
    std::vector<double> w(pts.size(), 1.0);
    std::vector<double> absResidual(pts.size());
    std::vector<double> near;
    double cutoff = 3 * tol;
    for (int iteration = 0; iteration < 12; ++iteration) {
        // The scale from the edges near the line only: where most lines see something else,
        // a median over all of them would measure that instead.
        near.clear();
        for (std::size_t i = 0; i < pts.size(); ++i) {
            absResidual[i] = std::fabs(pts[i].offset - (a + b * pts[i].along));
            if (absResidual[i] < cutoff)
                near.push_back(absResidual[i]);
        }
        const double sigma = std::max(1.4826 * median(near), 0.02);
        cutoff = std::max(4.685 * sigma, 0.3);
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const double u = absResidual[i] / cutoff;
            w[i] = u < 1 ? (1 - u * u) * (1 - u * u) : 0.0;
        }
        double na = a, nb = b;
        if (!weightedFit(pts, w, mid, na, nb))
            break;
        const bool settled = std::fabs(na - a) + std::fabs(nb - b) * (lines.back().along - lines.front().along) < 1e-4;
        a = na;
        b = nb;
        if (settled)
            break;
    }

    // The kept edges, refitted plainly: the covariance of a least-squares line is then exact.
    std::vector<Point> kept;
    for (const Point& p : pts)
        if (std::fabs(p.offset - (a + b * p.along)) < cutoff)
            kept.push_back(p);
    fit.kept = int(kept.size());
    fit.keptShare = lines.empty() ? 0.0 : double(kept.size()) / double(lines.size());
    std::vector<double> ones(kept.size(), 1.0);
    if (fit.kept < std::max(options.minKept, 3) || fit.keptShare < options.minKeptShare
        || !weightedFit(kept, ones, mid, a, b)) {
        fit.status = EdgeFitStatus::TooFewKept;
        return fit;
    }
    double meanAlong = 0;
    for (const Point& p : kept)
        meanAlong += p.along;
    meanAlong /= double(kept.size());
    double sumR2 = 0, sumS2 = 0;
    std::vector<double> residuals;
    residuals.reserve(kept.size());
    for (const Point& p : kept) {
        const double r = p.offset - (a + b * p.along);
        residuals.push_back(r);
        sumR2 += r * r;
        sumS2 += (p.along - meanAlong) * (p.along - meanAlong);
    }
    const double n = double(kept.size());
    fit.residualPx = std::sqrt(sumR2 / n);
    fit.keptEdges.reserve(kept.size());
    for (const Point& p : kept)
        fit.keptEdges.push_back({samples.origin.x + p.along * samples.dirX + p.offset * samples.dirY,
                                 samples.origin.y + p.along * samples.dirY - p.offset * samples.dirX});
    const double variance = sumR2 / (n - 2) * correlationInflation(residuals);
    // Centred at meanAlong the intercept and slope are uncorrelated; move to along = 0.
    const double varB = variance / sumS2;
    const double varMid = variance / n;
    fit.a = a;
    fit.b = b;
    fit.cbb = varB;
    fit.cab = -meanAlong * varB;
    fit.caa = varMid + meanAlong * meanAlong * varB;
    fit.status = EdgeFitStatus::Ok;
    return fit;
}

EdgeFitResult fitCorners(const std::array<MarkPoint, 4>& marks, const std::array<SideSamples, 4>& samples,
                         const PointMapping& mapping, const EdgeFitOptions& options)
{
    EdgeFitResult result;
    result.marks = marks;
    std::array<FrameLine, 4> frames;
    for (std::size_t k = 0; k < 4; ++k) {
        result.sides[k] = fitSide(samples[k], options);
        frames[k] = frameOf(samples[k]);
        SideFit& side = result.sides[k];
        if (side.ok()) {
            const double s0 = samples[k].lines.front().along;
            const double s1 = samples[k].lines.back().along;
            const Vec p0 = along(frames[k], s0, side.a + side.b * s0);
            const Vec p1 = along(frames[k], s1, side.a + side.b * s1);
            side.from = mapping.photo({p0.x, p0.y});
            side.to = mapping.photo({p1.x, p1.y});
            if (!mapping.identity())
                for (MarkPoint& p : side.keptEdges)
                    p = mapping.photo(p);
        }
    }

    for (std::size_t k = 0; k < 4; ++k) {
        // Corner k is where side k - 1 (into the mark) meets side k (out of it).
        const std::size_t in = (k + 3) % 4;
        const SideFit& s1 = result.sides[in];
        const SideFit& s2 = result.sides[k];
        if (!s1.ok() || !s2.ok())
            continue;
        Vec corner{};
        if (!intersect(frames[in], s1.a, s1.b, frames[k], s2.a, s2.b, corner))
            continue;
        const MarkPoint mark = mapping.corrected(marks[k]);
        if (!(std::hypot(corner.x - mark.x, corner.y - mark.y) <= options.maxCornerShiftPx))
            continue;

        // The corner's covariance from each line's (a, b) through a numerical Jacobian; the
        // two sides' samples are independent.
        double cxx = 0, cxy = 0, cyy = 0;
        bool finite = true;
        auto addLine = [&](const SideFit& s, const std::array<double, 3>& cov, bool first) {
            const double ha = 1e-3;
            const double hb = 1e-3 / std::max(samples[first ? in : k].length, 1.0);
            Vec pa{}, ma{}, pb{}, mb{};
            auto at = [&](double da, double db, Vec& out) {
                return first ? intersect(frames[in], s.a + da, s.b + db, frames[k], s2.a, s2.b, out)
                             : intersect(frames[in], s1.a, s1.b, frames[k], s.a + da, s.b + db, out);
            };
            if (!at(ha, 0, pa) || !at(-ha, 0, ma) || !at(0, hb, pb) || !at(0, -hb, mb)) {
                finite = false;
                return;
            }
            const Vec ja{(pa.x - ma.x) / (2 * ha), (pa.y - ma.y) / (2 * ha)};
            const Vec jb{(pb.x - mb.x) / (2 * hb), (pb.y - mb.y) / (2 * hb)};
            const double caa = cov[0], cab = cov[1], cbb = cov[2];
            cxx += ja.x * ja.x * caa + 2 * ja.x * jb.x * cab + jb.x * jb.x * cbb;
            cyy += ja.y * ja.y * caa + 2 * ja.y * jb.y * cab + jb.y * jb.y * cbb;
            cxy += ja.x * ja.y * caa + (ja.x * jb.y + jb.x * ja.y) * cab + jb.x * jb.y * cbb;
        };
        addLine(s1, {s1.caa, s1.cab, s1.cbb}, true);
        addLine(s2, {s2.caa, s2.cab, s2.cbb}, false);
        if (!finite)
            continue;

        // Back to photo pixels, the covariance through the mapping's Jacobian.
        const MarkPoint photo = mapping.photo({corner.x, corner.y});
        PointCovariance cov{cxx, cxy, cyy};
        if (!mapping.identity()) {
            constexpr double H = 0.5;
            const MarkPoint px = mapping.photo({corner.x + H, corner.y});
            const MarkPoint mx = mapping.photo({corner.x - H, corner.y});
            const MarkPoint py = mapping.photo({corner.x, corner.y + H});
            const MarkPoint my = mapping.photo({corner.x, corner.y - H});
            const double j11 = (px.x - mx.x) / (2 * H), j12 = (py.x - my.x) / (2 * H);
            const double j21 = (px.y - mx.y) / (2 * H), j22 = (py.y - my.y) / (2 * H);
            cov.xx = j11 * j11 * cxx + 2 * j11 * j12 * cxy + j12 * j12 * cyy;
            cov.yy = j21 * j21 * cxx + 2 * j21 * j22 * cxy + j22 * j22 * cyy;
            cov.xy = j11 * j21 * cxx + (j11 * j22 + j12 * j21) * cxy + j12 * j22 * cyy;
        }
        if (!std::isfinite(photo.x) || !std::isfinite(photo.y))
            continue;
        result.marks[k] = photo;
        result.cornerCovariance[k] = cov;
        result.cornerFitted[k] = true;
    }
    return result;
}
