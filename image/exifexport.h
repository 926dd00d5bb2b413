#pragma once

// The source photo's Exif data carried over into a JPEG made from it (the annotated export):
// the same block, told that its pixels are now upright and of their new size, without the
// camera's thumbnail, which shows the photo without the drawing and, for a turned photo, the
// wrong way up.

#include <cstdint>
#include <string>
#include <string_view>

// The payload of the first Exif APP1 segment (from "Exif\0\0" on) of the JPEG file at path,
// or the same made of a HEIF file's Exif block, a WebP's EXIF chunk, a PNG's eXIf chunk or a
// TIFF file's camera tags; empty when the file
// has none or cannot be read. Reads only the headers before the image data. Never throws.
std::string readExifPayload(const std::string& path);

// The same, of JPEG bytes in memory.
std::string exifPayloadOf(std::string_view jpeg);

// payload made fit for an upright picture of width x height: Orientation (IFD0) 1,
// PixelXDimension and PixelYDimension (Exif IFD) the new size, and IFD1, the thumbnail,
// unlinked so that no reader finds it. Every other tag keeps its bytes and place, so offsets
// into the block (a maker note's) stay right. Empty when the block's structure does not hold
// together, so that nothing broken is written.
std::string exifForExport(std::string payload, std::uint32_t width, std::uint32_t height);

// DateTimeOriginal (Exif IFD) as stored, "YYYY:MM:DD HH:MM:SS"; empty when there is none.
std::string exifDateTimeOriginal(std::string_view payload);

// jpeg with an APP1 segment holding payload right after its start-of-image marker, as Exif
// wants it, and the encoder's JFIF APP0 left out (the two do not go together; Exif carries
// the resolution itself); then, when comment is not empty, a COM segment holding it (cut to
// what a segment holds). Without a payload (empty, or too long for a segment) the JFIF APP0
// stays.
std::string withExifSegment(std::string_view jpeg, std::string_view payload, std::string_view comment = {});
