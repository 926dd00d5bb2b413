#include "image/photofile.h"

#include "image/exifwalk.h"
#include "image/jpegdecode.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<long> openingCount{0};

std::runtime_error systemError(int err)
{
    return std::runtime_error(std::generic_category().message(err));
}

// The reason a path that is not a regular file is refused, naming what it is.
std::runtime_error notRegular(mode_t mode)
{
    if (S_ISDIR(mode))
        return systemError(EISDIR);
    if (S_ISFIFO(mode))
        return std::runtime_error("Not a regular file: it is a FIFO (named pipe)");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return std::runtime_error("Not a regular file: it is a device");
    if (S_ISSOCK(mode))
        return std::runtime_error("Not a regular file: it is a socket");
    return std::runtime_error("Not a regular file");
}

}  // namespace

PhotoFile::PhotoFile(const std::string& path)
    : path_(path)
{
    ++openingCount;
    // A FIFO, a device or a folder named like a photo is refused by its type before the open,
    // and O_NONBLOCK keeps one swapped in between the two from blocking the open; once the file
    // is known to be a regular one the flag goes, so that reads wait for the disk as usual.
    // Linux has no deny-write sharing mode, so a writer elsewhere is not kept out.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        throw notRegular(st.st_mode);
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0)
        throw systemError(errno);
    if (::fstat(fd_, &st) != 0) {
        const int err = errno;
        ::close(fd_);
        throw systemError(err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd_);
        throw notRegular(st.st_mode);
    }
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    size_ = static_cast<std::int64_t>(st.st_size);
}

PhotoFile::~PhotoFile()
{
    source_.reset();  // its QFile uses the descriptor without owning it
    ::close(fd_);
}

long PhotoFile::openings()
{
    return openingCount.load();
}

std::size_t PhotoFile::readAt(std::uint64_t offset, unsigned char* buffer, std::size_t count)
{
    if (!headRead_) {
        headLength_ = ::readAt(fd_, head_.data(), head_.size(), 0);
        headRead_ = true;
    }
    if (offset < headLength_) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, headLength_ - offset));
        std::memcpy(buffer, head_.data() + offset, n);
        if (n == count || headLength_ < HeadBytes)
            return n;  // all of it, or the file ends inside the head
        return n + ::readAt(fd_, buffer + n, count - n, offset + n);
    }
    if (headLength_ < HeadBytes)
        return 0;
    return ::readAt(fd_, buffer, count, offset);
}

PhotoContent PhotoFile::content()
{
    unsigned char b[8] = {};
    const std::size_t got = readAt(0, b, sizeof b);
    if (got == 0)
        return PhotoContent::Empty;
    if (got >= 2 && b[0] == 0xFF && b[1] == 0xD8)
        return PhotoContent::Jpeg;
    static constexpr unsigned char Png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (got == 8 && std::memcmp(b, Png, 8) == 0)
        return PhotoContent::Png;
    return PhotoContent::Other;
}

std::int32_t PhotoFile::orientation()
{
    if (!haveOrientation_) {
        const ReadAtFn read = [this](std::uint64_t offset, unsigned char* out, std::size_t count) {
            return readAt(offset, out, count);
        };
        orientation_ = walkJpegOrientation(read, size_);
        haveOrientation_ = true;
    }
    return orientation_;
}

const JpegHeader& PhotoFile::jpegHeader()
{
    if (!jpegHeader_) {
        const ReadAtFn read = [this](std::uint64_t offset, unsigned char* out, std::size_t count) {
            return readAt(offset, out, count);
        };
        jpegHeader_ = std::make_unique<JpegHeader>(walkJpegHeader(read));
    }
    return *jpegHeader_;
}

PhotoSource& PhotoFile::source()
{
    if (!source_)
        source_ = std::make_unique<PhotoSource>(path_, fd_);
    return *source_;
}

QSize PhotoFile::qtSize()
{
    PhotoSource& s = source();
    const QSize size = s.reader().size();
    if (!size.isValid() || size.isEmpty())
        throw std::runtime_error(s.errorText());
    return size;
}

PhotoInfo PhotoFile::info()
{
    PhotoInfo info;
    info.content = content();
    if (imageFormatForPath(path_) == "jpeg") {
        const JpegHeader& header = jpegHeader();
        if (header.width <= 0 || header.height <= 0)
            throw std::runtime_error("Unable to read image data");
        info.stored = QSize(header.width, header.height);
        info.camera = header.camera;
        if (!header.preview.empty()) {
            info.previewOffset = header.previewOffset;
            info.previewLength = header.preview.size();
        }
    } else {
        info.stored = qtSize();
    }
    // Only a JPEG carries the tag: the walk finds none without the start marker.
    info.orientation = orientation();
    return info;
}

QImage PhotoFile::preview()
{
    const JpegHeader& header = jpegHeader();
    if (header.preview.empty())
        return {};
    QImage image = QImage::fromData(reinterpret_cast<const uchar*>(header.preview.data()),
                                    static_cast<int>(header.preview.size()), "JPEG");
    if (image.isNull())
        return {};
    try {
        rotateImage(image, turnForOrientation(orientation()));
    } catch (const std::exception&) {
        return {};
    }
    return image;
}

PhotoLoad PhotoFile::decode(QImage& photo, qint64 maxBytes, bool upright, const std::function<bool()>& stop,
                            const std::function<void(const QImage&)>& reveal)
{
    PhotoSource& s = source();
    s.checkContent();
    if (s.content() == PhotoContent::Jpeg) {
        JpegDecodeOptions options;
        options.angle = upright ? turnForOrientation(orientation()) : 0;
        options.maxImageBytes = maxBytes;
        options.replaced = &photo;
        options.stop = stop ? &stop : nullptr;
        options.reveal = reveal ? &reveal : nullptr;
        options.revealDenom = 8;
        JpegDecoded decoded = decodeJpeg(fd_, options);
        photo = std::move(decoded.image);
        return {std::move(decoded.damage), {}};
    }
    // Anything else is upright as stored.
    photo = s.readWithQt(maxBytes, &photo);
    return {};
}
