#include "image/exifwalk.h"

#include "image/photofile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

std::uint16_t be16(const unsigned char* b) { return static_cast<std::uint16_t>(b[0] << 8 | b[1]); }

std::uint16_t value16(const unsigned char* b, bool littleEndian)
{
    return littleEndian ? static_cast<std::uint16_t>(b[0] | b[1] << 8) : be16(b);
}

std::uint32_t value32(const unsigned char* b, bool littleEndian)
{
    return littleEndian
        ? std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24
        : std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | std::uint32_t(b[3]);
}

constexpr std::uint16_t OrientationTag = 0x0112;

// --- The TIFF structure inside an Exif payload held in memory, every access bounds-checked.

enum TiffType : std::uint16_t { Ascii = 2, Short = 3, Long = 4, Rational = 5 };

struct TiffView {
    const unsigned char* data;
    std::size_t size;
    bool littleEndian;

    bool has(std::uint64_t offset, std::uint64_t count) const { return offset <= size && count <= size - offset; }
    std::uint16_t u16(std::size_t at) const { return value16(data + at, littleEndian); }
    std::uint32_t u32(std::size_t at) const { return value32(data + at, littleEndian); }

    // Entries of the IFD at offset, or 0 when its count runs past the data.
    unsigned entries(std::uint32_t ifd) const
    {
        if (!has(ifd, 2))
            return 0;
        const unsigned count = u16(ifd);
        return has(std::uint64_t(ifd) + 2, 12ull * count) ? count : 0;
    }
    static std::size_t entryAt(std::uint32_t ifd, unsigned i) { return std::size_t(ifd) + 2 + 12 * std::size_t(i); }

    // An entry's value as an unsigned number, for SHORT and LONG entries only.
    bool number(std::size_t entry, std::uint32_t& value) const
    {
        const std::uint16_t type = u16(entry + 2);
        if (type == Short)
            value = u16(entry + 8);
        else if (type == Long)
            value = u32(entry + 8);
        else
            return false;
        return true;
    }

    // A RATIONAL entry's first value; 0 for any other type, a zero denominator or data out
    // of bounds.
    double rational(std::size_t entry) const
    {
        if (u16(entry + 2) != Rational || u32(entry + 4) < 1)
            return 0.0;
        const std::uint32_t at = u32(entry + 8);
        if (!has(at, 8))
            return 0.0;
        const std::uint32_t num = u32(at);
        const std::uint32_t den = u32(at + 4);
        return den == 0 ? 0.0 : double(num) / double(den);
    }

    // An ASCII entry's text without its closing NULs and trailing spaces; at most 255
    // characters are kept, so a huge count costs nothing.
    std::string text(std::size_t entry) const
    {
        if (u16(entry + 2) != Ascii)
            return {};
        const std::uint32_t count = u32(entry + 4);
        const unsigned char* at = nullptr;
        if (count <= 4) {
            at = data + entry + 8;
        } else {
            const std::uint32_t offset = u32(entry + 8);
            if (!has(offset, count))
                return {};
            at = data + offset;
        }
        std::size_t n = std::min<std::size_t>(count, 255);
        n = static_cast<std::size_t>(std::find(at, at + n, '\0') - at);
        while (n > 0 && at[n - 1] == ' ')
            --n;
        return std::string(reinterpret_cast<const char*>(at), n);
    }
};

// The TIFF view of an Exif payload, or false when it is not one.
bool tiffOf(const unsigned char* payload, std::size_t size, TiffView& view)
{
    if (size < 6 + 8 || std::memcmp(payload, "Exif\0\0", 6) != 0)
        return false;
    const unsigned char* tiff = payload + 6;
    const bool le = tiff[0] == 'I' && tiff[1] == 'I';
    if (!le && !(tiff[0] == 'M' && tiff[1] == 'M'))
        return false;
    view = TiffView{tiff, size - 6, le};
    return view.u16(2) == 42;
}

constexpr std::uint16_t ExifIfdTag = 0x8769;

void readExifIfd(const TiffView& v, std::uint32_t ifd, CameraInfo& camera)
{
    const unsigned count = v.entries(ifd);
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t e = TiffView::entryAt(ifd, i);
        std::uint32_t n = 0;
        switch (v.u16(e)) {
        case 0x920A: camera.focalLengthMm = v.rational(e); break;
        case 0xA405:
            if (v.number(e, n))
                camera.focalLength35mm = n;
            break;
        case 0xA434: camera.lensModel = v.text(e); break;
        case 0xA20E: camera.focalPlaneXResolution = v.rational(e); break;
        case 0xA20F: camera.focalPlaneYResolution = v.rational(e); break;
        case 0xA210:
            if (v.number(e, n) && n <= 0xFFFF)
                camera.focalPlaneResolutionUnit = int(n);
            break;
        case 0xA002:
            if (v.number(e, n) && n <= 0x7FFFFFFF)
                camera.exifImageWidth = int(n);
            break;
        case 0xA003:
            if (v.number(e, n) && n <= 0x7FFFFFFF)
                camera.exifImageHeight = int(n);
            break;
        default: break;
        }
    }
}

// IFD0's camera data, following its one link to the Exif IFD. Each IFD is read once and
// only these two are visited, so no chain of offsets can loop.
CameraInfo cameraOf(const TiffView& v)
{
    CameraInfo camera;
    const std::uint32_t ifd0 = v.u32(4);
    const unsigned count = v.entries(ifd0);
    std::uint32_t exifIfd = 0;
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t e = TiffView::entryAt(ifd0, i);
        switch (v.u16(e)) {
        case 0x010F: camera.make = v.text(e); break;
        case 0x0110: camera.model = v.text(e); break;
        case 0x0131: camera.software = v.text(e); break;
        case ExifIfdTag: v.number(e, exifIfd); break;
        default: break;
        }
    }
    if (exifIfd != 0 && exifIfd != ifd0)
        readExifIfd(v, exifIfd, camera);
    return camera;
}

// The IFD1 JPEG thumbnail's place in the TIFF data; false when there is none or anything
// about it is out of bounds.
bool previewPlace(const TiffView& v, std::uint32_t& offset, std::uint32_t& length)
{
    // IFD0 leads to IFD1 through its next-IFD offset.
    const std::uint32_t ifd0 = v.u32(4);
    if (!v.has(ifd0, 2))
        return false;
    const std::uint64_t ifd0Next = std::uint64_t(ifd0) + 2 + 12ull * v.u16(ifd0);
    if (!v.has(ifd0Next, 4))
        return false;
    const std::uint32_t ifd1 = v.u32(static_cast<std::size_t>(ifd0Next));
    if (ifd1 == 0 || ifd1 == ifd0)
        return false;
    const unsigned count = v.entries(ifd1);
    bool haveOffset = false;
    bool haveLength = false;
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t e = TiffView::entryAt(ifd1, i);
        const std::uint16_t tag = v.u16(e);
        if (tag == 0x0201)
            haveOffset = v.number(e, offset);
        else if (tag == 0x0202)
            haveLength = v.number(e, length);
    }
    if (!haveOffset || !haveLength || length < 4 || !v.has(offset, length))
        return false;
    return v.data[offset] == 0xFF && v.data[offset + 1] == 0xD8;
}

bool isFrameHeader(unsigned char marker)
{
    // SOF0..SOF15 except DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// A byte stream with relative seeks over positional reads, for the orientation walk. Reads
// never raise: a read error counts as nothing delivered.
class ByteStream {
public:
    ByteStream(const ReadAtFn& readAt, std::int64_t size)
        : readAt_(readAt)
        , size_(size)
    {
    }

    std::size_t read(unsigned char* buffer, std::size_t count)
    {
        const std::size_t done = readAt_(std::uint64_t(position_), buffer, count);
        position_ += static_cast<std::int64_t>(done);
        return done;
    }

    // A target before the start of the file is refused silently; past the end is allowed.
    void seekBy(std::int64_t delta)
    {
        if (position_ + delta >= 0)
            position_ += delta;
    }

    std::int64_t position() const { return position_; }
    std::int64_t size() const { return size_; }

private:
    const ReadAtFn& readAt_;
    std::int64_t size_;
    std::int64_t position_ = 0;
};

}  // namespace

std::int32_t walkJpegOrientation(const ReadAtFn& readAt, std::int64_t fileSize)
{
    ByteStream file(readAt, fileSize);
    // Every read lands at the start of this buffer; bytes a short read does not deliver keep
    // what an earlier read left there.
    std::array<unsigned char, 12> buf{};
    unsigned char* const b = buf.data();

    file.read(b, 2);
    if (b[0] != 0xFF || b[1] != 0xD8)
        return 0;

    // A negative IFD0 offset sends the walk back over bytes it has already passed, where it
    // could meet the same APP1 segment again and circle for ever. The loop head therefore
    // only ever moves forward: coming back to it at or before the furthest point it has
    // reached ends the walk.
    std::int64_t furthestHead = -1;
    for (;;) {
        const std::int64_t head = file.position();
        if (head >= file.size() - 1 || head <= furthestHead)
            return 0;
        furthestHead = head;

        file.read(b, 2);
        if (b[0] != 0xFF)
            return 0;
        const unsigned char marker = b[1];
        if (marker == 0x01)  // TEM
            continue;
        if (marker == 0xD9)  // end of image
            return 0;
        if (marker >= 0xD0 && marker <= 0xD7)  // RST0..RST7
            continue;

        file.read(b, 2);
        const std::int64_t length = be16(b);
        if (marker != 0xE1) {
            file.seekBy(length - 2);
            continue;
        }

        if (length < 14)
            return 0;
        file.read(b, 6);
        if (!(b[0] == 'E' && b[1] == 'x' && b[2] == 'i' && b[3] == 'f' && b[4] == 0 && b[5] == 0)) {
            file.seekBy(length - 8);
            continue;
        }

        file.read(b, 8);
        const bool littleEndian = b[0] == 0x49;
        file.seekBy(std::int64_t(static_cast<std::int32_t>(value32(b + 4, littleEndian))) - 8);

        file.read(b, 2);
        const unsigned entries = value16(b, littleEndian);
        for (unsigned i = 0; i < entries; ++i) {
            if (file.read(b, 12) < 12)
                break;
            if (value16(b, littleEndian) == OrientationTag)
                return value16(b + 8, littleEndian);
        }
    }
}

JpegHeader walkJpegHeader(const ReadAtFn& readAt)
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
            TiffView v{};
            if (readAt(at + 2, payload.data(), payload.size()) == payload.size() &&
                std::memcmp(payload.data(), "Exif\0\0", 6) == 0) {
                exifSeen = true;
                if (tiffOf(payload.data(), payload.size(), v)) {
                    header.camera = cameraOf(v);
                    std::uint32_t offset = 0;
                    std::uint32_t size = 0;
                    if (previewPlace(v, offset, size)) {
                        header.preview.assign(reinterpret_cast<const char*>(v.data + offset), size);
                        header.previewOffset = at + 2 + 6 + offset;
                    }
                }
            }
        }
        at += length;
    }
    return header;
}

TiffFacts parseTiffFacts(const unsigned char* tiff, std::size_t size)
{
    TiffFacts facts;
    if (size < 8)
        return facts;
    const bool le = tiff[0] == 'I' && tiff[1] == 'I';
    if (!le && !(tiff[0] == 'M' && tiff[1] == 'M'))
        return facts;
    const TiffView v{tiff, size, le};
    if (v.u16(2) != 42)
        return facts;
    facts.camera = cameraOf(v);
    const std::uint32_t ifd0 = v.u32(4);
    const unsigned count = v.entries(ifd0);
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t e = TiffView::entryAt(ifd0, i);
        std::uint32_t n = 0;
        if (v.u16(e) == OrientationTag && v.number(e, n) && n <= 8)
            facts.orientation = std::int32_t(n);
    }
    return facts;
}

CameraInfo parseExifCamera(const unsigned char* payload, std::size_t size)
{
    TiffView v{};
    return tiffOf(payload, size, v) ? cameraOf(v) : CameraInfo{};
}

JpegHeader parseJpegHeader(const unsigned char* data, std::size_t size)
{
    return walkJpegHeader([&](std::uint64_t offset, unsigned char* out, std::size_t count) -> std::size_t {
        if (offset >= size)
            return 0;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, size - offset));
        std::memcpy(out, data + offset, n);
        return n;
    });
}

JpegHeader readJpegHeader(const std::string& path)
{
    PhotoFile file(path);
    return file.jpegHeader();
}

std::int32_t readJpegOrientation(const std::string& path)
{
    PhotoFile file(path);
    return file.orientation();
}

namespace {

// The bytes one value of a TIFF type takes; 0 for a type this walk does not know.
std::uint32_t tiffTypeSize(std::uint16_t type)
{
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;   // BYTE, ASCII, SBYTE, UNDEFINED
    case 3: case 8: return 2;                   // SHORT, SSHORT
    case 4: case 9: case 11: case 13: return 4; // LONG, SLONG, FLOAT, IFD
    case 5: case 10: case 12: return 8;         // RATIONAL, SRATIONAL, DOUBLE
    default: return 0;
    }
}

// One directory entry copied out of the file: its tag, type, count and value bytes as stored.
struct CopiedEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::string value;
};

}  // namespace

std::string tiffFileExifPayload(const ReadAtFn& readAt, std::uint64_t fileSize)
{
    // A value larger than this (a long comment, a print profile) is left out: the whole block
    // must fit one JPEG segment.
    constexpr std::uint32_t MaxValue = 4096;
    constexpr std::size_t MaxPayload = 60000;
    const auto read = [&](std::uint64_t offset, std::size_t count) {
        std::string bytes(count, '\0');
        if (offset >= fileSize || count > fileSize - offset)
            return std::string();
        const std::size_t got = readAt(offset, reinterpret_cast<unsigned char*>(bytes.data()), count);
        return got == count ? bytes : std::string();
    };
    const std::string header = read(0, 8);
    if (header.size() < 8)
        return {};
    const auto* h = reinterpret_cast<const unsigned char*>(header.data());
    const bool le = h[0] == 'I' && h[1] == 'I';
    if ((!le && !(h[0] == 'M' && h[1] == 'M')) || value16(h + 2, le) != 42)
        return {};
    // The entries of the directory at offset, those keep() wants, with their values.
    const auto entries = [&](std::uint32_t ifd, const auto& keep, std::uint32_t* exifIfd) {
        std::vector<CopiedEntry> out;
        const std::string countBytes = read(ifd, 2);
        if (countBytes.size() < 2)
            return out;
        const unsigned count = value16(reinterpret_cast<const unsigned char*>(countBytes.data()), le);
        const std::string table = read(std::uint64_t(ifd) + 2, 12 * std::size_t(count));
        if (table.size() < 12 * std::size_t(count))
            return out;
        for (unsigned i = 0; i < count; ++i) {
            const auto* e = reinterpret_cast<const unsigned char*>(table.data()) + 12 * i;
            CopiedEntry entry{value16(e, le), value16(e + 2, le), value32(e + 4, le), {}};
            if (entry.tag == ExifIfdTag && exifIfd) {
                *exifIfd = value32(e + 8, le);
                continue;
            }
            const std::uint32_t size = tiffTypeSize(entry.type);
            // The export sets the orientation in place, as the one SHORT the tag should be.
            const bool oddOrientation = entry.tag == OrientationTag && (entry.type != Short || entry.count != 1);
            if (!keep(entry.tag) || oddOrientation || size == 0 || entry.count == 0 || entry.count > MaxValue / size)
                continue;
            const std::uint32_t bytes = size * entry.count;
            entry.value = bytes <= 4 ? std::string(reinterpret_cast<const char*>(e + 8), bytes) : read(value32(e + 8, le), bytes);
            if (entry.value.size() == bytes)
                out.push_back(std::move(entry));
        }
        std::stable_sort(out.begin(), out.end(), [](const CopiedEntry& a, const CopiedEntry& b) { return a.tag < b.tag; });
        return out;
    };
    std::uint32_t exifAt = 0;
    std::vector<CopiedEntry> ifd0 = entries(value32(h + 4, le), [](std::uint16_t tag) {
        switch (tag) {
        case 0x010E: case 0x010F: case 0x0110: case OrientationTag: case 0x011A: case 0x011B: case 0x0128:
        case 0x0131: case 0x0132: case 0x013B: case 0x8298: return true;
        default: return false;
        }
    }, &exifAt);
    std::vector<CopiedEntry> exif;
    if (exifAt != 0)
        exif = entries(exifAt, [](std::uint16_t tag) { return tag != 0xA005 && tag != 0x927C; }, nullptr);
    if (ifd0.empty() && exif.empty())
        return {};
    // The export writes its own pixel size into PixelXDimension and PixelYDimension, which an
    // Exif block should have and a TIFF's Exif directory seldom does.
    for (const std::uint16_t tag : {std::uint16_t(0xA002), std::uint16_t(0xA003)})
        if (!exif.empty() && std::none_of(exif.begin(), exif.end(), [tag](const CopiedEntry& e) { return e.tag == tag; }))
            exif.push_back({tag, Long, 1, std::string(4, '\0')});
    std::stable_sort(exif.begin(), exif.end(), [](const CopiedEntry& a, const CopiedEntry& b) { return a.tag < b.tag; });

    std::string tiff;
    const auto put16 = [&](std::string& out, std::uint32_t v) {
        const char a = char(v >> 8 & 0xFF), b = char(v & 0xFF);
        out += le ? b : a;
        out += le ? a : b;
    };
    const auto put32 = [&](std::string& out, std::uint32_t v) {
        if (le) {
            put16(out, v & 0xFFFF);
            put16(out, v >> 16);
        } else {
            put16(out, v >> 16);
            put16(out, v & 0xFFFF);
        }
    };
    if (!exif.empty())
        ifd0.push_back({ExifIfdTag, 4, 1, {}});  // the link, placed below
    std::stable_sort(ifd0.begin(), ifd0.end(), [](const CopiedEntry& a, const CopiedEntry& b) { return a.tag < b.tag; });
    const std::uint32_t ifd0At = 8;
    const std::uint32_t exifIfdAt = ifd0At + 2 + 12 * std::uint32_t(ifd0.size()) + 4;
    std::uint32_t dataAt = exifIfdAt + (exif.empty() ? 0 : 2 + 12 * std::uint32_t(exif.size()) + 4);
    std::string data;
    const auto directory = [&](const std::vector<CopiedEntry>& list) {
        std::string out;
        put16(out, std::uint32_t(list.size()));
        for (const CopiedEntry& e : list) {
            put16(out, e.tag);
            put16(out, e.type);
            put32(out, e.count);
            if (e.tag == ExifIfdTag) {
                put32(out, exifIfdAt);
            } else if (e.value.size() <= 4) {
                out += e.value + std::string(4 - e.value.size(), '\0');
            } else {
                put32(out, dataAt + std::uint32_t(data.size()));
                data += e.value;
                if (data.size() % 2)
                    data += '\0';
            }
        }
        put32(out, 0);  // no further directory: no thumbnail
        return out;
    };
    tiff += le ? "II" : "MM";
    put16(tiff, 42);
    put32(tiff, ifd0At);
    tiff += directory(ifd0);
    if (!exif.empty())
        tiff += directory(exif);
    tiff += data;
    if (tiff.size() + 6 > MaxPayload)
        return {};
    return std::string("Exif\0\0", 6) + tiff;
}
