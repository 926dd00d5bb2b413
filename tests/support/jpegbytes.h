#pragma once

// Builders for small JPEG byte sequences: marker segments, Exif APP1 payloads and whole
// photos with an orientation tag spliced in.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QList>

#include <cstdint>

namespace jpegbytes {

inline QByteArray be16(int v)
{
    QByteArray b(2, '\0');
    b[0] = char((v >> 8) & 0xFF);
    b[1] = char(v & 0xFF);
    return b;
}

inline QByteArray order16(int v, bool littleEndian)
{
    QByteArray b = be16(v);
    if (littleEndian)
        std::swap(b[0], b[1]);
    return b;
}

inline QByteArray order32(std::int64_t v, bool littleEndian)
{
    const auto u = static_cast<std::uint32_t>(v);
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[littleEndian ? i : 3 - i] = char((u >> (8 * i)) & 0xFF);
    return b;
}

inline QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (int v : list)
        b.append(char(v));
    return b;
}

inline const QByteArray soi = bytes({0xFF, 0xD8});
inline const QByteArray eoi = bytes({0xFF, 0xD9});

// A marker segment: FF, the code, the big-endian length (payload + 2), the payload.
inline QByteArray segment(int marker, const QByteArray& payload)
{
    return bytes({0xFF, marker}) + be16(int(payload.size()) + 2) + payload;
}

struct IfdEntry {
    int tag;
    int type;      // 3 SHORT, 4 LONG
    QByteArray value;  // the 4-byte value field, already in the file's byte order
};

inline IfdEntry shortEntry(int tag, int value, bool le)
{
    return {tag, 3, order16(value, le) + QByteArray(2, '\0')};
}

inline IfdEntry longEntry(int tag, std::int64_t value, bool le)
{
    return {tag, 4, order32(value, le)};
}

inline QByteArray ifd(const QList<IfdEntry>& entries, bool le, int count = -1,
                      const QByteArray& next = QByteArray(4, '\0'))
{
    QByteArray b = order16(count < 0 ? int(entries.size()) : count, le);
    for (const IfdEntry& e : entries)
        b += order16(e.tag, le) + order16(e.type, le) + order32(1, le) + e.value;
    return b + next;
}

// TIFF header with the given byte-order bytes and IFD0 offset.
inline QByteArray tiffHeader(bool le, std::int64_t ifdOffset, const QByteArray& orderMark = {})
{
    const QByteArray mark = orderMark.isEmpty() ? QByteArray(le ? "II" : "MM") : orderMark;
    return mark + order16(42, le) + order32(ifdOffset, le);
}

inline const QByteArray exifId = QByteArray("Exif\0\0", 6);

// An APP1 Exif segment whose IFD0 follows the header directly (offset 8).
inline QByteArray exifSegment(const QList<IfdEntry>& entries, bool le)
{
    return segment(0xE1, exifId + tiffHeader(le, 8) + ifd(entries, le));
}

inline QByteArray orientationExif(int orientation, bool le = false)
{
    return exifSegment({shortEntry(0x0100, 40, le), shortEntry(0x0112, orientation, le)}, le);
}

// An APP1 Exif segment whose IFD0 holds the orientation tag alone.
inline QByteArray orientationOnlyExif(int orientation, bool le = false)
{
    return exifSegment({shortEntry(0x0112, orientation, le)}, le);
}

inline QByteArray jfifApp0()
{
    return segment(0xE0, QByteArray("JFIF\0", 5) + bytes({1, 1, 0, 0, 1, 0, 1, 0, 0}));
}

// The segments of a plain baseline JPEG up to the start of its entropy-coded data.
inline QByteArray plainJpegHeaders()
{
    QByteArray dqt = bytes({0x00});
    dqt += QByteArray(64, char(1));
    const QByteArray sof0 = bytes({8, 0, 8, 0, 8, 1, 1, 0x11, 0});
    const QByteArray dht = bytes({0x00, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const QByteArray sos = bytes({1, 1, 0x00, 0, 63, 0});
    return jfifApp0() + segment(0xDB, dqt) + segment(0xC0, sof0) + segment(0xC4, dht) + segment(0xDA, sos);
}

// image encoded as format ("JPEG", "PNG", ...) at quality (-1: the encoder's default); empty
// when encoding fails.
inline QByteArray encodedImage(const QImage& image, const char* format, int quality = -1)
{
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format, quality))
        return {};
    return encoded;
}

// jpeg with the segment inserted directly after SOI, where readers look for Exif first.
inline QByteArray spliceAfterSoi(const QByteArray& jpeg, const QByteArray& inserted)
{
    return jpeg.left(2) + inserted + jpeg.mid(2);
}

// A JPEG encoding of image with an Exif segment carrying orientation spliced in after
// SOI; orientation < 0 leaves the file without Exif.
inline QByteArray jpegOf(const QImage& image, int orientation, int quality = 95)
{
    const QByteArray encoded = encodedImage(image, "JPEG", quality);
    if (orientation < 0)
        return encoded;
    return spliceAfterSoi(encoded, orientationExif(orientation));
}

inline QByteArray pngOf(const QImage& image)
{
    return encodedImage(image, "PNG");
}

}  // namespace jpegbytes
