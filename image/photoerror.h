#pragma once

#include <stdexcept>
#include <string>

// What kind of failure a photo's read met, for the words the window shows.
enum class PhotoFault {
    Other,      // the reason's text says it all
    NoDecoder,  // the file is sound, but no decoder for its codec is installed
    Damaged,    // the container or the coded image is damaged or cut short
};

// A failed read that names its kind and, for NoDecoder and Damaged, the codec or format
// ("HEVC", "AV1"); what() is the reason in plain words for logs and the report.
class PhotoError : public std::runtime_error {
public:
    PhotoError(PhotoFault fault, std::string codec, const std::string& what)
        : std::runtime_error(what)
        , fault_(fault)
        , codec_(std::move(codec))
    {
    }

    PhotoFault fault() const { return fault_; }
    const std::string& codec() const { return codec_; }

private:
    PhotoFault fault_;
    std::string codec_;
};
