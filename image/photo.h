#pragma once

#include <QImage>

#include <string>

// Turns image a quarter turn clockwise (90), a half turn (180) or a quarter turn
// counter-clockwise (270); any other angle leaves it as it is. Alpha does not survive a turn.
void rotateImage(QImage& image, int angle);

// Turns picture upright from the Exif orientation of the file at path (values 3, 6 and 8).
// Throws std::runtime_error when the file cannot be opened.
void correctOrientation(QImage& picture, const std::string& path);

// Decodes photos for the main window, reusing its large buffers from one load to the next.
class PhotoDecoder {
public:
    // Decodes the file at path with the pixels in stored order: .jpg and .jpeg as JPEG, .png
    // as PNG, other names as their content says. Photos up to 1 GiB of pixels (256 MP in
    // 32-bit pixels) load. Throws std::runtime_error with the decoder's or the file
    // system's reason; photo keeps its content then.
    void decode(const std::string& path, QImage& photo);

    // correctOrientation of photo, turning into a kept spare buffer instead of a fresh one.
    void correctOrientation(QImage& photo, const std::string& path);

private:
    QImage spare_;
};
