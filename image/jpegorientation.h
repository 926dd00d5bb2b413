#pragma once

#include <cstdint>
#include <string>

// The Exif orientation tag (274) of IFD0 of a JPEG file; 0 when there is none.
// Reads marker headers only, never image data. Throws std::runtime_error with the
// system's description when the file cannot be opened.
std::int32_t readJpegOrientation(const std::string& path);
