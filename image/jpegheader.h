#pragma once

#include "core/camerainfo.h"

#include <cstdint>
#include <string>

// What a JPEG's headers tell, read without decoding any image data.
struct JpegHeader {
    std::int32_t width = 0;   // stored size from the frame header (SOFn); 0 when there is none
    std::int32_t height = 0;
    std::string preview;      // the Exif IFD1 thumbnail, a JPEG of its own; empty when none
    std::uint64_t previewOffset = 0;  // where that thumbnail lies in the file
    CameraInfo camera;        // from IFD0 and the Exif IFD of the first Exif segment
};

// Walks the marker segments of the JPEG file at path up to its frame header, picking up the
// Exif preview and the camera data on the way. Every offset inside the Exif segment is checked
// against the segment's bounds; an implausible one only means no preview or no value. Throws
// std::runtime_error with the system's description when the file cannot be opened.
JpegHeader readJpegHeader(const std::string& path);

// The same walk over bytes already in memory (the start of a file); for tests and fuzzing.
JpegHeader parseJpegHeader(const unsigned char* data, std::size_t size);
