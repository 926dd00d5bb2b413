/*
 * Maps pixels between an ideal pinhole picture and the photo a distorting lens gives, in both
 * directions. Both work in normalised coordinates (pixel minus principal point, over focal length)
 * and share one distortion function: the forward mapping applies it once, the inverse iterates on
 * it with its Jacobian. The inverse is also wrapped as a callback for the perspective solve.
 */
#include "core/cameramodel.h"

#include <cmath>

namespace {

// The distorted normalised point and its 2 x 2 Jacobian for the normalised point (x, y).
struct Distorted {
    double x, y;
    double dxdx, dxdy, dydx, dydy;
};

Distorted distortNormalised(const CameraModel& c, double x, double y)
{
    const double r2 = x * x + y * y;
    const double radial = 1 + r2 * (c.k1 + r2 * (c.k2 + r2 * c.k3));
    // The chain rule brings in 2x or 2y as the derivative of r2, hence the 2 * x * x * dRadial
    // terms below. The two cross derivatives are equal.
    const double dRadial = c.k1 + r2 * (2 * c.k2 + 3 * r2 * c.k3);  // d radial / d r2
    Distorted d;
    d.x = x * radial + 2 * c.p1 * x * y + c.p2 * (r2 + 2 * x * x);
    d.y = y * radial + c.p1 * (r2 + 2 * y * y) + 2 * c.p2 * x * y;
    d.dxdx = radial + 2 * x * x * dRadial + 2 * c.p1 * y + 6 * c.p2 * x;
    d.dxdy = 2 * x * y * dRadial + 2 * c.p1 * x + 2 * c.p2 * y;
    d.dydx = 2 * x * y * dRadial + 2 * c.p1 * x + 2 * c.p2 * y;
    d.dydy = radial + 2 * y * y * dRadial + 6 * c.p1 * y + 2 * c.p2 * x;
    return d;
}

}  // namespace

CameraModel pinholeCamera(double kValue, double imageWidth, double imageHeight)
{
    // The distortion coefficients stay 0, so undistortPoint returns points unchanged. A kValue of
    // 0.001 gives a focal length of 1000 pixels.
    CameraModel camera;
    camera.focalLength = 1.0 / kValue;
    camera.principalX = imageWidth / 2;
    camera.principalY = imageHeight / 2;
    return camera;
}

MarkPoint distortPoint(const CameraModel& camera, MarkPoint ideal)
{
    const double x = (ideal.x - camera.principalX) / camera.focalLength;
    const double y = (ideal.y - camera.principalY) / camera.focalLength;
    const Distorted d = distortNormalised(camera, x, y);
    return {camera.focalLength * d.x + camera.principalX, camera.focalLength * d.y + camera.principalY};
}

std::optional<MarkPoint> undistortPoint(const CameraModel& camera, MarkPoint photo)
{
    const double f = camera.focalLength;
    // Written as a negation so that NaN is refused too.
    if (!(f > 0) || !std::isfinite(f))
        return std::nullopt;
    const double tx = (photo.x - camera.principalX) / f;
    const double ty = (photo.y - camera.principalY) / f;
    if (!std::isfinite(tx) || !std::isfinite(ty))
        return std::nullopt;
    if (!camera.hasDistortion())
        return photo;

    // Newton's method from the distorted point itself, which is where a mild lens leaves it.
    // The residual is judged in pixels, so the tolerance means the same for every focal length.
    constexpr int MaxSteps = 50;
    constexpr double TolerancePx = 1e-6;
    // For f = 1000 this is (1e-9)^2 = 1e-18.
    const double tolerance2 = (TolerancePx / f) * (TolerancePx / f);  // squared, normalised
    double x = tx;
    double y = ty;
    for (int step = 0; step < MaxSteps; ++step) {
        const Distorted d = distortNormalised(camera, x, y);
        const double ex = d.x - tx;
        const double ey = d.y - ty;
        const double det = d.dxdx * d.dydy - d.dxdy * d.dydx;
        // Tested before stepping, so det belongs to the very point returned. With k1 = -0.1 alone,
        // det turns negative beyond r2 = 1 / 0.3.
        if (ex * ex + ey * ey <= tolerance2) {
            // A negative or vanishing Jacobian: past the fold, on the wrong branch.
            if (!(det > 0))
                return std::nullopt;
            return MarkPoint{f * x + camera.principalX, f * y + camera.principalY};
        }
        // Guards only the division: a negative det may still step, since later steps can come back
        // over the fold.
        if (!(std::fabs(det) > 1e-300) || !std::isfinite(det))
            return std::nullopt;
        x -= (d.dydy * ex - d.dxdy * ey) / det;
        y -= (d.dxdx * ey - d.dydx * ex) / det;
        if (!std::isfinite(x) || !std::isfinite(y))
            return std::nullopt;
    }
    return std::nullopt;
}

LensCorrection lensCorrectionFor(const CameraModel& camera)
{
    LensCorrection correction;
    correction.focalLength = camera.focalLength;
    correction.principalX = camera.principalX;
    correction.principalY = camera.principalY;
    if (camera.hasDistortion()) {
        // The camera is captured by value, so the callback may outlive the argument. On failure
        // the point is left untouched.
        correction.undistort = [camera](MarkPoint& point) {
            const std::optional<MarkPoint> ideal = undistortPoint(camera, point);
            if (!ideal)
                return false;
            point = *ideal;
            return true;
        };
    }
    return correction;
}
