#pragma once

#include "core/camerainfo.h"
#include "image/exifwalk.h"
#include "image/jpegheader.h"
#include "image/photo.h"
#include "image/photoreader.h"

#include <QImage>
#include <QSize>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// What a photo's headers tell, read without decoding any pixels.
struct PhotoInfo {
    PhotoContent content = PhotoContent::Other;
    QSize stored;              // as stored, before any turn
    // The Exif tag as found (JPEG, WebP, PNG, TIFF); only 3, 6 and 8 turn the photo. Always 0 for
    // HEIF, whose container turns it and whose size is given upright.
    std::int32_t orientation = 0;
    CameraInfo camera;
    std::uint64_t previewOffset = 0;  // the Exif preview (a JPEG of its own) in the file
    std::uint64_t previewLength = 0;  // 0 when there is none
    QSize thumbnailSize;  // a HEIF file's thumbnail item, upright; empty when there is none

    int turn() const { return turnForOrientation(orientation); }
    QSize upright() const { return turn() == 90 || turn() == 270 ? stored.transposed() : stored; }
};

// One opening of a photo file, from which everything about it is read: the headers, the
// orientation, the camera data, the Exif preview and then the pixels, all by positional reads
// on the one descriptor. A worker can take the headers and the preview first and the pixels
// afterwards from the same object. Not for use by two threads at once.
class HeifPhoto;

class PhotoFile {
public:
    // Opens path for reading. A FIFO or a device is refused, never waited on: the open does
    // not block, and anything but a regular file fails. Throws std::runtime_error with the
    // system's description.
    explicit PhotoFile(const std::string& path);
    ~PhotoFile();
    PhotoFile(const PhotoFile&) = delete;
    PhotoFile& operator=(const PhotoFile&) = delete;

    const std::string& path() const { return path_; }
    int handle() const { return fd_; }
    std::int64_t size() const { return size_; }

    // Up to count bytes at offset; how many arrived. The file's first bytes, where every
    // header walk starts, are read from the disk once.
    std::size_t readAt(std::uint64_t offset, unsigned char* buffer, std::size_t count);

    // What the file holds by its first bytes. Every reading below goes by it, never by the
    // file's name.
    PhotoContent content();

    // The Exif orientation tag (0 when none): a JPEG's by the long-standing rules of that
    // walk, a WebP's from its EXIF chunk, a PNG's from its eXIf chunk, a TIFF's from its IFD0;
    // 0 for every other file.
    std::int32_t orientation();

    // What the Exif data says of the camera and lens (a PNG's eXIf chunk, a TIFF's own IFD0
    // and Exif IFD);
    // empty for a file without.
    CameraInfo camera();

    // The Exif block of a HEIF, WebP or PNG file as a JPEG's APP1 payload ("Exif\0\0", then
    // the TIFF data), or one made of a TIFF file's camera tags (see tiffFileExifPayload);
    // empty for other files and files without one.
    std::string exifPayload();

    // The HEIF container (HEIC, AVIF), read on first use. Throws PhotoError when the file
    // holds no HEIF content or its boxes cannot be read.
    HeifPhoto& heif();

    // The JPEG marker walk: frame size, Exif preview and camera data; empty for other files.
    const JpegHeader& jpegHeader();

    // The headers as the thumbnails and the window use them. The stored size comes from the
    // JPEG frame header, from the HEIF container (upright), or from Qt's reader. Throws
    // std::runtime_error with the reason when no size can be read.
    PhotoInfo info();

    // The stored size by Qt's reader, as the decode that follows sees it. Throws as info().
    QSize qtSize();

    // Qt's reader over this descriptor, made on first use.
    PhotoSource& source();

    // The photo's pixels, upright when asked: a JPEG by libjpeg straight into place, a HEIF
    // file by libheif (always upright: its container's transforms are part of it), other
    // files by Qt's reader and then turned. Refuses a photo over maxBytes before decoding. photo keeps its
    // content on failure unless memory was too short to hold both. Throws std::runtime_error.
    // stop, when given, is asked while a JPEG decodes: true ends it with an exception.
    // reveal, when given, sees an eighth-size copy of a JPEG as it decodes, for a stand-in
    // (see JpegDecodeOptions).
    PhotoLoad decode(QImage& photo, qint64 maxBytes, bool upright, const std::function<bool()>& stop = {},
                     const std::function<void(const QImage& sofar)>& reveal = {});

    // The Exif preview (a HEIF file's thumbnail item), decoded and turned upright as the
    // photo is; null when there is none or it cannot be read.
    QImage preview();

    // The photo upright, decoded reduced where the format allows so that it covers cover
    // (upright pixels) at least where the photo is that large; the caller scales it to size.
    // A JPEG scales inside its decoder, a HEIF file gives its thumbnail item when that covers,
    // Qt's readers read reduced. incomplete, when given, tells of grey where data was missing.
    // Throws std::runtime_error with the reason.
    QImage decodeReduced(QSize cover, bool* incomplete = nullptr);

    // How many photo files have been opened in this process (for tests).
    static long openings();

private:
    std::string path_;
    int fd_ = -1;
    std::int64_t size_ = 0;
    static constexpr std::size_t HeadBytes = 4096;
    std::array<unsigned char, HeadBytes> head_{};
    std::size_t headLength_ = 0;
    bool headRead_ = false;
    bool haveOrientation_ = false;
    std::int32_t orientation_ = 0;
    std::unique_ptr<JpegHeader> jpegHeader_;
    std::unique_ptr<PhotoSource> source_;
    std::unique_ptr<HeifPhoto> heif_;
    bool haveTiffFacts_ = false;
    TiffFacts tiffFacts_;

    const TiffFacts& tiffFacts();
};
