#pragma once

#include "core/cameramodel.h"

#include <string>
#include <string_view>
#include <vector>

// A camera calibrated by the user, as a JSON file:
//   {
//     "focalLength": 3204.7,                    pixels
//     "principalPoint": {"x": 2991.2, "y": 2003.9},
//     "distortion": [k1, k2, p1, p2, k3],       OpenCV's order
//     "imageWidth": 6000, "imageHeight": 4000,  the photos it was calibrated on, upright
//     "rms": 0.31,                              pixels, over all photos
//     "perPhotoRms": [{"photo": "IMG_0001.JPG", "rms": 0.28}, ...],
//     "exif": {"make": "...", "model": "...", "lens": "...", "focalLength": 24}
//   }
// The Exif members are those the photos had; empty or 0 when they had none.
struct PhotoRms {
    std::string photo;  // file name
    double rms = 0.0;
};

struct CameraProfile {
    CameraModel camera;
    int imageWidth = 0;
    int imageHeight = 0;
    double rms = 0.0;
    std::vector<PhotoRms> perPhotoRms;
    std::string make;
    std::string model;
    std::string lens;
    double focalLengthMm = 0.0;
};

// The file's text; numbers to 17 significant digits, so that it reads back exactly.
std::string composeCameraProfile(const CameraProfile& profile);

// Throws FileError with a message for the user where the text is not a profile or holds a
// value no camera has: a non-finite or huge coefficient, a focal length or photo size out of
// range, a principal point far outside the photo.
CameraProfile parseCameraProfile(std::string_view text);

// Reads and parses the file at path; FileError("Cannot read the camera profile \"<path>\": <why>").
CameraProfile readCameraProfile(const std::string& path);

// Writes the file at path, replacing it safely; FileError when it cannot.
void writeCameraProfile(const std::string& path, const CameraProfile& profile);

// Whether path may take a new profile of the calibration of photos: what a mistyped or
// forgotten argument would name must not be overwritten.
enum class ProfileTarget {
    Usable,         // absent in a folder that can be written, or a profile that can be replaced
    NotRegularFile, // a folder, a FIFO, a device, ...
    NotAProfile,    // a file that does not read as a camera profile
    AmongPhotos,    // one of the calibration's own photos
    NoFolder,       // its folder does not exist
    NotWritable,    // the file or its folder cannot be written
};
ProfileTarget checkProfileTarget(const std::string& path, const std::vector<std::string>& photos);

// Where the user's profiles live: $XDG_DATA_HOME/mirelta/cameras (~/.local/share/... when unset).
std::string cameraProfileFolder();

// The profiles (*.json files, readable or not) in folder, sorted by name; none when the folder
// does not exist.
std::vector<std::string> listCameraProfiles(const std::string& folder);

// "site-cam" for ".../cameras/site-cam.json".
std::string cameraProfileName(const std::string& path);
