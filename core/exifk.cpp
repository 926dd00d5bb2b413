#include "core/exifk.h"

#include <cmath>
#include <utility>

namespace {

constexpr double FullFrameDiagonalMm = 43.266615305567875;  // hypot(36, 24)

bool plausibleFocalLength(double mm) { return std::isfinite(mm) && mm >= 0.5 && mm <= 5000; }
bool plausiblePitch(double mm) { return std::isfinite(mm) && mm >= 1e-4 && mm <= 1.0; }

double unitInMm(int unit)
{
    switch (unit) {
    case 2: return 25.4;  // inch, also what Exif means when the unit is missing
    case 3: return 10.0;
    case 4: return 1.0;
    case 5: return 0.001;
    default: return 0.0;
    }
}

// Millimetres per pixel from FocalPlaneX/YResolution; 0 where they do not give one. The two
// axes are averaged: they differ only on sensors with non-square pixels.
double pitchFromResolution(const CameraInfo& info)
{
    const double unit = unitInMm(info.focalPlaneResolutionUnit == 0 ? 2 : info.focalPlaneResolutionUnit);
    const double x = info.focalPlaneXResolution;
    const double y = info.focalPlaneYResolution;
    const bool hasX = std::isfinite(x) && x > 0;
    const bool hasY = std::isfinite(y) && y > 0;
    if (unit == 0 || (!hasX && !hasY))
        return 0.0;
    const double pitch = hasX && hasY ? (unit / x + unit / y) / 2 : unit / (hasX ? x : y);
    return plausiblePitch(pitch) ? pitch : 0.0;
}

bool plausibleCrop(double crop) { return std::isfinite(crop) && crop >= 0.1 && crop <= 100; }

// The same shape within rounding: a copy scaled down whole keeps its width over its height.
bool sameShape(double w1, double h1, double w2, double h2)
{
    return std::fabs(w1 * h2 - w2 * h1) <= 0.01 * w1 * h2 + w1 + h1;
}

// Below this share of the sensor's diagonal in pixels, the camera's image is no longer the
// whole sensor at its own pitch (a camera's own narrower shapes, 16:9 or 1:1, stay above).
constexpr double SmallestSensorShare = 0.75;

}  // namespace

ExifK kFromExif(const CameraInfo& info, int imageWidth, int imageHeight, double cropFactor)
{
    const double diagonalPx = std::hypot(double(imageWidth), double(imageHeight));
    const bool hasSize = imageWidth > 0 && imageHeight > 0;
    if (plausibleFocalLength(info.focalLengthMm)) {
        if (const double pitch = pitchFromResolution(info); pitch > 0) {
            ExifK refused;
            // The image the camera wrote, which the pitch belongs to, in the photo's axes.
            double cameraWidth = imageWidth;
            double cameraHeight = imageHeight;
            if (hasSize && info.exifImageWidth > 0 && info.exifImageHeight > 0) {
                cameraWidth = info.exifImageWidth;
                cameraHeight = info.exifImageHeight;
                if (!sameShape(cameraWidth, cameraHeight, imageWidth, imageHeight))
                    std::swap(cameraWidth, cameraHeight);  // stored sideways, turned upright
                if (!sameShape(cameraWidth, cameraHeight, imageWidth, imageHeight)) {
                    refused.refusal = ExifKRefusal::ShapeDiffers;
                    return refused;
                }
            }
            // The sensor's size, where known, says how many of its pixels the camera's image spans.
            const double sensorCrop = plausibleCrop(cropFactor) ? cropFactor
                : plausibleFocalLength(info.focalLength35mm)       ? info.focalLength35mm / info.focalLengthMm
                                                                   : 0.0;
            if (hasSize && plausibleCrop(sensorCrop)) {
                const double sensorDiagonalPx = FullFrameDiagonalMm / sensorCrop / pitch;
                if (std::hypot(cameraWidth, cameraHeight) < SmallestSensorShare * sensorDiagonalPx) {
                    refused.refusal = ExifKRefusal::SmallerThanSensor;
                    return refused;
                }
            }
            // A copy scaled down whole has fewer, larger pixels.
            const double photoPitch = hasSize ? pitch * cameraWidth / imageWidth : pitch;
            if (plausiblePitch(photoPitch))
                return {photoPitch / info.focalLengthMm, ExifKSource::FocalPlaneResolution};
        }
        if (hasSize && plausibleCrop(cropFactor)) {
            const double pitch = FullFrameDiagonalMm / cropFactor / diagonalPx;
            if (plausiblePitch(pitch))
                return {pitch / info.focalLengthMm, ExifKSource::CropFactor};
        }
    }
    // The 35 mm equivalent fixes the angle of view by itself: the focal length drops out.
    if (hasSize && plausibleFocalLength(info.focalLength35mm))
        return {FullFrameDiagonalMm / (info.focalLength35mm * diagonalPx), ExifKSource::Equivalent35mm};
    return {};
}
