#include "image/jpegheader.h"

#include "image/photoreader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::uint16_t be16(const unsigned char* b) { return static_cast<std::uint16_t>(b[0] << 8 | b[1]); }

struct TiffView {
    const unsigned char* data;
    std::size_t size;
    bool littleEndian;

    bool has(std::uint64_t offset, std::uint64_t count) const { return offset <= size && count <= size - offset; }
    std::uint16_t u16(std::size_t at) const
    {
        return littleEndian ? static_cast<std::uint16_t>(data[at] | data[at + 1] << 8) : be16(data + at);
    }
    std::uint32_t u32(std::size_t at) const
    {
        const unsigned char* b = data + at;
        return littleEndian ? std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                                  std::uint32_t(b[3]) << 24
                            : std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 |
                                  std::uint32_t(b[3]);
    }
    // An entry's value as an unsigned number, for SHORT (3) and LONG (4) entries only.
    bool entryNumber(std::size_t entry, std::uint32_t& value) const
    {
        const std::uint16_t type = u16(entry + 2);
        if (type == 3)
            value = u16(entry + 8);
        else if (type == 4)
            value = u32(entry + 8);
        else
            return false;
        return true;
    }
};

// The IFD1 JPEG thumbnail of an Exif APP1 payload (starting at "Exif\0\0"); empty when
// there is none or anything about it is out of bounds.
std::string exifPreview(const unsigned char* payload, std::size_t size)
{
    if (size < 6 + 8 || std::memcmp(payload, "Exif\0\0", 6) != 0)
        return {};
    const unsigned char* tiff = payload + 6;
    const std::size_t tiffSize = size - 6;
    const bool le = tiff[0] == 'I' && tiff[1] == 'I';
    if (!le && !(tiff[0] == 'M' && tiff[1] == 'M'))
        return {};
    const TiffView v{tiff, tiffSize, le};
    if (v.u16(2) != 42)
        return {};

    // IFD0 leads to IFD1 through its next-IFD offset.
    const std::uint32_t ifd0 = v.u32(4);
    if (!v.has(ifd0, 2))
        return {};
    const std::uint64_t ifd0Next = std::uint64_t(ifd0) + 2 + 12ull * v.u16(ifd0);
    if (!v.has(ifd0Next, 4))
        return {};
    const std::uint32_t ifd1 = v.u32(static_cast<std::size_t>(ifd0Next));
    if (ifd1 == 0 || ifd1 == ifd0 || !v.has(ifd1, 2))
        return {};
    const unsigned count = v.u16(ifd1);
    if (!v.has(std::uint64_t(ifd1) + 2, 12ull * count))
        return {};

    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    bool haveOffset = false;
    bool haveLength = false;
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t entry = ifd1 + 2 + 12 * i;
        const std::uint16_t tag = v.u16(entry);
        if (tag == 0x0201)
            haveOffset = v.entryNumber(entry, offset);
        else if (tag == 0x0202)
            haveLength = v.entryNumber(entry, length);
    }
    if (!haveOffset || !haveLength || length < 4 || !v.has(offset, length))
        return {};
    const unsigned char* jpeg = tiff + offset;
    if (jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        return {};
    return std::string(reinterpret_cast<const char*>(jpeg), length);
}

bool isFrameHeader(unsigned char marker)
{
    // SOF0..SOF15 except DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The walk over any byte source: readAt(offset, buffer, count) returns the bytes delivered.
template <typename ReadAt>
JpegHeader walk(ReadAt&& readAt)
{
    JpegHeader header;
    unsigned char b[8];
    if (readAt(0, b, 2) != 2 || b[0] != 0xFF || b[1] != 0xD8)
        return header;
    std::uint64_t at = 2;
    bool exifSeen = false;
    // Real files have a few dozen segments before the frame header; a cap keeps a crafted
    // file of empty segments from costing more than a bounded read.
    for (int segments = 0; segments < 4096; ++segments) {
        if (readAt(at, b, 2) != 2 || b[0] != 0xFF)
            return header;
        const unsigned char marker = b[1];
        at += 2;
        if (marker == 0xFF) {  // a fill byte: the marker code follows
            at -= 1;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (marker == 0xD9 || marker == 0xDA)
            return header;  // end of image or start of scan before any frame header
        if (readAt(at, b, 2) != 2)
            return header;
        const std::uint16_t length = be16(b);
        if (length < 2)
            return header;
        if (isFrameHeader(marker)) {
            if (length < 8 || readAt(at + 2, b, 5) != 5)
                return header;
            header.height = be16(b + 1);
            header.width = be16(b + 3);
            return header;
        }
        if (marker == 0xE1 && !exifSeen && length >= 2 + 6 + 8) {
            std::vector<unsigned char> payload(length - 2u);
            if (readAt(at + 2, payload.data(), payload.size()) == payload.size() &&
                std::memcmp(payload.data(), "Exif\0\0", 6) == 0) {
                exifSeen = true;
                header.preview = exifPreview(payload.data(), payload.size());
            }
        }
        at += length;
    }
    return header;
}

}  // namespace

JpegHeader parseJpegHeader(const unsigned char* data, std::size_t size)
{
    return walk([&](std::uint64_t offset, unsigned char* out, std::size_t count) -> std::size_t {
        if (offset >= size)
            return 0;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, size - offset));
        std::memcpy(out, data + offset, n);
        return n;
    });
}

JpegHeader readJpegHeader(const std::string& path)
{
    // O_NONBLOCK: a FIFO named like a photo must not block the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw std::runtime_error(std::generic_category().message(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        throw std::runtime_error(std::generic_category().message(err));
    }
    JpegHeader header = walk([fd](std::uint64_t offset, unsigned char* out, std::size_t count) {
        return readAt(fd, out, count, offset);
    });
    ::close(fd);
    return header;
}
