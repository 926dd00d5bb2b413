#include "core/lensmapping.h"

#include <cmath>
#include <limits>

namespace {

bool undistorted(const LensCorrection& lens, MarkPoint photo, MarkPoint& corrected)
{
    corrected = photo;
    return lens.undistort(corrected) && std::isfinite(corrected.x) && std::isfinite(corrected.y);
}

// The photo point whose undistorted image is target, starting from target itself: a lens moves
// points by a few per cent at most, so Newton's method with a numeric Jacobian converges in a
// handful of steps. A correction may compute in single precision (the lens database does), so
// that near a thousand pixels its result moves in steps of about 1e-4 px: the Jacobian's step
// is far above that, and the best point found is kept where none reaches 1e-6 px. Returns
// target unchanged where the best is farther than 0.01 px.
MarkPoint photoPointOf(const LensCorrection& lens, MarkPoint target)
{
    constexpr double Step = 0.05;   // px, for the numeric Jacobian
    constexpr double Tolerance = 1e-6;
    constexpr double Acceptable = 0.01;
    MarkPoint p = target;
    MarkPoint best = target;
    double bestResidual = std::numeric_limits<double>::infinity();
    for (int iteration = 0; iteration < 30; ++iteration) {
        MarkPoint at, dx, dy;
        if (!undistorted(lens, p, at) || !undistorted(lens, {p.x + Step, p.y}, dx)
            || !undistorted(lens, {p.x, p.y + Step}, dy))
            break;
        const double rx = at.x - target.x;
        const double ry = at.y - target.y;
        const double residual = std::hypot(rx, ry);
        if (residual < bestResidual) {
            bestResidual = residual;
            best = p;
        } else if (iteration > 3) {
            break;  // no better than the rounding of the correction lets it be
        }
        if (residual < Tolerance)
            break;
        const double a = (dx.x - at.x) / Step, b = (dy.x - at.x) / Step;
        const double c = (dx.y - at.y) / Step, d = (dy.y - at.y) / Step;
        const double det = a * d - b * c;
        if (!(std::abs(det) > 1e-12))
            break;
        p.x -= (d * rx - b * ry) / det;
        p.y -= (a * ry - c * rx) / det;
    }
    return bestResidual <= Acceptable ? best : target;
}

}  // namespace

PointMapping lensPointMapping(const LensCorrection& lens)
{
    if (!lens.undistort)
        return {};
    PointMapping mapping;
    mapping.toCorrected = [lens](MarkPoint p) {
        MarkPoint corrected;
        return undistorted(lens, p, corrected) ? corrected : p;
    };
    mapping.toPhoto = [lens](MarkPoint p) { return photoPointOf(lens, p); };
    return mapping;
}
