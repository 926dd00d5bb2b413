#pragma once

#include "core/camerainfo.h"

#include <string>

// The pixel size of a photo as it is shown: from the file's header and its Exif orientation,
// without decoding any pixels.
struct PhotoHeader {
    int width = 0;   // upright
    int height = 0;
    CameraInfo camera;  // from the photo's Exif data; empty without
};

// Throws std::runtime_error with the decoder's or the file system's reason when the file
// cannot be opened or its header names no size.
PhotoHeader readPhotoHeader(const std::string& path);
// The same from a photo file already open, which can then give its pixels too.
class PhotoFile;
PhotoHeader readPhotoHeader(PhotoFile& file);
