#include "image/exifexport.h"

#include "image/photofile.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

constexpr std::string_view ExifId{"Exif\0\0", 6};
constexpr std::uint16_t OrientationTag = 0x0112;
constexpr std::uint16_t ExifIfdTag = 0x8769;
constexpr std::uint16_t DateTimeOriginalTag = 0x9003;
constexpr std::uint16_t PixelXDimensionTag = 0xA002;
constexpr std::uint16_t PixelYDimensionTag = 0xA003;
constexpr std::uint16_t AsciiType = 2;
constexpr std::uint16_t ShortType = 3;
constexpr std::uint16_t LongType = 4;
constexpr std::size_t MaxSegmentPayload = 65533;

// The TIFF data inside an Exif payload, read and written in its own byte order, every access
// checked against its bounds.
class Tiff {
public:
    Tiff(std::string& payload)
        : bytes_(payload)
    {
    }

    bool open()
    {
        if (bytes_.size() < ExifId.size() + 8 || std::string_view(bytes_).substr(0, ExifId.size()) != ExifId)
            return false;
        const unsigned char a = at(0), b = at(1);
        if (a == 'I' && b == 'I')
            little_ = true;
        else if (a == 'M' && b == 'M')
            little_ = false;
        else
            return false;
        return u16(2) == 42;
    }

    std::size_t size() const { return bytes_.size() - ExifId.size(); }
    bool fits(std::uint64_t offset, std::uint64_t length) const { return offset <= size() && length <= size() - offset; }

    std::uint16_t u16(std::size_t offset) const
    {
        return little_ ? std::uint16_t(at(offset) | at(offset + 1) << 8) : std::uint16_t(at(offset) << 8 | at(offset + 1));
    }
    std::uint32_t u32(std::size_t offset) const
    {
        const std::uint32_t b0 = at(offset), b1 = at(offset + 1), b2 = at(offset + 2), b3 = at(offset + 3);
        return little_ ? (b0 | b1 << 8 | b2 << 16 | b3 << 24) : (b0 << 24 | b1 << 16 | b2 << 8 | b3);
    }
    void put16(std::size_t offset, std::uint16_t v)
    {
        set(offset, little_ ? v & 0xFF : v >> 8);
        set(offset + 1, little_ ? v >> 8 : v & 0xFF);
    }
    void put32(std::size_t offset, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            set(offset + std::size_t(i), little_ ? (v >> (8 * i)) & 0xFF : (v >> (8 * (3 - i))) & 0xFF);
    }

    // The IFD at offset: its entry count, when all its entries and the next-IFD offset lie
    // inside the data.
    std::optional<std::uint16_t> ifd(std::uint64_t offset) const
    {
        if (!fits(offset, 2))
            return std::nullopt;
        const std::uint16_t count = u16(std::size_t(offset));
        if (!fits(offset + 2, std::uint64_t(count) * 12 + 4))
            return std::nullopt;
        return count;
    }

    // The entry of tag in the IFD at offset (count entries); 0 when absent.
    std::size_t entry(std::size_t offset, std::uint16_t count, std::uint16_t tag) const
    {
        for (std::uint16_t i = 0; i < count; ++i) {
            const std::size_t e = offset + 2 + std::size_t(i) * 12;
            if (u16(e) == tag)
                return e;
        }
        return 0;
    }

    std::string_view text(std::size_t offset, std::size_t length) const
    {
        return std::string_view(bytes_).substr(ExifId.size() + offset, length);
    }

private:
    unsigned char at(std::size_t offset) const { return static_cast<unsigned char>(bytes_[ExifId.size() + offset]); }
    void set(std::size_t offset, unsigned v) { bytes_[ExifId.size() + offset] = static_cast<char>(v); }

    std::string& bytes_;
    bool little_ = false;
};

// The Exif IFD's offset and entry count, when IFD0 points to one that holds together.
std::optional<std::pair<std::size_t, std::uint16_t>> exifIfd(const Tiff& tiff, std::size_t ifd0, std::uint16_t count0)
{
    const std::size_t pointer = tiff.entry(ifd0, count0, ExifIfdTag);
    if (pointer == 0)
        return std::nullopt;
    const std::uint32_t offset = tiff.u32(pointer + 8);
    const std::optional<std::uint16_t> count = tiff.ifd(offset);
    if (!count)
        return std::nullopt;
    return std::make_pair(std::size_t(offset), *count);
}

void putDimension(Tiff& tiff, std::size_t e, std::uint32_t value)
{
    // A SHORT that cannot hold the value becomes a LONG: both fit in the entry itself.
    if (tiff.u16(e + 2) == ShortType && value <= 0xFFFF) {
        tiff.put32(e + 4, 1);
        tiff.put32(e + 8, 0);
        tiff.put16(e + 8, std::uint16_t(value));
        return;
    }
    tiff.put16(e + 2, LongType);
    tiff.put32(e + 4, 1);
    tiff.put32(e + 8, value);
}

// The JPEG segments before the image data: calls seen(marker, payload offset, payload
// length) for each, until it returns true. read(offset, count) gives the bytes there.
template <typename Read, typename Seen>
void walkSegments(Read read, Seen seen)
{
    std::string head = read(0, 2);
    if (head.size() != 2 || static_cast<unsigned char>(head[0]) != 0xFF || static_cast<unsigned char>(head[1]) != 0xD8)
        return;
    std::uint64_t at = 2;
    for (int segments = 0; segments < 1000; ++segments) {
        const std::string marker = read(at, 4);
        if (marker.size() < 4 || static_cast<unsigned char>(marker[0]) != 0xFF)
            return;
        const unsigned char kind = static_cast<unsigned char>(marker[1]);
        if (kind == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (kind == 0xDA || kind == 0xD9)  // the image data, or the end, begins
            return;
        const std::uint64_t length = std::uint64_t(static_cast<unsigned char>(marker[2])) << 8 |
                                     static_cast<unsigned char>(marker[3]);
        if (length < 2)
            return;
        if (seen(kind, at + 4, length - 2))
            return;
        at += 2 + length;
    }
}

}  // namespace

std::string exifPayloadOf(std::string_view jpeg)
{
    std::string found;
    walkSegments(
        [&](std::uint64_t offset, std::size_t count) {
            return offset >= jpeg.size() ? std::string() : std::string(jpeg.substr(std::size_t(offset), count));
        },
        [&](unsigned char kind, std::uint64_t offset, std::uint64_t length) {
            if (kind != 0xE1 || offset + length > jpeg.size())
                return false;
            const std::string_view payload = jpeg.substr(std::size_t(offset), std::size_t(length));
            if (payload.substr(0, ExifId.size()) != ExifId)
                return false;
            found = std::string(payload);
            return true;
        });
    return found;
}

std::string readExifPayload(const std::string& path)
{
    try {
        // Through the photo file, which tells the format by its content.
        PhotoFile file(path);
        if (file.content() != PhotoContent::Jpeg)
            return file.exifPayload();
        std::string found;
        const auto read = [&](std::uint64_t offset, std::size_t count) {
            std::string bytes(count, '\0');
            bytes.resize(file.readAt(offset, reinterpret_cast<unsigned char*>(bytes.data()), count));
            return bytes;
        };
        walkSegments(read, [&](unsigned char kind, std::uint64_t offset, std::uint64_t length) {
            if (kind != 0xE1)
                return false;
            std::string payload = read(offset, std::size_t(length));
            if (payload.size() != length || std::string_view(payload).substr(0, ExifId.size()) != ExifId)
                return false;
            found = std::move(payload);
            return true;
        });
        return found;
    } catch (...) {
        // Unreadable, damaged, or out of memory: the export goes without the photo's Exif.
        return {};
    }
}

std::string exifForExport(std::string payload, std::uint32_t width, std::uint32_t height)
{
    Tiff tiff(payload);
    if (!tiff.open())
        return {};
    const std::size_t ifd0 = tiff.u32(4);
    const std::optional<std::uint16_t> count0 = tiff.ifd(ifd0);
    if (!count0)
        return {};
    if (const std::size_t e = tiff.entry(ifd0, *count0, OrientationTag); e != 0) {
        if (tiff.u16(e + 2) != ShortType)
            return {};
        tiff.put32(e + 4, 1);
        tiff.put32(e + 8, 0);
        tiff.put16(e + 8, 1);
    }
    if (const auto exif = exifIfd(tiff, ifd0, *count0)) {
        if (const std::size_t e = tiff.entry(exif->first, exif->second, PixelXDimensionTag); e != 0)
            putDimension(tiff, e, width);
        if (const std::size_t e = tiff.entry(exif->first, exif->second, PixelYDimensionTag); e != 0)
            putDimension(tiff, e, height);
    }
    // IFD1 holds the thumbnail: its pixels are the photo's before the drawing (and before the
    // turn). Unlinked, its bytes stay where they are, unread, so nothing else moves.
    tiff.put32(ifd0 + 2 + std::size_t(*count0) * 12, 0);
    return payload;
}

std::string exifDateTimeOriginal(std::string_view payload)
{
    std::string copy(payload);
    Tiff tiff(copy);
    if (!tiff.open())
        return {};
    const std::size_t ifd0 = tiff.u32(4);
    const std::optional<std::uint16_t> count0 = tiff.ifd(ifd0);
    if (!count0)
        return {};
    const auto exif = exifIfd(tiff, ifd0, *count0);
    if (!exif)
        return {};
    const std::size_t e = tiff.entry(exif->first, exif->second, DateTimeOriginalTag);
    if (e == 0 || tiff.u16(e + 2) != AsciiType)
        return {};
    const std::uint32_t length = tiff.u32(e + 4);
    const std::uint64_t offset = length <= 4 ? e + 8 : tiff.u32(e + 8);
    if (length == 0 || length > 64 || !tiff.fits(offset, length))
        return {};
    std::string text(tiff.text(std::size_t(offset), length));
    text.resize(std::strlen(text.c_str()));  // ends at its NUL
    // Unknown parts are blanks or colons alone; such a date tells nothing.
    if (text.find_first_of("0123456789") == std::string::npos)
        return {};
    return text;
}

std::string withExifSegment(std::string_view jpeg, std::string_view payload, std::string_view comment)
{
    if (jpeg.size() < 2)
        return std::string(jpeg);
    const bool exif = !payload.empty() && payload.size() <= MaxSegmentPayload;
    std::size_t rest = 2;
    // The encoder's JFIF APP0, when it comes first.
    if (exif && jpeg.size() >= 11 && static_cast<unsigned char>(jpeg[2]) == 0xFF &&
        static_cast<unsigned char>(jpeg[3]) == 0xE0) {
        const std::size_t length = std::size_t(static_cast<unsigned char>(jpeg[4])) << 8 | static_cast<unsigned char>(jpeg[5]);
        if (jpeg.substr(6, 5) == std::string_view("JFIF\0", 5) && 2 + 2 + length <= jpeg.size())
            rest = 2 + 2 + length;
    }
    const auto segment = [](std::string& out, unsigned char marker, std::string_view data) {
        const std::size_t length = data.size() + 2;
        out += '\xFF';
        out += static_cast<char>(marker);
        out += static_cast<char>(length >> 8);
        out += static_cast<char>(length & 0xFF);
        out.append(data);
    };
    std::string out;
    out.reserve(jpeg.size() + payload.size() + comment.size() + 8);
    out.append(jpeg.substr(0, 2));
    if (exif)
        segment(out, 0xE1, payload);
    else
        out.append(jpeg.substr(2, rest - 2));
    if (!exif && rest == 2 && jpeg.size() >= 11 && static_cast<unsigned char>(jpeg[3]) == 0xE0) {
        // Without Exif the JFIF APP0 keeps its place first; the comment follows it.
        const std::size_t length = std::size_t(static_cast<unsigned char>(jpeg[4])) << 8 | static_cast<unsigned char>(jpeg[5]);
        if (2 + 2 + length <= jpeg.size()) {
            out.append(jpeg.substr(2, 2 + length));
            rest = 2 + 2 + length;
        }
    }
    if (!comment.empty())
        segment(out, 0xFE, comment.substr(0, MaxSegmentPayload));
    out.append(jpeg.substr(rest));
    return out;
}
