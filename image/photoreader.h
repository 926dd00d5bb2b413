#pragma once

#include "image/photoerror.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <cstddef>
#include <cstdint>
#include <string>

// Photos up to 1 GiB of pixels open: 256 MP in 32-bit pixels, while an absurd header
// (100000 x 100000) is refused before any pixel memory is taken.
inline constexpr qint64 DefaultMaxImageBytes = qint64(1) << 30;

// Reads up to count bytes at offset without moving the file's position, going on after
// interruptions; how many arrived (fewer at the end of the file or on an error).
std::size_t readAt(int fd, unsigned char* buffer, std::size_t count, std::uint64_t offset);

// What a file holds, by its first bytes; its name plays no part.
enum class PhotoContent { Empty, Jpeg, Png, Heif, Avif, WebP, Tiff, Other };

// The content of a file that starts with these bytes (at least the first 64 where the file
// has them: the HEIF brands follow the box's header).
PhotoContent sniffContent(const unsigned char* head, std::size_t size);

// Whether libheif reads this content (HEIC/HEIF and AVIF).
inline bool isHeifContent(PhotoContent content) { return content == PhotoContent::Heif || content == PhotoContent::Avif; }

// The Qt image format that reads this content ("jpeg", "png", "webp", "tiff"); empty where
// Qt's reader is not used or recognises the content itself.
QByteArray qtFormatFor(PhotoContent content);

// The reason given for a file whose content no reader here knows.
std::string unknownContentText();

// The reason given when a photo is larger than the limit, with its size and the limit in
// pixels.
std::string tooLargeText(qint64 width, qint64 height, qint64 maxPixels);

// The reason given when the file ends before the decoder had what it needs.
std::string truncatedText();

// An open photo file and a reader over it, set up as every decode here wants it: the
// format by the file's content, Qt's allocation limit raised so large photos load, and the Exif
// orientation left to us. Throws std::runtime_error with the system's reason when the file
// cannot be opened.
class PhotoSource {
public:
    explicit PhotoSource(const std::string& path);

    // Over a file the caller has opened as fd and keeps open while this lives.
    PhotoSource(const std::string& path, int fd);

    QImageReader& reader() { return reader_; }

    // The open file's descriptor, for decoders that read it themselves.
    int handle() const { return file_.handle(); }

    // What the file holds, by its first bytes; reading them does not move the reader.
    PhotoContent content() const { return content_; }

    // Throws std::runtime_error with the reason when the file is empty or holds nothing a
    // reader here knows.
    void checkContent() const;

    // Decodes the file with Qt's reader into an image over fresh pages, in stored order.
    // Refuses a photo over maxBytes before decoding it. replaced, when given, is the photo
    // the result will replace: where memory is short it is released before the new pixels
    // are taken. Throws std::runtime_error with the reason.
    QImage readWithQt(qint64 maxBytes, QImage* replaced = nullptr);

    // The reader's last failure as a user can act on it, typed; what() is its plain reason,
    // never empty.
    PhotoError error() const;

private:
    void setUp();

    std::string path_;
    QFile file_;
    QImageReader reader_;  // declared after file_: it reads from it and goes first
    PhotoContent content_ = PhotoContent::Other;
};

// The turn in degrees that puts a photo with this Exif orientation upright: 180 for 3,
// 90 for 6, 270 for 8, and 0 (none) for every other value.
int turnForOrientation(int orientation);
