#pragma once

// The one walk over a JPEG's marker segments and its Exif (TIFF) data, over any source of
// positional reads. Two readings of it exist because they keep different long-standing
// rules: the orientation follows the tag-274 walk of IFD0 exactly as it always has (offsets
// taken as they stand, short reads keeping old bytes), while the header reading checks every
// offset against the Exif segment's bounds.

#include "image/jpegheader.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Delivers up to count bytes at offset into buffer; returns how many arrived.
using ReadAtFn = std::function<std::size_t(std::uint64_t offset, unsigned char* buffer, std::size_t count)>;

// The orientation tag of IFD0 of the first Exif segment; 0 when there is none. fileSize is
// the source's size in bytes.
std::int32_t walkJpegOrientation(const ReadAtFn& readAt, std::int64_t fileSize);

// The frame header's size, the Exif preview and the camera data.
JpegHeader walkJpegHeader(const ReadAtFn& readAt);

// What TIFF data (from "II" or "MM" on) says: IFD0's orientation tag (0 when none) and the
// camera data of IFD0 and its Exif IFD. Every offset is checked against size; for the Exif
// inside HEIF and WebP files, and for a TIFF file's own IFD0.
struct TiffFacts {
    std::int32_t orientation = 0;
    CameraInfo camera;
};
TiffFacts parseTiffFacts(const unsigned char* tiff, std::size_t size);

// The camera data of an Exif APP1 payload (starting at "Exif\0\0"); for tests and fuzzing.
CameraInfo parseExifCamera(const unsigned char* payload, std::size_t size);

// An Exif APP1 payload ("Exif\0\0", then TIFF data in the file's byte order) made of a TIFF
// file's own tags, for a JPEG made from it: IFD0's description of the photo and the camera
// (make, model, orientation, resolution, software, dates, artist, copyright) and the whole
// Exif IFD but its links to other directories and the maker note, whose offsets would no
// longer hold, with PixelXDimension and PixelYDimension added where it has none.
// The image's own tags (strips, sizes, samples) are left out: the JPEG has pixels of its own.
// Empty when the file holds no such tags or its directories cannot be read.
std::string tiffFileExifPayload(const ReadAtFn& readAt, std::uint64_t fileSize);
