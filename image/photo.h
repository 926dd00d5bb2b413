#pragma once

#include "core/camerainfo.h"

#include "image/photoreader.h"

#include <QImage>

#include <string>

// Turns image a quarter turn clockwise (90), a half turn (180) or a quarter turn
// counter-clockwise (270); any other angle leaves it as it is. Alpha does not survive a turn.
void rotateImage(QImage& image, int angle);

// Turns picture upright from the Exif orientation of the file at path (values 3, 6 and 8).
// Throws std::runtime_error when the file cannot be opened.
void correctOrientation(QImage& picture, const std::string& path);

// What a load tells besides the pixels.
struct PhotoLoad {
    // libjpeg's warning when the file is cut short or damaged and the decoder filled what
    // it could not read with grey; empty for a whole photo.
    std::string damage;
    // What the file's Exif data says of the camera and lens; empty for a file without.
    CameraInfo camera;

    bool incomplete() const { return !damage.empty(); }
};

// Loads photos for the main window. A JPEG is decoded in one pass straight into its upright
// place in one buffer of whole pages; other files go through Qt's readers.
class PhotoDecoder {
public:
    // Photos over maxImageBytes of pixels are refused before decoding.
    explicit PhotoDecoder(qint64 maxImageBytes = DefaultMaxImageBytes);

    // Decodes the file at path into photo, turned upright (from its Exif orientation as
    // correctOrientation turns it, or by a HEIF container's own transforms), in the format
    // its content says, whatever its name. Throws std::runtime_error with the reason; photo keeps its
    // content then, unless memory was too short to hold both photos.
    PhotoLoad load(const std::string& path, QImage& photo);

    // As load, with the pixels in stored order.
    void decode(const std::string& path, QImage& photo);

private:
    PhotoLoad read(const std::string& path, QImage& photo, bool upright);

    qint64 maxImageBytes_;
};
