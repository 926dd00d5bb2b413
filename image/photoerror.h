#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// What kind of failure a photo's read met, for the words the window shows.
enum class PhotoFault {
    Other,          // the reason's text says it all
    NoDecoder,      // the file is sound, but no decoder for its codec is installed
    Damaged,        // the container or the coded image is damaged or cut short
    UnknownFormat,  // the content is in no format the reader knows
    TooLarge,       // width x height over the limit of pixels
    Empty,          // the file holds no bytes
    Incomplete,     // the file ends before the image data
    NoPlugin,       // no Qt image format plugin for the format (codec) is installed
    System,         // the file system's or OS's reason, in detail
};

// The facts of a failed read, enough to word it: the kind and what that kind names.
struct PhotoFailure {
    PhotoFault fault = PhotoFault::Other;
    std::string codec;   // the codec or format: NoDecoder, Damaged, DataDamaged, NoPlugin
    std::string detail;  // the OS's text for System
    std::int64_t width = 0, height = 0, limitPixels = 0;  // TooLarge
    // Damaged, as Qt's readers tell it: only the coded image data is known to be damaged, of
    // the format in codec (none: a format not known).
    bool imageData = false;
};

// The plain English reason, for logs, the report's CSV and the browser; the window words the
// same through tr(). "" for kinds whose text the thrower gives (Other, NoDecoder, Damaged
// but of image data).
inline std::string plainPhotoReason(const PhotoFailure& f)
{
    switch (f.fault) {
    case PhotoFault::UnknownFormat:
        return "The file is not an image in a format Mirelta reads (JPEG, PNG, HEIC/HEIF, AVIF, WebP or TIFF)";
    case PhotoFault::TooLarge:
        return "The photo is too large to open: " + std::to_string(f.width) + " x " + std::to_string(f.height)
             + " pixels, over the limit of " + std::to_string(f.limitPixels) + " pixels";
    case PhotoFault::Empty: return "The file is empty";
    case PhotoFault::Incomplete: return "The file is incomplete: it ends before the image data";
    case PhotoFault::Damaged:
        if (!f.imageData)
            break;
        return f.codec.empty() ? std::string("The image data is damaged") : "The " + f.codec + " image data is damaged";
    case PhotoFault::NoPlugin: return "No decoder for " + f.codec + " images is installed (Qt's image format plugins)";
    case PhotoFault::System: return f.detail;
    case PhotoFault::Other:
    case PhotoFault::NoDecoder: break;
    }
    return {};
}

// A failed read that names its kind and what the kind needs; what() is the reason in plain
// words for logs and the report.
class PhotoError : public std::runtime_error {
public:
    PhotoError(PhotoFault fault, std::string codec, const std::string& what)
        : std::runtime_error(what)
    {
        failure_.fault = fault;
        failure_.codec = std::move(codec);
    }
    explicit PhotoError(PhotoFailure failure)
        : std::runtime_error(plainPhotoReason(failure))
        , failure_(std::move(failure))
    {
    }

    PhotoFault fault() const { return failure_.fault; }
    const std::string& codec() const { return failure_.codec; }
    const PhotoFailure& failure() const { return failure_; }

private:
    PhotoFailure failure_;
};

inline PhotoError photoError(PhotoFault fault, std::string codec = {}) { return PhotoError(PhotoFailure{fault, std::move(codec), {}}); }
// Qt's word for damage, "Unable to read image data", with the format we know added.
inline PhotoError damagedImageData(std::string format)
{
    PhotoFailure failure{PhotoFault::Damaged, std::move(format), {}};
    failure.imageData = true;
    return PhotoError(failure);
}
inline PhotoError systemPhotoError(std::string detail) { return PhotoError(PhotoFailure{PhotoFault::System, {}, std::move(detail)}); }
