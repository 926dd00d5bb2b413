#pragma once

#include <string>

// What a photo's Exif data says about the camera and lens that took it. Zero or empty where the
// photo does not say. Lengths in millimetres.
struct CameraInfo {
    std::string make;
    std::string model;
    std::string lensModel;
    std::string software;             // IFD0's Software: the camera's firmware or what wrote the file
    double focalLengthMm = 0.0;       // FocalLength
    double focalLength35mm = 0.0;     // FocalLengthIn35mmFilm
    // FocalPlaneXResolution and FocalPlaneYResolution: sensor pixels per unit, in the photo's
    // stored (not upright) axes, and FocalPlaneResolutionUnit (2 inch, 3 cm, 4 mm, 5 um).
    double focalPlaneXResolution = 0.0;
    double focalPlaneYResolution = 0.0;
    int focalPlaneResolutionUnit = 0;
    // PixelXDimension and PixelYDimension (ExifImageWidth and ExifImageHeight): the size of the
    // image the camera wrote, in the stored axes, which the focal-plane resolution belongs to.
    int exifImageWidth = 0;
    int exifImageHeight = 0;

    bool hasLens() const { return !make.empty() || !model.empty() || !lensModel.empty(); }
};
