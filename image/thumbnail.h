#pragma once

#include "core/thumbgrid.h"

#include <QImage>
#include <QSize>

#include <string>

class ThumbnailCache;

// Where a thumbnail's picture came from, quickest first.
enum class ThumbSource {
    Cache,        // the shared thumbnail cache
    ExifPreview,  // the small preview camera photos carry in their Exif data
    Decoded,      // a reduced decode of the photo itself
};

struct Thumbnail {
    QImage image;      // upright, about fitted * devicePixelRatio pixels
    ThumbSize fitted;  // fitThumbnail of the full upright photo's size
    ThumbSource source = ThumbSource::Decoded;
    // The decoder met missing or damaged data (a file cut short) and filled its place with
    // grey: the picture shows only part of the photo. Such a picture is never cached, so the
    // next look decodes the file again and tells it again.
    bool incomplete = false;
};

// Decodes the photo at path reduced for a browser cell and turns it upright.
// Throws std::runtime_error when the file cannot be read or decoded.
Thumbnail decodeThumbnail(const std::string& path, double devicePixelRatio);

// The quickest picture that fills the cell: the cache's entry, else the Exif preview when it
// covers the cell at devicePixelRatio, else the reduced decode, which is then stored in the
// cache. Throws std::runtime_error when the file cannot be read or decoded; a cache that
// cannot be read or written only costs time.
Thumbnail quickThumbnail(const std::string& path, double devicePixelRatio, const ThumbnailCache& cache);

// The reduced decode, also stored in the cache: what a cell that shows an Exif preview gets
// later, in the background. Throws as decodeThumbnail does.
Thumbnail decodeAndCacheThumbnail(const std::string& path, double devicePixelRatio, const ThumbnailCache& cache);

// The camera's preview cut to the photo's own aspect ratio: a 3:2 photo's preview padded to
// 4:3 with black bars loses the bars. storedSize is the photo's size as stored, before any
// turn. A null image when the preview's content does not match the photo's shape (bars that
// are not dark), so that nothing distorted is shown.
QImage cropPreviewToPhoto(const QImage& preview, QSize storedSize);
