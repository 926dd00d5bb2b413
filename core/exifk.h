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

struct ExifK {
    double kValue = 0.0;
    ExifKSource source = ExifKSource::None;
};

// The first source that the data supports, in the order of ExifKSource. imageWidth and
// imageHeight are the upright photo's; cropFactor is 0 when the lens database does not know
// the camera. Sensor sizes assume the photo spans the whole sensor (no digital zoom, no crop).
// Values outside what any camera has (focal lengths beyond 0.5 to 5000 mm, pixels smaller
// than 0.1 um or larger than 1 mm) are not used.
ExifK kFromExif(const CameraInfo& info, int imageWidth, int imageHeight, double cropFactor);
