#pragma once

#include <cstdint>
#include <string>

// What the browser needs from a JPEG's headers, read without decoding any image data.
struct JpegHeader {
    std::int32_t width = 0;   // stored size from the frame header (SOFn); 0 when there is none
    std::int32_t height = 0;
    std::string preview;      // the Exif IFD1 thumbnail, a JPEG of its own; empty when none
};

// Walks the marker segments of the JPEG file at path up to its frame header, picking up the
// Exif preview on the way. Every offset inside the Exif segment is checked against the
// segment's bounds; an implausible one only means no preview. Throws std::runtime_error with
// the system's description when the file cannot be opened.
JpegHeader readJpegHeader(const std::string& path);

// The same walk over bytes already in memory (the start of a file); for tests and fuzzing.
JpegHeader parseJpegHeader(const unsigned char* data, std::size_t size);
