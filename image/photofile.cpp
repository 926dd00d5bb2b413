#include "image/photofile.h"

#include "image/exifwalk.h"
#include "image/heifphoto.h"
#include "image/jpegdecode.h"
#include "image/photoerror.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <QImageReader>

#include <zlib.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<long> openingCount{0};

PhotoError systemError(int err)
{
    return systemPhotoError(std::generic_category().message(err));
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
    heif_.reset();  // reads through this object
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
    // With a full head of 4096 bytes, 200 bytes asked at offset 4000 come as 96 from memory and
    // 104 from the disk at offset 4096. A head that came back short means the file ended there, so
    // no second read is tried.
    if (offset < headLength_) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, headLength_ - offset));
        std::memcpy(buffer, head_.data() + offset, n);
        if (n == count || headLength_ < HeadBytes)
            return n;  // all of it, or the file ends inside the head
        return n + ::readAt(fd_, buffer + n, count - n, offset + n);
    }
    // The whole file fitted in the head and offset lies at or past its end.
    if (headLength_ < HeadBytes)
        return 0;
    return ::readAt(fd_, buffer, count, offset);
}

PhotoContent PhotoFile::content()
{
    unsigned char b[64] = {};
    return sniffContent(b, readAt(0, b, sizeof b));
}

namespace {

std::uint32_t le32(const unsigned char* b)
{
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

// A WebP file's EXIF chunk (TIFF data, some writers putting "Exif\0\0" before it), walked
// through the RIFF chunks; empty when there is none.
std::vector<unsigned char> webpExif(PhotoFile& file)
{
    constexpr std::uint32_t MaxExif = 4u << 20;
    std::uint64_t at = 12;
    for (int chunks = 0; chunks < 64 && at + 8 <= std::uint64_t(file.size()); ++chunks) {
        unsigned char header[8];
        if (file.readAt(at, header, 8) < 8)
            break;
        const std::uint32_t length = le32(header + 4);
        if (std::memcmp(header, "EXIF", 4) == 0) {
            if (length > MaxExif || at + 8 + length > std::uint64_t(file.size()))
                break;
            std::vector<unsigned char> exif(length);
            if (file.readAt(at + 8, exif.data(), length) < length)
                break;
            if (exif.size() >= 6 && std::memcmp(exif.data(), "Exif\0\0", 6) == 0)
                exif.erase(exif.begin(), exif.begin() + 6);
            return exif;
        }
        at += 8 + std::uint64_t(length) + (length & 1);
    }
    return {};
}

std::uint32_t be32(const unsigned char* b)
{
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | std::uint32_t(b[3]);
}

// A PNG file's eXIf chunk (TIFF data; a few writers put "Exif\0\0" before it, as in WebP),
// looked for among the chunks before the image data, where the format wants it and phones
// write it. A chunk whose CRC does not match is damaged and ignored, as libpng ignores it
// when it decodes; so is one that runs past the end of the file.
std::vector<unsigned char> pngExif(PhotoFile& file)
{
    constexpr std::uint32_t MaxExif = 4u << 20;
    std::uint64_t at = 8;
    for (int chunks = 0; chunks < 256 && at + 12 <= std::uint64_t(file.size()); ++chunks) {
        unsigned char header[8];
        if (file.readAt(at, header, 8) < 8)
            break;
        const std::uint32_t length = be32(header);
        if (length > 0x7FFFFFFFu || std::memcmp(header + 4, "IDAT", 4) == 0 || std::memcmp(header + 4, "IEND", 4) == 0)
            break;
        if (std::memcmp(header + 4, "eXIf", 4) == 0) {
            if (length > MaxExif || at + 12 + length > std::uint64_t(file.size()))
                break;
            std::vector<unsigned char> exif(std::size_t(length) + 4);
            if (file.readAt(at + 8, exif.data(), exif.size()) < exif.size())
                break;
            uLong crc = crc32(0L, header + 4, 4);
            crc = crc32(crc, exif.data(), uInt(length));
            if (crc != be32(exif.data() + length))
                return {};
            exif.resize(length);
            if (exif.size() >= 6 && std::memcmp(exif.data(), "Exif\0\0", 6) == 0)
                exif.erase(exif.begin(), exif.begin() + 6);
            return exif;
        }
        at += 12 + std::uint64_t(length);  // length, type, data, CRC
    }
    return {};
}

// A TIFF file's IFD0 and Exif IFD facts. IFD0 may lie anywhere, often after the image data:
// only the directories and the values they point at are read, into a zero-filled anonymous
// mapping the size of the file, where every offset keeps its meaning and pages never touched
// cost nothing. (Mapping the file itself would fault if another program cut it meanwhile.)
TiffFacts tiffFileFacts(PhotoFile& file)
{
    const std::size_t size = std::size_t(file.size());
    if (size < 8)
        return {};
    void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (map == MAP_FAILED)
        return {};
    auto* bytes = static_cast<unsigned char*>(map);
    const auto fetch = [&](std::uint64_t offset, std::uint64_t count) {
        if (offset < size)
            file.readAt(offset, bytes + offset, std::size_t(std::min<std::uint64_t>(count, size - offset)));
    };
    fetch(0, 8);
    const bool le = bytes[0] == 'I';
    const auto u16 = [&](std::uint64_t at) {
        return at + 2 <= size ? std::uint32_t(le ? bytes[at] | bytes[at + 1] << 8 : bytes[at] << 8 | bytes[at + 1]) : 0u;
    };
    const auto u32 = [&](std::uint64_t at) {
        return at + 4 <= size ? (le ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2)) : 0u;
    };
    // A directory and, for every entry whose value lies elsewhere, the start of that value:
    // the walk keeps at most 255 characters of a text and reads one rational.
    const auto fetchIfd = [&](std::uint32_t ifd) {
        fetch(ifd, 2);
        const std::uint32_t count = u16(ifd);
        fetch(std::uint64_t(ifd) + 2, 12ull * count + 4);
        std::uint32_t exifIfd = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint64_t entry = std::uint64_t(ifd) + 2 + 12ull * i;
            if (u16(entry) == 0x8769)
                exifIfd = u32(entry + 8);
            else if (u32(entry + 4) > 4 || u16(entry + 2) == 5)
                fetch(u32(entry + 8), 256);
        }
        return exifIfd;
    };
    const std::uint32_t ifd0 = u32(4);
    if (const std::uint32_t exifIfd = fetchIfd(ifd0); exifIfd != 0 && exifIfd != ifd0)
        fetchIfd(exifIfd);
    const TiffFacts facts = parseTiffFacts(bytes, size);
    ::munmap(map, size);
    return facts;
}

}  // namespace

const TiffFacts& PhotoFile::tiffFacts()
{
    if (haveTiffFacts_)
        return tiffFacts_;
    haveTiffFacts_ = true;
    const PhotoContent kind = content();
    if (kind == PhotoContent::WebP || kind == PhotoContent::Png) {
        const std::vector<unsigned char> exif = kind == PhotoContent::WebP ? webpExif(*this) : pngExif(*this);
        tiffFacts_ = parseTiffFacts(exif.data(), exif.size());
    } else if (kind == PhotoContent::Tiff) {
        tiffFacts_ = tiffFileFacts(*this);
    }
    return tiffFacts_;
}

std::int32_t PhotoFile::orientation()
{
    if (!haveOrientation_) {
        const PhotoContent kind = content();
        if (kind == PhotoContent::WebP || kind == PhotoContent::Png || kind == PhotoContent::Tiff) {
            orientation_ = tiffFacts().orientation;
        } else if (kind == PhotoContent::Jpeg) {
            const ReadAtFn read = [this](std::uint64_t offset, unsigned char* out, std::size_t count) {
                return readAt(offset, out, count);
            };
            orientation_ = walkJpegOrientation(read, size_);
        }
        haveOrientation_ = true;
    }
    return orientation_;
}

CameraInfo PhotoFile::camera()
{
    switch (content()) {
    case PhotoContent::Jpeg: return jpegHeader().camera;
    case PhotoContent::Heif:
    case PhotoContent::Avif: return heif().camera();
    case PhotoContent::WebP:
    case PhotoContent::Png:
    case PhotoContent::Tiff: return tiffFacts().camera;
    default: return {};
    }
}

std::string PhotoFile::exifPayload()
{
    const PhotoContent kind = content();
    if (kind == PhotoContent::Tiff) {
        // The file is TIFF data itself, its IFD0 the image's: the camera's tags are copied out.
        const ReadAtFn read = [this](std::uint64_t offset, unsigned char* out, std::size_t count) {
            return readAt(offset, out, count);
        };
        return tiffFileExifPayload(read, std::uint64_t(size_));
    }
    std::vector<unsigned char> tiff;
    if (isHeifContent(kind))
        tiff = heif().exifTiff();
    else if (kind == PhotoContent::WebP)
        tiff = webpExif(*this);
    else if (kind == PhotoContent::Png)
        tiff = pngExif(*this);
    if (tiff.empty())
        return {};
    return std::string("Exif\0\0", 6) + std::string(tiff.begin(), tiff.end());
}

HeifPhoto& PhotoFile::heif()
{
    if (!heif_) {
        const PhotoContent kind = content();
        if (!isHeifContent(kind))
            throw photoError(kind == PhotoContent::Empty ? PhotoFault::Empty : PhotoFault::UnknownFormat);
        const ReadAtFn read = [this](std::uint64_t offset, unsigned char* out, std::size_t count) {
            return readAt(offset, out, count);
        };
        heif_ = std::make_unique<HeifPhoto>(read, size_, kind);
    }
    return *heif_;
}

const JpegHeader& PhotoFile::jpegHeader()
{
    // The pointer is set only once the walk has returned, and never replaced, so the reference
    // handed out stays good as long as this object lives.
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
        throw s.error();
    return size;
}

PhotoInfo PhotoFile::info()
{
    PhotoInfo info;
    info.content = content();
    if (info.content == PhotoContent::Jpeg) {
        const JpegHeader& header = jpegHeader();
        if (header.width <= 0 || header.height <= 0)
            throw std::runtime_error("Unable to read image data");
        info.stored = QSize(header.width, header.height);
        info.camera = header.camera;
        if (!header.preview.empty()) {
            info.previewOffset = header.previewOffset;
            info.previewLength = header.preview.size();
        }
    } else if (isHeifContent(info.content)) {
        HeifPhoto& photo = heif();
        info.stored = photo.size();
        info.camera = photo.camera();
        info.thumbnailSize = photo.thumbnailSize();
        return info;
    } else {
        source().checkContent();
        info.stored = qtSize();
        info.camera = camera();
    }
    info.orientation = orientation();
    return info;
}

QImage PhotoFile::preview()
{
    QImage image;
    if (isHeifContent(content())) {
        try {
            return heif().thumbnail();
        } catch (const std::exception&) {
            return {};
        }
    }
    if (content() != PhotoContent::Jpeg)
        return {};
    const JpegHeader& header = jpegHeader();
    if (header.preview.empty())
        return {};
    image = QImage::fromData(reinterpret_cast<const uchar*>(header.preview.data()),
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

QImage PhotoFile::decodeReduced(QSize cover, bool* incomplete)
{
    if (incomplete)
        *incomplete = false;
    const PhotoInfo facts = info();
    if (isHeifContent(facts.content)) {
        // No reduced decode in HEVC or AV1: the thumbnail item when it covers, else the photo.
        HeifPhoto& photo = heif();
        if (photo.thumbnailSize().width() >= cover.width() && photo.thumbnailSize().height() >= cover.height()) {
            QImage thumb = photo.thumbnail();
            if (!thumb.isNull())
                return thumb;
        }
        return photo.decode(DefaultMaxImageBytes);
    }
    const int angle = facts.turn();
    const bool quarterTurn = angle == 90 || angle == 270;
    const QSize want = quarterTurn ? cover.transposed() : cover;
    int denom = 8;
    while (denom > 1 && (facts.stored.width() / denom < want.width() || facts.stored.height() / denom < want.height()))
        denom /= 2;
    if (facts.content == PhotoContent::Jpeg) {
        // libjpeg straight from the file, scaling by 1/2, 1/4 or 1/8 inside the IDCT and
        // turning the rows as they come: Qt's reader costs half as much again on top.
        JpegDecodeOptions options;
        options.angle = angle;
        options.scaleDenom = denom;
        JpegDecoded decoded = decodeJpeg(fd_, options);
        if (incomplete)
            *incomplete = !decoded.damage.empty();
        return std::move(decoded.image);
    }
    PhotoSource& s = source();
    s.checkContent();
    QImageReader& reader = s.reader();
    const QSize request(std::max(1, facts.stored.width() / denom), std::max(1, facts.stored.height() / denom));
    if (request != facts.stored)
        reader.setScaledSize(request);
    QImage image;
    if (!reader.read(&image))
        throw s.error();
    rotateImage(image, angle);
    return image;
}

PhotoLoad PhotoFile::decode(QImage& photo, qint64 maxBytes, bool upright, const std::function<bool()>& stop,
                            const std::function<void(const QImage&)>& reveal)
{
    if (isHeifContent(content())) {
        // Upright by the container's own transforms, whatever an Exif block inside says.
        photo = heif().decode(maxBytes, stop ? &stop : nullptr);
        return {};
    }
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
    // Turned as its Exif orientation says: a WebP's, PNG's or TIFF's (Qt was told to leave it).
    const int angle = upright ? turnForOrientation(orientation()) : 0;
    photo = s.readWithQt(maxBytes, &photo);
    rotateImage(photo, angle);
    return {};
}
