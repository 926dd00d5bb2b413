#include "core/impliedfocal.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

struct H3 {
    double x, y, z;
};

H3 cross(H3 a, H3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// Below this sine of the angle between the two sides of a pair, as seen from the principal
// point a unit (the target's size) away, the pair counts as parallel.
constexpr double ParallelSine = 1e-9;

// f squared in units of scale squared; empty where a pair of sides is parallel.
std::optional<double> focalSquared(const std::array<MarkPoint, 4>& m, double cx, double cy, double scale)
{
    std::array<H3, 4> p;
    for (std::size_t i = 0; i < 4; ++i)
        p[i] = {(m[i].x - cx) / scale, (m[i].y - cy) / scale, 1.0};
    const auto unitLine = [](H3 a, H3 b) {
        const H3 l = cross(a, b);
        const double n = std::hypot(l.x, l.y);
        return n > 0 ? H3{l.x / n, l.y / n, l.z / n} : l;
    };
    // Top and bottom meet at the first vanishing point, left and right at the second.
    const H3 a = cross(unitLine(p[0], p[1]), unitLine(p[3], p[2]));
    const H3 b = cross(unitLine(p[0], p[3]), unitLine(p[1], p[2]));
    if (!(std::fabs(a.z) > ParallelSine) || !(std::fabs(b.z) > ParallelSine))
        return std::nullopt;
    return -(a.x * b.x + a.y * b.y) / (a.z * b.z);
}

}  // namespace

ImpliedFocal impliedFocalLength(const std::array<MarkPoint, 4>& marks, const std::array<PointCovariance, 4>& covariance,
                                double principalX, double principalY)
{
    ImpliedFocal result;
    double scale = 0;
    for (const MarkPoint& a : marks) {
        if (!std::isfinite(a.x) || !std::isfinite(a.y))
            return result;
        for (const MarkPoint& b : marks)
            scale = std::max(scale, std::hypot(a.x - b.x, a.y - b.y));
    }
    if (!(scale > 0))
        return result;
    const std::optional<double> f2 = focalSquared(marks, principalX, principalY, scale);
    if (!f2)
        return result;
    if (!(*f2 > 0) || !std::isfinite(*f2)) {
        result.status = ImpliedFocalStatus::NotPossible;
        return result;
    }
    const double f = std::sqrt(*f2) * scale;
    // The derivative by each coordinate from a central difference; a step that leaves the
    // sides parallel or the square negative means the marks' errors can undo the view.
    const double step = 1e-4 * scale;
    double variance = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        double gradient[2];
        for (int axis = 0; axis < 2; ++axis) {
            std::array<MarkPoint, 4> up = marks, down = marks;
            (axis == 0 ? up[i].x : up[i].y) += step;
            (axis == 0 ? down[i].x : down[i].y) -= step;
            const std::optional<double> fu = focalSquared(up, principalX, principalY, scale);
            const std::optional<double> fd = focalSquared(down, principalX, principalY, scale);
            if (!fu || !fd || !(*fu > 0) || !(*fd > 0)) {
                result.status = ImpliedFocalStatus::TooUncertain;
                return result;
            }
            gradient[axis] = (std::sqrt(*fu) - std::sqrt(*fd)) * scale / (2 * step);
        }
        const PointCovariance& c = covariance[i];
        variance += gradient[0] * gradient[0] * c.xx + 2 * gradient[0] * gradient[1] * c.xy + gradient[1] * gradient[1] * c.yy;
    }
    result.focalLength = f;
    result.error = 2 * std::sqrt(std::max(0.0, variance));
    result.status = std::isfinite(result.error) && result.error <= MaxImpliedFocalRelativeError * f ? ImpliedFocalStatus::Implied
                                                                                                  : ImpliedFocalStatus::TooUncertain;
    return result;
}

bool focalLengthsDisagree(double a, double aError, double b, double bError)
{
    return std::fabs(a - b) > std::hypot(aError, bError);
}

std::optional<ImpliedFocal> impliedFocalOfTarget(const PlaneSolveInput& in)
{
    const PerspectiveInput& target = in.target;
    double cx = target.imageWidth / 2, cy = target.imageHeight / 2;
    std::array<MarkPoint, 4> marks = target.marks;
    if (in.lens) {
        if (in.lens->undistort)
            for (MarkPoint& m : marks)
                if (!in.lens->undistort(m))
                    return std::nullopt;
        if (in.lens->focalLength > 0) {
            cx = in.lens->principalX;
            cy = in.lens->principalY;
        }
    }
    std::array<PointCovariance, 4> covariance{};
    for (std::size_t i = 0; i < 4; ++i) {
        const double s = target.markPrecision[i];
        covariance[i] = in.targetErrors ? (*in.targetErrors)[i] : PointCovariance{s * s, 0.0, s * s};
    }
    return impliedFocalLength(marks, covariance, cx, cy);
}
