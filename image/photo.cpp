#include "image/photo.h"

#include "image/jpegorientation.h"
#include "image/photoreader.h"

#include <QColorSpace>
#include <QFileInfo>
#include <QImageReader>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace {

// Pixels are turned as 32-bit words; an alpha byte is forced opaque on the way.
constexpr quint32 Opaque = 0xFF000000u;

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

// The turn of the pixels in columns [x0, x1) and rows [y0, y1), one at a time, tile by tile.
void quarterTurnPixels(const QImage& src, QImage& dest, bool clockwise, int x0, int x1, int y0, int y1)
{
    const int w = src.width();
    const int h = src.height();
    const uchar* const srcBits = src.constBits();
    const qsizetype srcStride = src.bytesPerLine();
    uchar* const destBits = dest.bits();
    const qsizetype destStride = dest.bytesPerLine();
    constexpr int T = 32;
    for (int ty = y0; ty < y1; ty += T) {
        const int tyEnd = std::min(y1, ty + T);
        for (int tx = x0; tx < x1; tx += T) {
            const int txEnd = std::min(x1, tx + T);
            for (int x = tx; x < txEnd; ++x) {
                // Source column x becomes destination row x (90) or row w - 1 - x (270).
                auto* out = reinterpret_cast<quint32*>(destBits + qsizetype(clockwise ? x : w - 1 - x) * destStride);
                const uchar* in = srcBits + qsizetype(ty) * srcStride + qsizetype(x) * 4;
                for (int y = ty; y < tyEnd; ++y, in += srcStride)
                    out[clockwise ? h - 1 - y : y] = *reinterpret_cast<const quint32*>(in) | Opaque;
            }
        }
    }
}

// Writes the quarter turn (90 clockwise, 270 counter-clockwise) of src into dest, an
// RGB32 image of the swapped size: source (x, y) goes to (h - 1 - y, x) for 90 and to
// (y, w - 1 - x) for 270.
void quarterTurn(const QImage& src, QImage& dest, bool clockwise)
{
    const int w = src.width();
    const int h = src.height();
    int blockedWidth = 0;
    int blockedHeight = 0;
#if defined(__SSE2__)
    // Blocks of 4 x 4 pixels: four 16-byte loads, a transpose in registers, four 16-byte
    // stores, instead of sixteen single-pixel reads and writes.
    blockedWidth = w & ~3;
    blockedHeight = h & ~3;
    const uchar* const srcBits = src.constBits();
    const qsizetype srcStride = src.bytesPerLine();
    uchar* const destBits = dest.bits();
    const qsizetype destStride = dest.bytesPerLine();
    const __m128i opaque = _mm_set1_epi32(int(Opaque));
    // Square tiles: the source rows of a tile and the destination lines it fills stay in
    // the cache while the tile is done.
    constexpr int Tile = 128;
    for (int ty = 0; ty < blockedHeight; ty += Tile) {
        const int tyEnd = std::min(blockedHeight, ty + Tile);
        for (int tx = 0; tx < blockedWidth; tx += Tile) {
            const int txEnd = std::min(blockedWidth, tx + Tile);
            for (int y = ty; y < tyEnd; y += 4) {
                const uchar* const row = srcBits + qsizetype(y) * srcStride;
                for (int x = tx; x < txEnd; x += 4) {
                    const uchar* const in = row + qsizetype(x) * 4;
                    const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
                    const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + srcStride));
                    const __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * srcStride));
                    const __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * srcStride));
                    const __m128i lo01 = _mm_unpacklo_epi32(r0, r1);
                    const __m128i lo23 = _mm_unpacklo_epi32(r2, r3);
                    const __m128i hi01 = _mm_unpackhi_epi32(r0, r1);
                    const __m128i hi23 = _mm_unpackhi_epi32(r2, r3);
                    // column[i] holds source column x + i, rows y .. y + 3.
                    __m128i column[4] = {_mm_unpacklo_epi64(lo01, lo23), _mm_unpackhi_epi64(lo01, lo23),
                                         _mm_unpacklo_epi64(hi01, hi23), _mm_unpackhi_epi64(hi01, hi23)};
                    for (int i = 0; i < 4; ++i) {
                        column[i] = _mm_or_si128(column[i], opaque);
                        if (clockwise) {
                            // Rows y .. y + 3 land reversed in destination columns h - 4 - y .. h - 1 - y.
                            uchar* out = destBits + qsizetype(x + i) * destStride + qsizetype(h - 4 - y) * 4;
                            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi32(column[i], 0x1B));
                        } else {
                            uchar* out = destBits + qsizetype(w - 1 - x - i) * destStride + qsizetype(y) * 4;
                            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), column[i]);
                        }
                    }
                }
            }
        }
    }
#endif
    // What the blocks left: the last w % 4 columns and the last h % 4 rows (or everything).
    quarterTurnPixels(src, dest, clockwise, blockedWidth, w, 0, h);
    quarterTurnPixels(src, dest, clockwise, 0, blockedWidth, blockedHeight, h);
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

// Resets what a decoder may leave on an image besides its pixels.
void clearMetadata(QImage& image)
{
    if (image.isNull())
        return;
    const QImage blank(1, 1, QImage::Format_RGB32);
    image.setColorSpace(QColorSpace());
    for (const QString& key : image.textKeys())
        image.setText(key, QString());  // Qt has no way to remove a key
    image.setDotsPerMeterX(blank.dotsPerMeterX());
    image.setDotsPerMeterY(blank.dotsPerMeterY());
    image.setOffset(QPoint());
    image.setDevicePixelRatio(1.0);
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

    const QFileInfo info(file_.fileName());
    if (info.exists() && !info.isFile() && !info.isDir())
        throw std::runtime_error("Not a regular file");  // a FIFO would block the open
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
    // spare's memory when it already has the right size and format. It overwrites the
    // metadata only where the new file has its own, so the previous photo's goes first.
    if (spare_.isDetached())
        clearMetadata(spare_);
    else
        spare_ = QImage();  // shared with a copy elsewhere: clearing would copy it first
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
