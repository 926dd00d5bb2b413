#include "image/photo.h"

#include "image/jpegorientation.h"
#include "image/photoreader.h"

#include <QImageReader>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace {

// Pixels are turned as 32-bit words; an alpha byte is forced opaque on the way.
constexpr quint32 Opaque = 0xFF000000u;

// Side of the square tiles a quarter turn works in: a 32 x 32 tile of 4-byte pixels is
// 4 KiB on each side, so the column walk through the source stays in the L1 cache.
constexpr int Tile = 32;

// The source in a 32-bit layout the turn can read directly, keeping the stored RGB.
QImage turnSource(const QImage& image)
{
    if (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32)
        return image;
    QImage converted = image.convertToFormat(QImage::Format_ARGB32);
    if (converted.isNull())
        throw std::runtime_error("Not enough memory to turn the image");
    return converted;
}

// Makes dest an unshared RGB32 image of the given size, keeping its buffer when it fits.
void prepareDestination(QImage& dest, int width, int height)
{
    if (dest.width() == width && dest.height() == height && dest.format() == QImage::Format_RGB32
        && dest.isDetached())
        return;
    dest = QImage();  // let the old buffer go before asking for the new one
    dest = QImage(width, height, QImage::Format_RGB32);
    if (dest.isNull())
        throw std::runtime_error("Not enough memory to turn the image");
}

// Writes the quarter turn (90 clockwise, 270 counter-clockwise) of src into dest, an
// RGB32 image of the swapped size. Works tile by tile so reads and writes stay in cache.
void quarterTurn(const QImage& src, QImage& dest, bool clockwise)
{
    const int w = src.width();
    const int h = src.height();
    const uchar* const srcBits = src.constBits();
    const qsizetype srcStride = src.bytesPerLine();
    uchar* const destBits = dest.bits();
    const qsizetype destStride = dest.bytesPerLine();

    for (int y0 = 0; y0 < h; y0 += Tile) {
        const int y1 = std::min(h, y0 + Tile);
        for (int x0 = 0; x0 < w; x0 += Tile) {
            const int x1 = std::min(w, x0 + Tile);
            for (int x = x0; x < x1; ++x) {
                // Source column x becomes destination row x (90) or row w - 1 - x (270).
                const int destRow = clockwise ? x : w - 1 - x;
                auto* out = reinterpret_cast<quint32*>(destBits + destRow * destStride);
                const uchar* in = srcBits + y0 * srcStride + x * 4;
                if (clockwise) {
                    for (int y = y0; y < y1; ++y, in += srcStride)
                        out[h - 1 - y] = *reinterpret_cast<const quint32*>(in) | Opaque;
                } else {
                    for (int y = y0; y < y1; ++y, in += srcStride)
                        out[y] = *reinterpret_cast<const quint32*>(in) | Opaque;
                }
            }
        }
    }
}

// The half turn done in place: row y swaps with row h - 1 - y, each reversed.
void halfTurnInPlace(QImage& image)
{
    image = turnSource(image);
    const int w = image.width();
    const int h = image.height();
    uchar* const bits = image.bits();  // detaches a shared image
    if (!bits)
        throw std::runtime_error("Not enough memory to turn the image");
    const qsizetype stride = image.bytesPerLine();
    auto row = [&](int y) { return reinterpret_cast<quint32*>(bits + y * stride); };
    for (int top = 0, bottom = h - 1; top < bottom; ++top, --bottom) {
        quint32* const a = row(top);
        quint32* const b = row(bottom);
        for (int x = 0; x < w; ++x) {
            const quint32 t = a[x];
            a[x] = b[w - 1 - x] | Opaque;
            b[w - 1 - x] = t | Opaque;
        }
    }
    if (h % 2 == 1) {
        quint32* const middle = row(h / 2);
        std::reverse(middle, middle + w);
        std::for_each(middle, middle + w, [](quint32& p) { p |= Opaque; });
    }
    image.reinterpretAsFormat(QImage::Format_RGB32);
}

// Turns image by angle, using spare as the destination of a quarter turn; on return
// image holds the turned picture and spare the buffer it no longer needs.
void turn(QImage& image, int angle, QImage& spare)
{
    if (image.isNull())
        return;
    if (angle == 180) {
        halfTurnInPlace(image);
        return;
    }
    if (angle != 90 && angle != 270)
        return;
    const QImage src = turnSource(image);
    prepareDestination(spare, src.height(), src.width());
    quarterTurn(src, spare, angle == 90);
    std::swap(image, spare);
}

}  // namespace

int turnForOrientation(int orientation)
{
    switch (orientation) {
    case 3: return 180;
    case 6: return 90;
    case 8: return 270;
    default: return 0;
    }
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

PhotoSource::PhotoSource(const std::string& path)
    : file_(QString::fromStdString(path))
{
    // Qt's default limit of 128 MB refuses photos above about 32 MP. 1 GiB admits 256 MP in
    // 32-bit pixels while an absurd header (100000 x 100000) is still refused before any
    // pixel memory is taken. Set once: the limit is process-wide.
    static const bool limitSet = [] {
        QImageReader::setAllocationLimit(1024);
        return true;
    }();
    (void)limitSet;

    if (!file_.open(QIODevice::ReadOnly))
        throw std::runtime_error(file_.errorString().toStdString());
    reader_.setDevice(&file_);
    const QByteArray format = imageFormatForPath(path);
    if (!format.isEmpty()) {
        // The extension alone picks the decoder, as the open dialog and the browser promise.
        reader_.setFormat(format);
        reader_.setAutoDetectImageFormat(false);
    }
    // The orientation tag is applied by us; Qt applying it too would turn the photo twice.
    reader_.setAutoTransform(false);
}

std::string PhotoSource::errorText() const
{
    // A header the decoder cannot make sense of leaves the reader with "Unknown error".
    if (reader_.error() == QImageReader::UnknownError || reader_.errorString().isEmpty())
        return "Unable to read image data";
    return reader_.errorString().toStdString();
}

void rotateImage(QImage& image, int angle)
{
    QImage dest;
    turn(image, angle, dest);
}

void correctOrientation(QImage& picture, const std::string& path)
{
    const int angle = turnForOrientation(readJpegOrientation(path));
    if (angle != 0)
        rotateImage(picture, angle);
}

void PhotoDecoder::decode(const std::string& path, QImage& photo)
{
    PhotoSource source(path);
    // Decoding into the spare buffer keeps photo intact on failure; the reader reuses the
    // spare's memory when it already has the right size and format.
    if (!source.reader().read(&spare_))
        throw std::runtime_error(source.errorText());
    std::swap(photo, spare_);
}

void PhotoDecoder::correctOrientation(QImage& photo, const std::string& path)
{
    const int angle = turnForOrientation(readJpegOrientation(path));
    if (angle != 0)
        turn(photo, angle, spare_);
}
