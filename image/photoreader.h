#pragma once

#include <QByteArray>

#include <string>

class QImageReader;

// The decoder format for a photo path by its extension: "jpeg" for .jpg and .jpeg, "png"
// for .png (any letter case); empty for other names, which Qt then recognises by
// extension or content.
QByteArray imageFormatForPath(const std::string& path);

// Points reader at path with the format of its extension, raises Qt's allocation limit
// so large photos load, and leaves the Exif orientation to us.
void preparePhotoReader(QImageReader& reader, const std::string& path);

// The turn in degrees that puts a photo with this Exif orientation upright: 180 for 3,
// 90 for 6, 270 for 8, and 0 (none) for every other value.
int turnForOrientation(int orientation);
