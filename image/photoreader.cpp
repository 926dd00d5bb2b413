#include "image/photoreader.h"

#include "image/pagebuffer.h"

#include <QFileInfo>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace {

constexpr std::array<unsigned char, 8> PngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

PhotoContent sniff(int fd)
{
    std::array<unsigned char, 8> head{};
    const std::size_t got = readAt(fd, head.data(), head.size(), 0);
    if (got == 0)
        return PhotoContent::Empty;
    // The start marker alone, as Qt's JPEG reader and the orientation reader check it.
    if (got >= 2 && head[0] == 0xFF && head[1] == 0xD8)
        return PhotoContent::Jpeg;
    if (got == head.size() && head == PngSignature)
        return PhotoContent::Png;
    return PhotoContent::Other;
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

const char* contentName(PhotoContent content)
{
    switch (content) {
    case PhotoContent::Jpeg: return "a JPEG image";
    case PhotoContent::Png: return "a PNG image";
    default: return nullptr;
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

QByteArray imageFormatForPath(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    if (ext == "jpg" || ext == "jpeg")
        return "jpeg";
    if (ext == "png")
        return "png";
    return {};
}

std::string tooLargeText(qint64 width, qint64 height, qint64 maxPixels)
{
    return "The photo is too large to open: " + std::to_string(width) + " x " + std::to_string(height)
         + " pixels, over the limit of " + std::to_string(maxPixels) + " pixels";
}

std::string truncatedText()
{
    return "The file is incomplete: it ends before the image data";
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
        throw std::runtime_error(file_.errorString().toStdString());
    setUp();
}

PhotoSource::PhotoSource(const std::string& path, int fd)
    : path_(path)
    , file_(QString::fromStdString(path))
{
    if (!file_.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        throw std::runtime_error(file_.errorString().toStdString());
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
    const QByteArray format = imageFormatForPath(path_);
    if (!format.isEmpty()) {
        // The extension alone picks the decoder, as the open dialog and the browser promise.
        reader_.setFormat(format);
        reader_.setAutoDetectImageFormat(false);
    }
    // The orientation tag is applied by us; Qt applying it too would turn the photo twice.
    reader_.setAutoTransform(false);
}

void PhotoSource::checkContent() const
{
    if (content_ == PhotoContent::Empty)
        throw std::runtime_error("The file is empty");
    const QByteArray format = imageFormatForPath(path_);
    const PhotoContent expected = format == "jpeg" ? PhotoContent::Jpeg
                                : format == "png"  ? PhotoContent::Png
                                                   : content_;
    if (content_ == expected)
        return;
    std::string text = expected == PhotoContent::Jpeg ? "The file is not a JPEG image" : "The file is not a PNG image";
    if (const char* holds = contentName(content_))
        text += std::string(" (it holds ") + holds + ")";
    throw std::runtime_error(text);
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
            throw std::runtime_error(tooLargeText(size.width(), size.height(), maxBytes * 8 / bits));
        // Qt's readers fill an image of the right size and format in place.
        if (format != QImage::Format_Invalid) {
            if (replaced)
                releaseIfMemoryShort(*replaced, pageImageBytes(size.width(), size.height(), format));
            image = newPageImage(size.width(), size.height(), format);
        }
    }
    if (!reader_.read(&image))
        throw std::runtime_error(errorText());
    return image;
}

std::string PhotoSource::errorText() const
{
    if (content_ == PhotoContent::Empty)
        return "The file is empty";
    const QByteArray format = imageFormatForPath(path_);
    if ((format == "jpeg" && content_ != PhotoContent::Jpeg) || (format == "png" && content_ != PhotoContent::Png)) {
        try {
            checkContent();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
    }
    if (content_ == PhotoContent::Png && pngEndsEarly(file_.handle()))
        return truncatedText();
    const QSize size = reader_.size();
    if (size.isValid()) {
        const int bits = bitsPerPixel(reader_.imageFormat());
        const qint64 limit = QImageReader::allocationLimit() * (qint64(1) << 20);
        if (limit > 0 && qint64(size.width()) * size.height() * bits / 8 > limit)
            return tooLargeText(size.width(), size.height(), limit * 8 / bits);
    }
    switch (reader_.error()) {
    case QImageReader::UnsupportedFormatError:
        return "The file is not a JPEG or PNG image";
    case QImageReader::FileNotFoundError:
    case QImageReader::DeviceError:
        if (!reader_.errorString().isEmpty())
            return reader_.errorString().toStdString();
        break;
    default:
        break;
    }
    // Qt says "Unable to read image data" for every kind of damage; the format is what we
    // can add.
    if (content_ == PhotoContent::Png)
        return "The PNG image data is damaged";
    if (content_ == PhotoContent::Jpeg)
        return "The JPEG image data is damaged";
    return "The image data is damaged";
}
