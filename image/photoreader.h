#pragma once

#include <QByteArray>
#include <QFile>
#include <QImageReader>

#include <string>

// The decoder format for a photo path by its extension: "jpeg" for .jpg and .jpeg, "png"
// for .png (any letter case); empty for other names, which Qt then recognises by
// extension or content.
QByteArray imageFormatForPath(const std::string& path);

// An open photo file and a reader over it, set up as every decode here wants it: the
// format by extension, Qt's allocation limit raised so large photos load, and the Exif
// orientation left to us. Throws std::runtime_error with the system's reason when the file
// cannot be opened.
class PhotoSource {
public:
    explicit PhotoSource(const std::string& path);

    QImageReader& reader() { return reader_; }

    // The reader's reason for its last failure, never empty.
    std::string errorText() const;

private:
    QFile file_;
    QImageReader reader_;  // declared after file_: it reads from it and goes first
};

// The turn in degrees that puts a photo with this Exif orientation upright: 180 for 3,
// 90 for 6, 270 for 8, and 0 (none) for every other value.
int turnForOrientation(int orientation);
