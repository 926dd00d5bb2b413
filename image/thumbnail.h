#pragma once

#include "core/thumbgrid.h"

#include <QImage>

#include <string>

struct Thumbnail {
    QImage image;      // upright, about fitted * devicePixelRatio pixels
    ThumbSize fitted;  // fitThumbnail of the full upright photo's size
};

// Decodes the photo at path reduced for a browser cell and turns it upright.
// Throws std::runtime_error when the file cannot be read or decoded.
Thumbnail decodeThumbnail(const std::string& path, double devicePixelRatio);
