#pragma once

// JPEGs that carry a camera's Exif data: make, model, lens model and focal length, as a camera
// writes them into IFD0 and the Exif IFD.

#include "jpegbytes.h"

#include <QImage>
#include <QList>

namespace cameraexif {

using namespace jpegbytes;

// One TIFF entry; data in the file's byte order, placed after the IFDs when over 4 bytes.
struct Tag {
    int tag;
    int type;
    quint32 count;
    QByteArray data;
};

inline Tag ascii(int tag, const QByteArray& text)
{
    return {tag, 2, quint32(text.size() + 1), text + '\0'};
}

inline Tag rational(int tag, quint32 num, quint32 den, bool le = false)
{
    return {tag, 5, 1, order32(num, le) + order32(den, le)};
}

inline Tag shortTag(int tag, int value, bool le = false)
{
    return {tag, 3, 1, order16(value, le) + QByteArray(2, '\0')};
}

inline Tag longTag(int tag, quint32 value, bool le = false)
{
    return {tag, 4, 1, order32(value, le)};
}

// What a camera writes of its sensor beside the focal length: FocalPlaneX/YResolution per
// inch and, where exifWidth is above 0, the size of the image it wrote (PixelX/YDimension).
inline QList<Tag> sensorTags(double pixelsPerInch, int exifWidth = 0, int exifHeight = 0, int focal35mm = 0)
{
    const quint32 num = quint32(pixelsPerInch * 1000 + 0.5);
    QList<Tag> tags{rational(0xA20E, num, 1000), rational(0xA20F, num, 1000), shortTag(0xA210, 2)};
    if (exifWidth > 0) {
        tags.append(longTag(0xA002, quint32(exifWidth)));
        tags.append(shortTag(0xA003, exifHeight));  // cameras write either type
    }
    if (focal35mm > 0)
        tags.append(shortTag(0xA405, focal35mm));
    return tags;
}

// An Exif APP1 segment: IFD0 (with a link to the Exif IFD when exif is not empty), the Exif
// IFD, then the values that do not fit their entries, and, when thumbnail is not empty, IFD1
// pointing at that JPEG after it, as a camera stores its thumbnail.
inline QByteArray exifBlock(const QList<Tag>& ifd0, const QList<Tag>& exif, bool le = false,
                            const QByteArray& thumbnail = {})
{
    QList<Tag> first = ifd0;
    const int ifd0Size = 2 + 12 * int(first.size() + (exif.isEmpty() ? 0 : 1)) + 4;
    const int exifAt = 8 + ifd0Size;
    const int exifSize = exif.isEmpty() ? 0 : 2 + 12 * int(exif.size()) + 4;
    if (!exif.isEmpty())
        first.append({0x8769, 4, 1, order32(exifAt, le)});
    const int dataAt = exifAt + exifSize;
    QByteArray data;
    auto write = [&](const QList<Tag>& tags) {
        QByteArray b = order16(int(tags.size()), le);
        for (const Tag& t : tags) {
            b += order16(t.tag, le) + order16(t.type, le) + order32(t.count, le);
            if (t.data.size() <= 4) {
                b += t.data + QByteArray(4 - t.data.size(), '\0');
            } else {
                b += order32(dataAt + data.size(), le);
                data += t.data;
            }
        }
        return b + QByteArray(4, '\0');
    };
    QByteArray a = write(first);
    const QByteArray b = exif.isEmpty() ? QByteArray() : write(exif);
    QByteArray ifd1;
    if (!thumbnail.isEmpty()) {
        const int ifd1At = 8 + int(a.size() + b.size() + data.size());
        a.replace(a.size() - 4, 4, order32(ifd1At, le));
        ifd1 = ifd({longEntry(0x0201, ifd1At + 2 + 2 * 12 + 4, le), longEntry(0x0202, thumbnail.size(), le)}, le) +
               thumbnail;
    }
    return segment(0xE1, exifId + tiffHeader(le, 8) + a + b + data + ifd1);
}

// image as a JPEG with the camera's data; focalMm in tenths of a millimetre are kept exactly.
// extra: more tags of the Exif IFD, such as sensorTags.
inline QByteArray cameraJpeg(const QImage& image, const QByteArray& make, const QByteArray& model,
                             const QByteArray& lens, double focalMm, const QList<Tag>& extra = {})
{
    QList<Tag> exif{rational(0x920A, quint32(focalMm * 10 + 0.5), 10)};
    if (!lens.isEmpty())
        exif.append(ascii(0xA434, lens));
    exif.append(extra);
    return spliceAfterSoi(encodedImage(image, "JPEG", 90), exifBlock({ascii(0x010F, make), ascii(0x0110, model)}, exif));
}

}  // namespace cameraexif
