/*
 * Solves the perspective size once, then estimates how far that size could be off by shifting each
 * mark coordinate slightly and solving again. The slopes found this way are weighted by each
 * mark's covariance and summed into a variance for width and one for height. The overload without
 * a lens forwards a null lens, so both entry points share one path.
 */
#include "core/markerror.h"

#include <cmath>
#include <limits>

PerspectiveResult solvePerspectiveWithMarkErrors(const PerspectiveInput& input,
                                                 const std::array<PointCovariance, 4>& markCovariance)
{
    return solvePerspectiveWithMarkErrors(input, markCovariance, nullptr);
}

PerspectiveResult solvePerspectiveWithMarkErrors(const PerspectiveInput& input,
                                                 const std::array<PointCovariance, 4>& markCovariance,
                                                 const LensCorrection* lens)
{
    // The shifted solves need only a size, so they use the geometry-only solver, through the same
    // lens as the main solve; mixing the two models would give slopes for a different size.
    const auto geometry = [lens](const PerspectiveInput& in) {
        return lens ? solvePerspectiveGeometry(in, *lens) : solvePerspectiveGeometry(in);
    };
    PerspectiveResult result = lens ? solvePerspective(input, *lens) : solvePerspective(input);
    if (!result.ok())
        return result;
    // First-order propagation, each mark's two coordinates together since a fitted corner's
    // errors are correlated; the same central-difference step as solvePerspective.
    constexpr double Step = 0.01;
    double widthVariance = 0.0;
    double heightVariance = 0.0;
    for (std::size_t mark = 0; mark < 4; ++mark) {
        double dw[2] = {0, 0};
        double dh[2] = {0, 0};
        for (int axis = 0; axis < 2; ++axis) {
            PerspectiveInput plus = input;
            PerspectiveInput minus = input;
            (axis == 0 ? plus.marks[mark].x : plus.marks[mark].y) += Step;
            (axis == 0 ? minus.marks[mark].x : minus.marks[mark].y) -= Step;
            const PerspectiveResult p = geometry(plus);
            const PerspectiveResult m = geometry(minus);
            // One failed shift leaves a slope missing, so no error is given at all rather than a
            // sum over fewer marks. The cause is taken from the unshifted marks.
            if (!p.ok() || !m.ok()) {
                setErrorUnknown(result, errorUnknownCause(input.marks));
                return result;
            }
            dw[axis] = (p.widthCm - m.widthCm) / (2 * Step);
            dh[axis] = (p.heightCm - m.heightCm) / (2 * Step);
        }
        const PointCovariance& c = markCovariance[mark];
        // With slopes 0.03 and 0.04 cm per pixel and covariance {1, 0, 1}, a mark adds 0.0009 +
        // 0.0016 = 0.0025; alone it would give an error of 2 * 0.05 = 0.1 cm.
        widthVariance += dw[0] * dw[0] * c.xx + 2 * dw[0] * dw[1] * c.xy + dw[1] * dw[1] * c.yy;
        heightVariance += dh[0] * dh[0] * c.xx + 2 * dh[0] * dh[1] * c.xy + dh[1] * dh[1] * c.yy;
    }
    result.widthErrorCm = 2.0 * std::sqrt(std::max(widthVariance, 0.0));
    result.heightErrorCm = 2.0 * std::sqrt(std::max(heightVariance, 0.0));
    result.errorUnknown = ErrorUnknown::None;
    if (!std::isfinite(result.widthErrorCm) || !std::isfinite(result.heightErrorCm))
        setErrorUnknown(result, ErrorUnknown::OutOfRange);
    return result;
}
