#pragma once

#include "core/camerainfo.h"
#include "image/exifwalk.h"
#include "image/photoreader.h"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct heif_context;
struct heif_image_handle;

// A HEIF container (HEIC, AVIF) read through libheif from positional reads: its primary
// image, the camera data of the Exif block inside, and its thumbnail item. Sizes and pixels
// are as the container shows them, its own rotation and mirroring (irot, imir) applied; an
// Exif orientation inside is never applied again. Not for use by two threads at once.
class HeifPhoto {
public:
    // Reads the container's boxes (no coded data yet) through read over a file of size bytes,
    // which stays readable while this lives. content is Heif or Avif, for the codec's name.
    // Throws PhotoError: Damaged when the boxes cannot be read.
    HeifPhoto(ReadAtFn read, std::int64_t size, PhotoContent content);
    ~HeifPhoto();
    HeifPhoto(const HeifPhoto&) = delete;
    HeifPhoto& operator=(const HeifPhoto&) = delete;

    // The primary image's size, upright.
    QSize size() const { return size_; }
    const CameraInfo& camera() const { return camera_; }
    // The TIFF data of the first Exif block (after its offset); empty when there is none.
    const std::vector<unsigned char>& exifTiff() const { return exifTiff_; }
    // The codec's name for messages: "HEVC" or "AV1".
    const char* codecName() const;

    // The largest thumbnail item's size, upright; empty when there is none.
    QSize thumbnailSize() const { return thumbnailSize_; }
    // That thumbnail decoded and turned as the photo is; null when there is none or it
    // cannot be decoded (the photo itself may still be whole).
    QImage thumbnail();

    // The primary image in opaque RGB32, over libheif's own buffer. Refuses a photo over
    // maxBytes before decoding. stop is asked before the decode begins. Throws PhotoError:
    // NoDecoder when no decoder for the codec is installed, Damaged when the coded data
    // cannot be decoded; std::runtime_error when the photo is too large.
    QImage decode(qint64 maxBytes, const std::function<bool()>* stop = nullptr);

private:
    QImage decodeHandle(heif_image_handle* handle) const;

    struct Reader;
    std::unique_ptr<Reader> reader_;
    heif_context* context_ = nullptr;
    heif_image_handle* primary_ = nullptr;
    PhotoContent content_;
    QSize size_;
    CameraInfo camera_;
    std::vector<unsigned char> exifTiff_;
    std::uint32_t thumbnailId_ = 0;
    QSize thumbnailSize_;
};
