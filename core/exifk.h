#pragma once

#include "core/camerainfo.h"

// K from the photo's own Exif data, for a record without a usable one: the size of one pixel
// on the sensor divided by the focal length.
enum class ExifKSource {
    None,                  // the photo does not tell
    FocalPlaneResolution,  // FocalPlaneX/YResolution and its unit give the pixel pitch
    CropFactor,            // the lens database's crop factor and the photo's size
    Equivalent35mm,        // FocalLengthIn35mmFilm and the photo's size
};

// Why the photo's Exif data gives no K although it gives a focal-plane resolution, which
// belongs to the camera's own image and not to a copy cut from it.
enum class ExifKRefusal {
    None,
    ShapeDiffers,       // the Exif image size's shape is not the photo's: a cut-out of the camera's image
    SmallerThanSensor,  // the photo, as far as its data tell, is well smaller than the sensor's pixels
};

struct ExifK {
    double kValue = 0.0;
    ExifKSource source = ExifKSource::None;
    ExifKRefusal refusal = ExifKRefusal::None;  // with source None
};

// The first source that the data supports, in the order of ExifKSource. imageWidth and
// imageHeight are the upright photo's; cropFactor is 0 when the lens database does not know
// the camera. Sensor sizes assume the photo spans the whole sensor (no digital zoom, no crop).
// Values outside what any camera has (focal lengths beyond 0.5 to 5000 mm, pixels smaller
// than 0.1 um or larger than 1 mm) are not used.
// The focal-plane resolution is scaled from the camera's image (the Exif image size) to the
// photo's, for a copy scaled down whole; it is refused, with no K at all, where the Exif image
// size has another shape than the photo, or where the camera's image (the Exif size, else the
// photo) is much smaller than the sensor's size (from cropFactor, else from the 35 mm
// equivalent) and the pitch imply: then the photo was cut or scaled, and by how much is unknown.
ExifK kFromExif(const CameraInfo& info, int imageWidth, int imageHeight, double cropFactor);
