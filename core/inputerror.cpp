/*
 * Turns the uncertainty of the distance and of K into a ± on the solved width and height, on top
 * of the part that the marks' placement gives. The solve runs once as given; the distance's part
 * then follows by proportion, and K's from two more solves with K nudged either way. Both parts
 * are doubled from one standard deviation to two before the root sum of squares joins them to the
 * marks' part. K's own relative error can be estimated from how coarsely the Exif focal length is
 * stored.
 */
#include "core/inputerror.h"

#include "core/markerror.h"

#include <cmath>
#include <limits>

namespace {

// A uniform rounding error over a step has a standard deviation of step / sqrt(12).
double roundingSigma(double step) { return step / std::sqrt(12.0); }

// The rounding step of a focal length as stored: the coarsest of 1, 0.1 and 0.01 mm that
// holds it exactly.
double storedStep(double mm)
{
    // 4.2 mm fails at 1 (0.2 off a whole number) and passes at 0.1, as 42 steps. The tolerance is
    // needed because 0.1 and 0.01 have no exact binary form.
    for (const double step : {1.0, 0.1, 0.01})
        if (std::fabs(mm / step - std::round(mm / step)) < 1e-6)
            return step;
    return 0.01;
}

// A relative step far inside the region where the sides are linear in K and far above
// rounding.
constexpr double KStep = 1e-4;

}  // namespace

double exifKRelativeError(const CameraInfo& info, ExifKSource source)
{
    switch (source) {
    case ExifKSource::None:
        return 0.0;
    case ExifKSource::Equivalent35mm:
        // K is inversely proportional to the focal length, so both have the same relative error to
        // first order: 28 mm gives 0.289 / 28, about 1 %.
        return info.focalLength35mm > 0 ? roundingSigma(1.0) / info.focalLength35mm : 0.0;
    case ExifKSource::FocalPlaneResolution:
    case ExifKSource::CropFactor:
        return info.focalLengthMm > 0 ? roundingSigma(storedStep(info.focalLengthMm)) / info.focalLengthMm : 0.0;
    }
    return 0.0;
}

PerspectiveInput withKScaled(const PerspectiveInput& input, const LensCorrection* lens, double factor,
                             LensCorrection& lensOut)
{
    PerspectiveInput scaled = input;
    if (lens) {
        lensOut = *lens;
        if (lens->focalLength > 0) {
            // The rays spread as the inverse of the focal length, so dividing here matches
            // multiplying K; kValue is then returned unscaled.
            lensOut.focalLength = lens->focalLength / factor;
            return scaled;
        }
    }
    scaled.kValue = input.kValue * factor;
    return scaled;
}

double totalError(const ErrorParts& p)
{
    return std::sqrt(p.marks * p.marks + p.distance * p.distance + p.k * p.k + p.angle * p.angle
                     + p.reference * p.reference);
}

PerspectiveResult solvePerspectiveWithInputErrors(const PerspectiveInput& input,
                                                  const std::array<PointCovariance, 4>& markCovariance,
                                                  const LensCorrection* lens, const InputErrors& errors)
{
    PerspectiveResult result = solvePerspectiveWithMarkErrors(input, markCovariance, lens);
    if (!result.ok())
        return result;
    result.widthParts.marks = result.widthErrorCm;
    result.heightParts.marks = result.heightErrorCm;

    // Every size is proportional to the distance.
    const double distanceShare = std::fabs(errors.distanceM) / input.distance;
    // With a width of 200 cm at 5 m and an error of 0.01 m, this is 2 * 200 * 0.002 = 0.8 cm.
    result.widthParts.distance = 2.0 * result.widthCm * distanceShare;
    result.heightParts.distance = 2.0 * result.heightCm * distanceShare;

    if (errors.kRelative > 0) {
        LensCorrection plusLens;
        LensCorrection minusLens;
        const PerspectiveInput plus = withKScaled(input, lens, 1 + KStep, plusLens);
        const PerspectiveInput minus = withKScaled(input, lens, 1 - KStep, minusLens);
        const PerspectiveResult p = lens ? solvePerspectiveGeometry(plus, plusLens) : solvePerspectiveGeometry(plus);
        const PerspectiveResult m = lens ? solvePerspectiveGeometry(minus, minusLens) : solvePerspectiveGeometry(minus);
        if (p.ok() && m.ok()) {
            result.widthParts.k = 2.0 * std::fabs((p.widthCm - m.widthCm) / (2 * KStep)) * errors.kRelative;
            result.heightParts.k = 2.0 * std::fabs((p.heightCm - m.heightCm) / (2 * KStep)) * errors.kRelative;
        } else {
            // One nudged solve failed, so no slope exists; the infinity carries into the totals
            // and ends as OutOfRange below, instead of K's part silently counting as 0.
            result.widthParts.k = result.heightParts.k = std::numeric_limits<double>::infinity();
        }
    }
    if (result.errorUnknown != ErrorUnknown::None)
        return result;  // the marks' part is infinite already, and says why
    result.widthErrorCm = totalError(result.widthParts);
    result.heightErrorCm = totalError(result.heightParts);
    if (!std::isfinite(result.widthErrorCm) || !std::isfinite(result.heightErrorCm))
        setErrorUnknown(result, ErrorUnknown::OutOfRange);
    return result;
}
