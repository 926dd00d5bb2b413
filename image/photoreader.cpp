#include "image/photoreader.h"

#include "image/pagebuffer.h"

#include <QFileInfo>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace {

constexpr std::array<unsigned char, 8> PngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

PhotoContent sniff(int fd)
{
    std::array<unsigned char, 64> head{};
    const std::size_t got = readAt(fd, head.data(), head.size(), 0);
    return sniffContent(head.data(), got);
}

bool isBrand(const unsigned char* b, const char* fourcc) { return std::memcmp(b, fourcc, 4) == 0; }

// The content an ISO base media file's brands name: the major brand first, then the
// compatible ones, since a generic major brand (mif1) leaves the codec to them.
PhotoContent heifBrands(const unsigned char* head, std::size_t size)
{
    const std::uint32_t boxSize = std::uint32_t(head[0]) << 24 | std::uint32_t(head[1]) << 16
                                | std::uint32_t(head[2]) << 8 | head[3];
    const std::size_t end = std::min<std::size_t>(size, std::max<std::uint32_t>(boxSize, 16));
    const auto kind = [](const unsigned char* b) {
        if (isBrand(b, "avif") || isBrand(b, "avis"))
            return PhotoContent::Avif;
        for (const char* brand : {"heic", "heix", "heim", "heis", "hevc", "hevx"})
            if (isBrand(b, brand))
                return PhotoContent::Heif;
        return PhotoContent::Other;
    };
    if (const PhotoContent major = kind(head + 8); major != PhotoContent::Other)
        return major;
    bool generic = isBrand(head + 8, "mif1") || isBrand(head + 8, "msf1");
    for (std::size_t at = 16; at + 4 <= end; at += 4) {
        if (const PhotoContent compatible = kind(head + at); compatible != PhotoContent::Other)
            return compatible;
        generic = generic || isBrand(head + at, "mif1") || isBrand(head + at, "msf1");
    }
    return generic ? PhotoContent::Heif : PhotoContent::Other;
}

// Whether the chunks of a PNG run past the end of the file before IEND: the file was cut.
bool pngEndsEarly(int fd)
{
    qint64 offset = PngSignature.size();
    for (;;) {
        std::array<unsigned char, 8> header{};
        if (readAt(fd, header.data(), header.size(), offset) < header.size())
            return true;
        const std::uint32_t length = std::uint32_t(header[0]) << 24 | std::uint32_t(header[1]) << 16
                                   | std::uint32_t(header[2]) << 8 | header[3];
        if (length > 0x7FFFFFFFu)
            return false;  // not a length the format allows: damaged, not cut
        if (header[4] == 'I' && header[5] == 'E' && header[6] == 'N' && header[7] == 'D')
            return false;
        offset += 12 + qint64(length);  // length, type, data, CRC
    }
}

int bitsPerPixel(QImage::Format format)
{
    return format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
}

}  // namespace

std::size_t readAt(int fd, unsigned char* buffer, std::size_t count, std::uint64_t offset)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, buffer + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

PhotoContent sniffContent(const unsigned char* head, std::size_t size)
{
    if (size == 0)
        return PhotoContent::Empty;
    // The start marker alone, as Qt's JPEG reader and the orientation reader check it.
    if (size >= 2 && head[0] == 0xFF && head[1] == 0xD8)
        return PhotoContent::Jpeg;
    if (size >= PngSignature.size() && std::memcmp(head, PngSignature.data(), PngSignature.size()) == 0)
        return PhotoContent::Png;
    if (size >= 16 && isBrand(head + 4, "ftyp"))
        return heifBrands(head, size);
    if (size >= 12 && isBrand(head, "RIFF") && isBrand(head + 8, "WEBP"))
        return PhotoContent::WebP;
    if (size >= 4 && ((head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0)
                      || (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42)))
        return PhotoContent::Tiff;
    return PhotoContent::Other;
}

QByteArray qtFormatFor(PhotoContent content)
{
    switch (content) {
    case PhotoContent::Jpeg: return "jpeg";
    case PhotoContent::Png: return "png";
    case PhotoContent::WebP: return "webp";
    case PhotoContent::Tiff: return "tiff";
    default: return {};
    }
}

std::string unknownContentText()
{
    return plainPhotoReason({PhotoFault::UnknownFormat, {}, {}});
}

std::string tooLargeText(qint64 width, qint64 height, qint64 maxPixels)
{
    return plainPhotoReason({PhotoFault::TooLarge, {}, {}, width, height, maxPixels});
}

std::string truncatedText()
{
    return plainPhotoReason({PhotoFault::Incomplete, {}, {}});
}

int turnForOrientation(int orientation)
{
    switch (orientation) {
    case 3: return 180;
    case 6: return 90;
    case 8: return 270;
    default: return 0;
    }
}

PhotoSource::PhotoSource(const std::string& path)
    : path_(path)
    , file_(QString::fromStdString(path))
{
    const QFileInfo info(file_.fileName());
    if (info.exists() && !info.isFile() && !info.isDir())
        throw std::runtime_error("Not a regular file");  // a FIFO would block the open
    if (!file_.open(QIODevice::ReadOnly))
        throw systemPhotoError(file_.errorString().toStdString());
    setUp();
}

PhotoSource::PhotoSource(const std::string& path, int fd)
    : path_(path)
    , file_(QString::fromStdString(path))
{
    if (!file_.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        throw systemPhotoError(file_.errorString().toStdString());
    setUp();
}

void PhotoSource::setUp()
{
    // Qt's default limit of 128 MB refuses photos above about 32 MP; ours is checked before
    // decoding, with a reason a user can act on. Set once: the limit is process-wide.
    static const bool limitSet = [] {
        QImageReader::setAllocationLimit(int(DefaultMaxImageBytes >> 20));
        return true;
    }();
    (void)limitSet;
    content_ = sniff(file_.handle());
    reader_.setDevice(&file_);
    const QByteArray format = qtFormatFor(content_);
    if (!format.isEmpty()) {
        // The content alone picks the decoder: a photo renamed by hand still opens.
        reader_.setFormat(format);
        reader_.setAutoDetectImageFormat(false);
    }
    // The orientation tag is applied by us; Qt applying it too would turn the photo twice.
    reader_.setAutoTransform(false);
}

void PhotoSource::checkContent() const
{
    if (content_ == PhotoContent::Empty)
        throw photoError(PhotoFault::Empty);
    // Other content is left to Qt's readers, which know it by its bytes or refuse it.
    if (isHeifContent(content_))
        throw photoError(PhotoFault::UnknownFormat);
}

QImage PhotoSource::readWithQt(qint64 maxBytes, QImage* replaced)
{
    checkContent();
    QImage image;
    const QSize size = reader_.size();  // from the header; no pixels decoded yet
    if (size.isValid() && !size.isEmpty()) {
        const QImage::Format format = reader_.imageFormat();
        const int bits = bitsPerPixel(format);
        if (qint64(size.width()) * size.height() * bits / 8 > maxBytes)
            throw PhotoError(PhotoFailure{PhotoFault::TooLarge, {}, {}, size.width(), size.height(), maxBytes * 8 / bits});
        // Qt's readers fill an image of the right size and format in place.
        if (format != QImage::Format_Invalid) {
            if (replaced)
                releaseIfMemoryShort(*replaced, pageImageBytes(size.width(), size.height(), format));
            image = newPageImage(size.width(), size.height(), format);
        }
    }
    if (!reader_.read(&image))
        throw error();
    return image;
}

PhotoError PhotoSource::error() const
{
    if (content_ == PhotoContent::Empty)
        return photoError(PhotoFault::Empty);
    if (content_ == PhotoContent::Png && pngEndsEarly(file_.handle()))
        return photoError(PhotoFault::Incomplete);
    const QSize size = reader_.size();
    if (size.isValid()) {
        const int bits = bitsPerPixel(reader_.imageFormat());
        const qint64 limit = QImageReader::allocationLimit() * (qint64(1) << 20);
        if (limit > 0 && qint64(size.width()) * size.height() * bits / 8 > limit)
            return PhotoError(PhotoFailure{PhotoFault::TooLarge, {}, {}, size.width(), size.height(), limit * 8 / bits});
    }
    switch (reader_.error()) {
    case QImageReader::UnsupportedFormatError:
        if (content_ == PhotoContent::WebP || content_ == PhotoContent::Tiff)
            return photoError(PhotoFault::NoPlugin, content_ == PhotoContent::WebP ? "WebP" : "TIFF");
        return photoError(PhotoFault::UnknownFormat);
    case QImageReader::FileNotFoundError:
    case QImageReader::DeviceError:
        if (!reader_.errorString().isEmpty())
            return systemPhotoError(reader_.errorString().toStdString());
        break;
    default:
        break;
    }
    // Qt says "Unable to read image data" for every kind of damage; the format is what we
    // can add.
    switch (content_) {
    case PhotoContent::Png: return damagedImageData("PNG");
    case PhotoContent::Jpeg: return damagedImageData("JPEG");
    case PhotoContent::WebP: return damagedImageData("WebP");
    case PhotoContent::Tiff: return damagedImageData("TIFF");
    default: return damagedImageData({});
    }
}
