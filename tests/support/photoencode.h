#pragma once

// Photos as phones and cameras save them besides JPEG, made in the test itself: HEIC and AVIF
// through libheif's own encoder (rotation and mirroring as the container's irot/imir, an Exif
// block, a thumbnail item), WebP through Qt with an EXIF chunk added, PNG through Qt with an
// eXIf chunk added, and TIFF written tag by
// tag so that IFD0 carries the camera's data. Users link PkgConfig::LIBHEIF.

#include "cameraexif.h"

#include <libheif/heif.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QList>

#include <algorithm>
#include <cstring>

namespace photoencode {

using cameraexif::Tag;

struct HeifOptions {
    heif_compression_format codec = heif_compression_HEVC;
    // As an Exif orientation value: the container's transforms that show the stored pixels
    // upright (6: a quarter turn clockwise). 1 for none.
    int orientation = 1;
    QByteArray exif;  // an Exif APP1 payload ("Exif\0\0" and TIFF data), or empty
    int thumbnailSide = 0;  // the thumbnail item's bounding box; 0 for none
    QImage thumbnailPicture;  // what the thumbnail shows; null: the picture itself
    int quality = 90;
    int bitDepth = 8;  // 10: as some phones save, from 16-bit samples
};

// Whether libheif here has an encoder for codec.
inline bool canEncode(heif_compression_format codec) { return heif_have_encoder_for_format(codec) != 0; }

// picture as libheif's interleaved RGB image of 8 or 10 bits; null when libheif refuses.
inline heif_image* heifImageOf(const QImage& picture, int bitDepth = 8)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    const heif_chroma chroma = bitDepth > 8 ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RGB;
    heif_image* image = nullptr;
    if (heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, chroma, &image).code != heif_error_Ok)
        return nullptr;
    heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), bitDepth);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    const int top = (1 << bitDepth) - 1;
    for (int y = 0; y < rgb.height(); ++y) {
        if (bitDepth == 8) {
            std::memcpy(plane + y * stride, rgb.constScanLine(y), std::size_t(rgb.width()) * 3);
            continue;
        }
        const uchar* in = rgb.constScanLine(y);
        uint8_t* out = plane + y * stride;
        for (int i = 0; i < rgb.width() * 3; ++i) {
            const int v = (in[i] * top + 127) / 255;
            out[2 * i] = uint8_t(v & 0xFF);
            out[2 * i + 1] = uint8_t(v >> 8);
        }
    }
    return image;
}

// The file's bytes; empty with the reason in error when libheif refuses.
inline QByteArray heifOf(const QImage& picture, const HeifOptions& options, QString* error = nullptr)
{
    const auto fail = [&](const heif_error& e) {
        if (error)
            *error = QString::fromUtf8(e.message);
        return QByteArray();
    };
    heif_image* image = heifImageOf(picture, options.bitDepth);
    if (!image)
        return fail(heif_error{heif_error_Memory_allocation_error, heif_suberror_Unspecified, "no image"});
    heif_error e{heif_error_Ok, heif_suberror_Unspecified, ""};
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    QByteArray out;
    e = heif_context_get_encoder_for_format(context, options.codec, &encoder);
    if (e.code == heif_error_Ok) {
        heif_encoder_set_lossy_quality(encoder, options.quality);
        if (options.codec == heif_compression_AV1) {
            // aom is slow at its default effort; 4:2:0 as cameras write it.
            heif_encoder_set_parameter(encoder, "speed", "8");
            heif_encoder_set_parameter(encoder, "chroma", "420");
        }
        heif_encoding_options* encoding = heif_encoding_options_alloc();
        encoding->image_orientation = heif_orientation(options.orientation);
        heif_image_handle* handle = nullptr;
        e = heif_context_encode_image(context, image, encoder, encoding, &handle);
        if (e.code == heif_error_Ok && !options.exif.isEmpty())
            e = heif_context_add_exif_metadata(context, handle, options.exif.constData(), int(options.exif.size()));
        heif_image* thumbImage = options.thumbnailPicture.isNull() ? nullptr : heifImageOf(options.thumbnailPicture);
        if (e.code == heif_error_Ok && options.thumbnailSide > 0) {
            heif_image_handle* thumb = nullptr;
            e = heif_context_encode_thumbnail(context, thumbImage ? thumbImage : image, handle, encoder, encoding,
                                              options.thumbnailSide, &thumb);
            if (thumb)
                heif_image_handle_release(thumb);
        }
        if (thumbImage)
            heif_image_release(thumbImage);
        if (handle)
            heif_image_handle_release(handle);
        heif_encoding_options_free(encoding);
        heif_encoder_release(encoder);
        if (e.code == heif_error_Ok) {
            heif_writer writer{};
            writer.writer_api_version = 1;
            writer.write = [](heif_context*, const void* data, size_t size, void* userdata) {
                static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), qsizetype(size));
                return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
            };
            e = heif_context_write(context, &writer, &out);
        }
    }
    heif_context_free(context);
    heif_image_release(image);
    if (e.code != heif_error_Ok)
        return fail(e);
    return out;
}

inline QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (8 * i));
    return b;
}

inline QByteArray le24(quint32 v) { return le32(v).left(3); }

// image as a WebP (lossy, through Qt's plugin); with exifTiff (TIFF data, "II" or "MM" on) it
// becomes an extended file with an EXIF chunk after the image, as cameras' converters write.
inline QByteArray webpOf(const QImage& image, const QByteArray& exifTiff = {})
{
    QByteArray simple;
    {
        QBuffer buffer(&simple);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "webp");
        writer.setQuality(90);
        if (!writer.write(image))
            return {};
    }
    if (exifTiff.isEmpty())
        return simple;
    const QByteArray bitstream = simple.mid(12);  // the VP8 chunk
    QByteArray vp8x = QByteArray("VP8X") + le32(10) + char(0x08) + QByteArray(3, '\0') + le24(quint32(image.width() - 1))
                    + le24(quint32(image.height() - 1));
    QByteArray exifChunk = QByteArray("EXIF") + le32(quint32(exifTiff.size())) + exifTiff;
    if (exifTiff.size() % 2)
        exifChunk += '\0';
    const QByteArray body = QByteArray("WEBP") + vp8x + bitstream + exifChunk;
    return QByteArray("RIFF") + le32(quint32(body.size())) + body;
}

// The PNG chunk CRC (CRC-32 of the type and data), bit by bit: independent of the reader's zlib.
inline quint32 pngCrc(const QByteArray& typeAndData)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : typeAndData) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFu;
}

inline QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (8 * (3 - i)));
    return b;
}

// image as a PNG (through Qt); with exifTiff (TIFF data, "II" or "MM" on) an eXIf chunk goes
// before the first IDAT, as phones write it. badCrc spoils the chunk's CRC, as a damaged copy.
inline QByteArray pngOf(const QImage& image, const QByteArray& exifTiff = {}, bool badCrc = false)
{
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (!writer.write(image))
            return {};
    }
    if (exifTiff.isEmpty())
        return png;
    const int idat = png.indexOf("IDAT");
    if (idat < 12)
        return {};
    const QByteArray typeAndData = QByteArray("eXIf") + exifTiff;
    const quint32 crc = pngCrc(typeAndData) ^ (badCrc ? 1u : 0u);
    const QByteArray chunk = be32(quint32(exifTiff.size())) + typeAndData + be32(crc);
    return png.left(idat - 4) + chunk + png.mid(idat - 4);
}

// The TIFF data of an Exif block made by cameraexif::exifBlock (its APP1 segment), for WebP.
inline QByteArray tiffOfExifSegment(const QByteArray& segment) { return segment.mid(4 + 6); }

// The Exif APP1 payload ("Exif\0\0" on) of such a segment, for HEIF.
inline QByteArray payloadOfExifSegment(const QByteArray& segment) { return segment.mid(4); }

// image as an uncompressed big-endian RGB TIFF in one strip, IFD0 after the pixels (as libtiff
// writes it) with ifd0 tags added (orientation, make, model) and an Exif IFD with exif.
inline QByteArray tiffOf(const QImage& picture, const QList<Tag>& extraIfd0, const QList<Tag>& exif)
{
    using cameraexif::order16;
    using cameraexif::order32;
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    QByteArray pixels;
    for (int y = 0; y < rgb.height(); ++y)
        pixels.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
    const quint32 pixelsAt = 8;
    QList<Tag> ifd0 = {
        cameraexif::longTag(0x0100, quint32(rgb.width())),
        cameraexif::longTag(0x0101, quint32(rgb.height())),
        {0x0102, 3, 3, order16(8, false) + order16(8, false) + order16(8, false)},
        cameraexif::shortTag(0x0103, 1),
        cameraexif::shortTag(0x0106, 2),
        cameraexif::longTag(0x0111, pixelsAt),
        cameraexif::shortTag(0x0115, 3),
        cameraexif::longTag(0x0116, quint32(rgb.height())),
        cameraexif::longTag(0x0117, quint32(pixels.size())),
    };
    ifd0.append(extraIfd0);
    const bool withExif = !exif.isEmpty();
    if (withExif)
        ifd0.append({0x8769, 4, 1, QByteArray(4, '\0')});  // filled in below
    std::sort(ifd0.begin(), ifd0.end(), [](const Tag& a, const Tag& b) { return a.tag < b.tag; });
    quint32 ifd0At = pixelsAt + quint32(pixels.size());
    ifd0At += ifd0At % 2;
    const quint32 ifd0Size = 2 + 12 * quint32(ifd0.size()) + 4;
    const quint32 exifAt = ifd0At + ifd0Size;
    const quint32 exifSize = withExif ? 2 + 12 * quint32(exif.size()) + 4 : 0;
    quint32 dataAt = exifAt + exifSize;
    QByteArray data;
    const auto write = [&](const QList<Tag>& tags) {
        QByteArray b = order16(int(tags.size()), false);
        for (const Tag& t : tags) {
            QByteArray value = t.tag == 0x8769 ? order32(exifAt, false) : t.data;
            b += order16(t.tag, false) + order16(t.type, false) + order32(t.count, false);
            if (value.size() <= 4) {
                b += value + QByteArray(4 - value.size(), '\0');
            } else {
                b += order32(dataAt + quint32(data.size()), false);
                data += value;
                if (data.size() % 2)
                    data += '\0';
            }
        }
        return b + QByteArray(4, '\0');
    };
    const QByteArray first = write(ifd0);
    const QByteArray second = withExif ? write(exif) : QByteArray();
    QByteArray file = QByteArray("MM") + order16(42, false) + order32(ifd0At, false) + pixels;
    file += QByteArray(int(ifd0At) - file.size(), '\0');
    return file + first + second + data;
}

}  // namespace photoencode
