#include "core/edgefit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>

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


// Whether the edges pts follow a curve rather than a line: a parabola through them, fitted
// robustly, keeps clearly more of them than the line did (keptShare) or most of them while
// it bows from its chord by more than options allow.
bool bends(const std::vector<Point>& pts, double centre, double halfSpan, double keptShare, const EdgeFitOptions& options)
{
    if (pts.size() < 10 || !(halfSpan > 0))
        return false;
    // offset = c0 + c1 u + c2 u^2, u = (along - centre) / halfSpan in -1..1.
    std::array<double, 3> c{};
    std::vector<double> w(pts.size(), 1.0);
    double cutoff = 3.0;
    int keptCount = 0;
    for (int iteration = 0; iteration < 10; ++iteration) {
        double m[3][4] = {};
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const double u = (pts[i].along - centre) / halfSpan;
            const double basis[3] = {1, u, u * u};
            for (int r = 0; r < 3; ++r) {
                for (int q = 0; q < 3; ++q)
                    m[r][q] += w[i] * basis[r] * basis[q];
                m[r][3] += w[i] * basis[r] * pts[i].offset;
            }
        }
        // Gaussian elimination with partial pivoting on the 3 x 3 normal equations.
        for (int col = 0; col < 3; ++col) {
            int pivot = col;
            for (int r = col + 1; r < 3; ++r)
                if (std::fabs(m[r][col]) > std::fabs(m[pivot][col]))
                    pivot = r;
            if (!(std::fabs(m[pivot][col]) > 1e-12))
                return false;
            for (int q = 0; q < 4; ++q)
                std::swap(m[col][q], m[pivot][q]);
            for (int r = 0; r < 3; ++r)
                if (r != col) {
                    const double f = m[r][col] / m[col][col];
                    for (int q = 0; q < 4; ++q)
                        m[r][q] -= f * m[col][q];
                }
        }
        for (int r = 0; r < 3; ++r)
            c[std::size_t(r)] = m[r][3] / m[r][r];
        std::vector<double> absResidual;
        absResidual.reserve(pts.size());
        for (const Point& p : pts) {
            const double u = (p.along - centre) / halfSpan;
            absResidual.push_back(std::fabs(p.offset - (c[0] + c[1] * u + c[2] * u * u)));
        }
        std::vector<double> near;
        for (double r : absResidual)
            if (r < cutoff)
                near.push_back(r);
        const double sigma = std::max(1.4826 * median(near), 0.05);
        cutoff = std::max(4.685 * sigma, 0.5);
        keptCount = 0;
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const double x = absResidual[i] / cutoff;
            w[i] = x < 1 ? (1 - x * x) * (1 - x * x) : 0.0;
            keptCount += x < 1;
        }
    }
    const double share = double(keptCount) / double(pts.size());
    // The bow from the chord at the middle is c2 (at u = +-1 the parabola is c2 above it).
    const double bow = std::fabs(c[2]);
    return bow > options.maxBendPx && share >= options.minKeptShare && share > keptShare + 0.15;
}

}  // namespace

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
    case EdgeFitStatus::NoEdge:
        return "no edge in the search band";
    case EdgeFitStatus::NotStraight:
        return "side not straight";
    case EdgeFitStatus::LeavesPhoto:
        return "side leaves the photo";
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

int EdgeFitResult::firstFailedSide() const
{
    for (int k = 0; k < 4; ++k)
        if (!sides[std::size_t(k)].ok())
            return k;
    return -1;
}

int EdgeFitResult::firstUnplacedCorner() const
{
    for (int k = 0; k < 4; ++k)
        if (!cornerFitted[std::size_t(k)])
            return k;
    return -1;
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
    if (samples.searchStatus != EdgeFitStatus::Ok) {
        fit.status = samples.searchStatus;
        return fit;
    }
    // A side mostly off the photo cannot keep enough samples, whatever it shows.
    if (lines.size() < 2 || samples.linesInPhoto < options.minKept
        || double(samples.linesInPhoto) < options.minKeptShare * double(lines.size())) {
        fit.status = EdgeFitStatus::LeavesPhoto;
        return fit;
    }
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
    const double enough = std::max(options.minContrast, options.minContrastToNoise * samples.gradientNoise);
    if (fit.contrast < enough) {
        // Clear where it shows but hidden along most of the side: too little of it is seen,
        // not too faint.
        const auto clear = std::count_if(strengths.begin(), strengths.end(), [&](double v) { return v >= enough; });
        fit.status = clear >= options.minKept && double(clear) >= 0.15 * double(lines.size()) ? EdgeFitStatus::TooFewKept
                                                                                              : EdgeFitStatus::TooLittleContrast;
        return fit;
    }

    // A second line, through what the first left, nearly as strong: the photo has two edges
    // here and nothing tells which one the marks meant.
    const Hypothesis second = bestLine(lines, &used, tol);
    const double mid = 0.5 * (lines.front().along + lines.back().along);
    if (second.score >= options.ambiguityRatio * first.score
        && std::fabs(predicted(second, mid) - predicted(first, mid)) > tol) {
        // Unless the two are chords of one bent edge.
        fit.status = bends(pts, mid, 0.5 * (lines.back().along - lines.front().along), 0.0, options)
                         ? EdgeFitStatus::NotStraight
                         : EdgeFitStatus::Ambiguous;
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
    const bool tooFew = fit.kept < std::max(options.minKept, 3) || fit.keptShare < options.minKeptShare
                        || !weightedFit(kept, ones, mid, a, b);
    // A bent edge: a line keeps only part of it, or leaves a bow in its residuals, where a
    // parabola follows it all.
    if (bends(pts, mid, 0.5 * (lines.back().along - lines.front().along), tooFew ? 0.0 : fit.keptShare, options)) {
        fit.status = EdgeFitStatus::NotStraight;
        return fit;
    }
    if (tooFew) {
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

namespace {

using Colour = std::array<double, 3>;

double norm(const Colour& c) { return std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]); }

// A straight line through the search band, by its offsets at the first and the last line.
struct Candidate {
    double t0 = 0.0;
    double t1 = 0.0;
    double score = 0.0;   // the mean colour gradient along it, levels per pixel
    Colour direction{};   // of that gradient, unit
    double widthPx = 0.0; // of its step
    double peak = 0.0;    // the colour gradient's size at the step
    bool removed = false;

    double middle() const { return 0.5 * (t0 + t1); }
};

// The gradient across each line, per colour: a [1 4 6 4 1] smoothing (about the blur of a
// quarter-size copy of the photo) and a central difference. Zero where it cannot be formed.
std::vector<float> acrossGradients(const SideProfiles& p)
{
    const int w = p.width();
    std::vector<float> g(p.colour.size(), 0.0f);
    std::vector<float> smooth(std::size_t(w) * 3);
    for (std::size_t i = 0; i < p.along.size(); ++i) {
        if (!p.inside[i])
            continue;
        for (int t = -p.reach + 2; t <= p.reach - 2; ++t)
            for (int ch = 0; ch < 3; ++ch)
                smooth[std::size_t(t + p.reach) * 3 + std::size_t(ch)] =
                    (p.at(i, t - 2)[ch] + 4 * p.at(i, t - 1)[ch] + 6 * p.at(i, t)[ch] + 4 * p.at(i, t + 1)[ch]
                     + p.at(i, t + 2)[ch])
                    / 16.0f;
        for (int t = -p.reach + 3; t <= p.reach - 3; ++t)
            for (int ch = 0; ch < 3; ++ch)
                g[(i * std::size_t(w) + std::size_t(t + p.reach)) * 3 + std::size_t(ch)] =
                    0.5f * (smooth[std::size_t(t + 1 + p.reach) * 3 + std::size_t(ch)]
                            - smooth[std::size_t(t - 1 + p.reach) * 3 + std::size_t(ch)]);
    }
    return g;
}

// Linear interpolation of per-line values v (3 per offset) at offset t of line i.
Colour interpolated(const std::vector<float>& v, const SideProfiles& p, std::size_t i, double t)
{
    const double clamped = std::clamp(t, double(-p.reach), double(p.reach) - 1e-9);
    const int t0 = int(std::floor(clamped));
    const double f = clamped - t0;
    const float* a = v.data() + (i * std::size_t(p.width()) + std::size_t(t0 + p.reach)) * 3;
    const float* b = a + 3;
    return {a[0] + f * (b[0] - a[0]), a[1] + f * (b[1] - a[1]), a[2] + f * (b[2] - a[2])};
}

}  // namespace

SideSearch searchSide(const SideProfiles& p, const SideSearchOptions& options)
{
    SideSearch result;
    std::vector<std::size_t> used;
    for (std::size_t i = 0; i < p.along.size(); ++i)
        if (p.inside[i])
            used.push_back(i);
    if (used.size() < 8 || double(used.size()) < 0.5 * double(p.along.size())) {
        result.status = EdgeFitStatus::LeavesPhoto;
        return result;
    }
    // The profiles reach beyond the band by the room each candidate's step needs.
    constexpr int StepRoom = 12;
    const int band = std::min(int(std::ceil(options.bandPx)), p.reach - StepRoom - 3);
    if (band < 2)
        return result;
    const std::vector<float> g = acrossGradients(p);
    const double s0 = p.along[used.front()];
    const double span = p.along[used.back()] - s0;
    if (!(span > 0))
        return result;
    std::vector<double> lambda(used.size());
    for (std::size_t j = 0; j < used.size(); ++j)
        lambda[j] = (p.along[used[j]] - s0) / span;

    // The noise's gradient, from all of the band: most of it is no edge.
    std::vector<double> all;
    all.reserve(used.size() * std::size_t(2 * band + 1) * 3);
    for (std::size_t i : used)
        for (int t = -band; t <= band; ++t)
            for (int ch = 0; ch < 3; ++ch)
                all.push_back(std::fabs(g[(i * std::size_t(p.width()) + std::size_t(t + p.reach)) * 3 + std::size_t(ch)]));
    const double noise = 1.4826 * median(all);
    const double n = double(used.size());

    // Every straight line through the band votes with the colour gradient it crosses on each
    // line; an edge of one colour change adds up, the noise does not. The vote takes some 64
    // of the lines; the lines it finds are refined on all of them below.
    const std::size_t stride = std::max<std::size_t>(1, used.size() / 64);
    double voters = 0;
    for (std::size_t j = 0; j < used.size(); j += stride)
        ++voters;
    const int cells = 2 * band + 1;
    std::vector<double> score(std::size_t(cells) * std::size_t(cells));
    std::vector<Colour> sums(score.size());
    for (int a = -band; a <= band; ++a)
        for (int b = -band; b <= band; ++b) {
            // The nearest whole offset is close enough for a vote.
            Colour sum{};
            for (std::size_t j = 0; j < used.size(); j += stride) {
                const int t = int(std::lround(a + (b - a) * lambda[j]));
                const float* c = g.data() + (used[j] * std::size_t(p.width()) + std::size_t(t + p.reach)) * 3;
                sum[0] += c[0];
                sum[1] += c[1];
                sum[2] += c[2];
            }
            const std::size_t cell = std::size_t(a + band) * std::size_t(cells) + std::size_t(b + band);
            sums[cell] = sum;
            score[cell] = norm(sum) / voters;
        }

    // Its local peaks that stand out of the noise, strongest first.
    const double least = std::max(options.significance * noise / std::sqrt(voters), 0.3);
    std::vector<Candidate> candidates;
    for (int a = -band; a <= band; ++a)
        for (int b = -band; b <= band; ++b) {
            const std::size_t cell = std::size_t(a + band) * std::size_t(cells) + std::size_t(b + band);
            const double v = score[cell];
            if (!(v >= least))
                continue;
            bool peak = true;
            for (int da = -1; da <= 1 && peak; ++da)
                for (int db = -1; db <= 1 && peak; ++db) {
                    if ((!da && !db) || a + da < -band || a + da > band || b + db < -band || b + db > band)
                        continue;
                    const double u = score[std::size_t(a + da + band) * std::size_t(cells) + std::size_t(b + db + band)];
                    peak = u < v || (u == v && (da > 0 || (da == 0 && db > 0)));
                }
            if (!peak)
                continue;
            Candidate c;
            c.t0 = a;
            c.t1 = b;
            c.score = v;
            const double len = norm(sums[cell]);
            c.direction = {sums[cell][0] / len, sums[cell][1] / len, sums[cell][2] / len};
            candidates.push_back(c);
        }
    if (candidates.empty())
        return result;
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& x, const Candidate& y) { return x.score > y.score; });
    // One edge makes a ridge of peaks around its line: a weaker peak of the same colour change
    // close to a stronger one, or crossing it within the side, is that one.
    const auto sameEdge = [](const Candidate& c, const Candidate& e, double near) {
        const double dot = c.direction[0] * e.direction[0] + c.direction[1] * e.direction[1] + c.direction[2] * e.direction[2];
        const double d0 = c.t0 - e.t0, d1 = c.t1 - e.t1;
        return dot > 0.5 && ((std::fabs(d0) <= near && std::fabs(d1) <= near) || d0 * d1 <= 0);
    };
    std::vector<Candidate> edges;
    for (const Candidate& c : candidates) {
        bool same = false;
        for (const Candidate& e : edges)
            same = same || sameEdge(c, e, 2.5);
        if (!same)
            edges.push_back(c);
        if (edges.size() == 8)
            break;
    }
    // Each line again, by its own colour change alone: the vote above also counts a little of
    // any other edge a line crosses, which pulls it askew where a strong one lies near.
    const auto along = [&](const Candidate& c, double a, double b, std::size_t every) {
        double sum = 0, count = 0;
        for (std::size_t j = 0; j < used.size(); j += every) {
            const Colour v = interpolated(g, p, used[j], a + (b - a) * lambda[j]);
            sum += std::max(0.0, v[0] * c.direction[0] + v[1] * c.direction[1] + v[2] * c.direction[2]);
            ++count;
        }
        return sum / count;
    };
    // Those too weak to count below are left as the vote found them.
    const double weakest = 0.1 * edges.front().score;
    for (Candidate& c : edges) {
        if (c.score < weakest) {
            c.score = 0;
            continue;
        }
        // Whole pixels 6 either way on the voters, then quarters about the best on all lines.
        for (const auto& [reachPx, stepPx, every] : {std::tuple{6.0, 1.0, stride}, std::tuple{1.0, 0.25, std::size_t(1)}}) {
            const Candidate start = c;
            double bestScore = -1;
            for (double a = start.t0 - reachPx; a <= start.t0 + reachPx + 1e-9; a += stepPx)
                for (double b = start.t1 - reachPx; b <= start.t1 + reachPx + 1e-9; b += stepPx) {
                    if (std::fabs(a) > band + 0.5 || std::fabs(b) > band + 0.5)
                        continue;
                    const double v = along(start, a, b, every);
                    if (v > bestScore) {
                        bestScore = v;
                        c.t0 = a;
                        c.t1 = b;
                    }
                }
            c.score = bestScore;
        }
    }
    std::sort(edges.begin(), edges.end(), [](const Candidate& x, const Candidate& y) { return x.score > y.score; });
    {
        std::vector<Candidate> distinct;
        // Refined, two lines this close are one edge whatever colour the vote gave them.
        for (const Candidate& c : edges) {
            bool same = false;
            for (const Candidate& e : distinct) {
                const double d0 = c.t0 - e.t0, d1 = c.t1 - e.t1;
                same = same || (std::fabs(d0) <= 3 && std::fabs(d1) <= 3) || d0 * d1 <= 0;
            }
            if (!same)
                distinct.push_back(c);
        }
        edges = std::move(distinct);
    }

    // Each edge's step, from the photo's colour averaged along it: how wide and how strong.
    const auto weightsOf = [](const Colour& d) {
        const double l1 = std::fabs(d[0]) + std::fabs(d[1]) + std::fabs(d[2]);
        return Colour{d[0] / l1, d[1] / l1, d[2] / l1};
    };
    const auto meanColour = [&](const Candidate& c, double t) {
        Colour m{};
        for (std::size_t j = 0; j < used.size(); ++j) {
            const Colour v = interpolated(p.colour, p, used[j], c.t0 + (c.t1 - c.t0) * lambda[j] + t);
            for (int ch = 0; ch < 3; ++ch)
                m[std::size_t(ch)] += v[std::size_t(ch)] / n;
        }
        return m;
    };
    for (Candidate& c : edges) {
        const Colour w = weightsOf(c.direction);
        std::array<double, 2 * StepRoom + 1> projected{};
        std::array<Colour, 2 * StepRoom + 1> colours{};
        for (int t = -StepRoom; t <= StepRoom; ++t) {
            colours[std::size_t(t + StepRoom)] = meanColour(c, t);
            const Colour& m = colours[std::size_t(t + StepRoom)];
            projected[std::size_t(t + StepRoom)] = w[0] * m[0] + w[1] * m[1] + w[2] * m[2];
        }
        const auto gradientAt = [&](int t) {
            return 0.5 * (projected[std::size_t(t + 1 + StepRoom)] - projected[std::size_t(t - 1 + StepRoom)]);
        };
        int at = 0;
        for (int t = -2; t <= 2; ++t)
            if (gradientAt(t) > gradientAt(at))
                at = t;
        const double top = gradientAt(at);
        if (!(top > 0)) {
            c.widthPx = 2 * StepRoom;
            continue;
        }
        // Its width at half its height: another edge of the same sense nearby, such as a
        // shadow's soft boundary beside a sharp edge, does not widen it.
        double left = at, right = at;
        for (int t = at - 1;; --t) {
            if (t <= -StepRoom) {
                left = -StepRoom;
                break;
            }
            if (gradientAt(t) <= 0.5 * top) {
                left = t + 1 - (gradientAt(t + 1) - 0.5 * top) / (gradientAt(t + 1) - gradientAt(t));
                break;
            }
        }
        for (int t = at + 1;; ++t) {
            if (t >= StepRoom) {
                right = StepRoom;
                break;
            }
            if (gradientAt(t) <= 0.5 * top) {
                right = t - 1 + (gradientAt(t - 1) - 0.5 * top) / (gradientAt(t - 1) - gradientAt(t));
                break;
            }
        }
        c.widthPx = right - left;
        const Colour& after = colours[std::size_t(at + 1 + StepRoom)];
        const Colour& before = colours[std::size_t(at - 1 + StepRoom)];
        c.peak = 0.5 * norm({after[0] - before[0], after[1] - before[1], after[2] - before[2]});
    }

    // A shadow's edge is soft: where sharp edges are in view, the soft ones are not the
    // target's, however strong their step.
    const double best = edges.front().score;
    double sharpest = 1e300;
    for (const Candidate& c : edges)
        if (c.score >= 0.15 * best)
            sharpest = std::min(sharpest, c.widthPx);
    double bestSharp = 0;
    for (Candidate& c : edges) {
        c.removed = c.score < 0.15 * best || c.widthPx > 1.6 * sharpest + 1.5;
        if (!c.removed)
            bestSharp = std::max(bestSharp, c.score);
    }
    // A sign's outline may be far fainter than the inner edge of its frame.
    for (Candidate& c : edges)
        c.removed = c.removed || c.score < 0.15 * bestSharp;

    // A sign's frame: from its outline to the frame's inner edge the colour stays one. With
    // the marks on the outline or outside it, the outline is the side, not the frame's edge.
    const Candidate* outer = nullptr;
    for (const Candidate& c : edges)
        if (!c.removed && (!outer || c.middle() > outer->middle()))
            outer = &c;
    if (outer && outer->middle() <= options.outlineBeyondMarksPx) {
        for (Candidate& c : edges) {
            if (c.removed || &c == outer)
                continue;
            const double gap = outer->middle() - c.middle();
            const double margin = 0.5 * std::max(c.widthPx, outer->widthPx) + 1.0;
            if (!(gap > 2 * margin))
                continue;
            // The colour between the two, on lines that run from the one to the other.
            double strongest = 0;
            const int steps = int(std::ceil(gap));
            Colour previous{};
            for (int k = 0; k <= steps; ++k) {
                const double u = double(k) / steps;
                Colour m{};
                for (std::size_t j = 0; j < used.size(); ++j) {
                    const double tc = c.t0 + (c.t1 - c.t0) * lambda[j];
                    const double to = outer->t0 + (outer->t1 - outer->t0) * lambda[j];
                    const Colour v = interpolated(p.colour, p, used[j], tc + u * (to - tc));
                    for (int ch = 0; ch < 3; ++ch)
                        m[std::size_t(ch)] += v[std::size_t(ch)] / n;
                }
                const double at = u * gap;
                if (k > 0 && at - 1 >= margin && at <= gap - margin) {
                    const double d = norm({m[0] - previous[0], m[1] - previous[1], m[2] - previous[2]}) * steps / gap;
                    strongest = std::max(strongest, d);
                }
                previous = m;
            }
            if (strongest < 0.3 * std::min(c.peak, outer->peak))
                c.removed = true;
        }
    }

    // Marks placed precisely (zoomed in) mean the edge at them, not a stronger one farther.
    if (options.preferWithinPx > 0) {
        const auto within = [&](const Candidate& c) {
            return std::max(std::fabs(c.t0), std::fabs(c.t1)) <= options.preferWithinPx;
        };
        if (std::any_of(edges.begin(), edges.end(), [&](const Candidate& c) { return !c.removed && within(c); }))
            for (Candidate& c : edges)
                c.removed = c.removed || !within(c);
    }
    // Of the edges left, the strong ones; of several alike, the nearest to the marks, unless
    // none is clearly nearer.
    double strongest = 0;
    for (const Candidate& c : edges)
        if (!c.removed)
            strongest = std::max(strongest, c.score);
    std::vector<const Candidate*> contenders;
    for (const Candidate& c : edges)
        if (!c.removed && c.score >= options.ambiguityRatio * strongest)
            contenders.push_back(&c);
    if (contenders.empty())
        return result;
    std::sort(contenders.begin(), contenders.end(), [](const Candidate* x, const Candidate* y) {
        return std::fabs(x->middle()) < std::fabs(y->middle());
    });
    if (contenders.size() > 1 && std::fabs(contenders[1]->middle()) - std::fabs(contenders[0]->middle()) < options.nearerByPx) {
        // Two lines of one colour change may be the chords of one bent edge: where its
        // steepest point follows a curve from line to line, the side is not straight.
        const Candidate& x = *contenders[0];
        const Candidate& y = *contenders[1];
        const double dot = x.direction[0] * y.direction[0] + x.direction[1] * y.direction[1] + x.direction[2] * y.direction[2];
        result.status = EdgeFitStatus::Ambiguous;
        if (dot > 0.9) {
            std::vector<Point> steepest;
            for (std::size_t j = 0; j < used.size(); ++j) {
                const double tx = x.t0 + (x.t1 - x.t0) * lambda[j], ty = y.t0 + (y.t1 - y.t0) * lambda[j];
                double bestAt = 0, bestValue = 0;
                for (double t = std::min(tx, ty) - 3; t <= std::max(tx, ty) + 3; t += 0.5) {
                    const Colour v = interpolated(g, p, used[j], t);
                    const double along = v[0] * x.direction[0] + v[1] * x.direction[1] + v[2] * x.direction[2];
                    if (along > bestValue) {
                        bestValue = along;
                        bestAt = t;
                    }
                }
                if (bestValue > 0)
                    steepest.push_back({p.along[used[j]], bestAt});
            }
            EdgeFitOptions bend;
            bend.maxBendPx = 1.5;
            if (bends(steepest, s0 + 0.5 * span, 0.5 * span, 0.0, bend))
                result.status = EdgeFitStatus::NotStraight;
        }
        return result;
    }
    const Candidate& chosen = *contenders.front();
    result.status = EdgeFitStatus::Ok;
    result.b = (chosen.t1 - chosen.t0) / span;
    result.a = chosen.t0 - result.b * s0;
    result.weights = weightsOf(chosen.direction);
    // Where brightness shows the edge well enough, the fine fit reads brightness: a JPEG
    // keeps colour at half the resolution, so an edge read in its colour alone lies a few
    // tenths of a pixel less sure.
    const Colour luma{0.299, 0.587, 0.114};
    const double lumaStep = std::fabs(luma[0] * chosen.direction[0] + luma[1] * chosen.direction[1] + luma[2] * chosen.direction[2]);
    const double mixStep = std::fabs(result.weights[0] * chosen.direction[0] + result.weights[1] * chosen.direction[1]
                                     + result.weights[2] * chosen.direction[2]);
    if (lumaStep >= options.brightnessShare * mixStep)
        result.weights = luma;
    result.widthPx = chosen.widthPx;
    return result;
}
