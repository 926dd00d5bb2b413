#include "core/lensmapping.h"

#include <cmath>

namespace {

bool undistorted(const LensCorrection& lens, MarkPoint photo, MarkPoint& corrected)
{
    corrected = photo;
    return lens.undistort(corrected) && std::isfinite(corrected.x) && std::isfinite(corrected.y);
}

// The photo point whose undistorted image is target, starting from target itself: a lens moves
// points by a few per cent at most, so Newton's method with a numeric Jacobian converges in a
// handful of steps. Returns target unchanged where it does not converge.
MarkPoint photoPointOf(const LensCorrection& lens, MarkPoint target)
{
    constexpr double Step = 1e-3;   // px, for the numeric Jacobian
    constexpr double Tolerance = 1e-6;
    MarkPoint p = target;
    for (int iteration = 0; iteration < 30; ++iteration) {
        MarkPoint at, dx, dy;
        if (!undistorted(lens, p, at) || !undistorted(lens, {p.x + Step, p.y}, dx)
            || !undistorted(lens, {p.x, p.y + Step}, dy))
            return target;
        const double rx = at.x - target.x;
        const double ry = at.y - target.y;
        if (std::hypot(rx, ry) < Tolerance)
            return p;
        const double a = (dx.x - at.x) / Step, b = (dy.x - at.x) / Step;
        const double c = (dx.y - at.y) / Step, d = (dy.y - at.y) / Step;
        const double det = a * d - b * c;
        if (!(std::abs(det) > 1e-12))
            return target;
        p.x -= (d * rx - b * ry) / det;
        p.y -= (a * ry - c * rx) / det;
    }
    return target;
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
