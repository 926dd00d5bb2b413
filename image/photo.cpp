/*
 * Turns decoded images by quarter and half turns, and runs photo loads through a PhotoFile opened
 * for each call. The load path asks PhotoFile for upright pixels and does not use the turning code
 * here. That code serves callers who hold an image already: correctOrientation gets the angle from
 * the file's Exif orientation and passes it to rotateImage. A decoder keeps only its size limit
 * between calls.
 */
#include "image/photo.h"

#include "image/jpegdecode.h"
#include "image/jpegorientation.h"
#include "image/photofile.h"
#include "image/turnpixels.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace {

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

// The half turn done in place: row y swaps with row h - 1 - y, each reversed.
void halfTurnInPlace(QImage& image)
{
    // The temporary is gone after this assignment, so bits() below copies the pixels only when
    // another image still shares them.
    image = turnSource(image);
    const int w = image.width();
    const int h = image.height();
    uchar* const bits = image.bits();  // detaches a shared image
    if (!bits)
        throw std::runtime_error("Not enough memory to turn the image");
    const qsizetype stride = image.bytesPerLine();
    constexpr quint32 Opaque = 0xFF000000u;
    auto row = [&](int y) { return reinterpret_cast<quint32*>(bits + y * stride); };
    for (int top = 0, bottom = h - 1; top < bottom; ++top, --bottom) {
        quint32* const a = row(top);
        quint32* const b = row(bottom);
        // With w = 3, a[0] swaps with b[2], a[1] with b[1] and a[2] with b[0].
        for (int x = 0; x < w; ++x) {
            const quint32 t = a[x];
            a[x] = b[w - 1 - x] | Opaque;
            b[w - 1 - x] = t | Opaque;
        }
    }
    // An odd height leaves one row without a partner: for h = 5 the loop swaps rows 0 and 4, then
    // 1 and 3, and row 2 is only reversed.
    if (h % 2 == 1)
        reverseRowOpaque(reinterpret_cast<uchar*>(row(h / 2)), w);
    // Both 32-bit formats lay out a pixel alike and every alpha is now 255, so a new label is
    // enough.
    image.reinterpretAsFormat(QImage::Format_RGB32);
}

void quarterTurn(QImage& image, bool clockwise)
{
    const QImage src = turnSource(image);
    QImage dest(src.height(), src.width(), QImage::Format_RGB32);
    if (dest.isNull())
        throw std::runtime_error("Not enough memory to turn the image");
    // Strips of rows, as the decoder hands them over, keep the rows being read in the cache.
    constexpr int StripRows = 32;
    // The last strip may be shorter: 100 rows give strips of 32, 32, 32 and 4.
    for (int y = 0; y < src.height(); y += StripRows) {
        const PixelRows rows{src.constScanLine(y), src.bytesPerLine(), src.width(), std::min(StripRows, src.height() - y)};
        placeQuarterTurned(rows, y, src.height(), clockwise, dest.bits(), dest.bytesPerLine());
    }
    // Replaced only once the turn is complete, so image keeps its content if an allocation above
    // fails.
    image = std::move(dest);
}

}  // namespace

void rotateImage(QImage& image, int angle)
{
    if (image.isNull())
        return;
    if (angle == 180)
        halfTurnInPlace(image);
    else if (angle == 90 || angle == 270)
        quarterTurn(image, angle == 90);
}

void correctOrientation(QImage& picture, const std::string& path)
{
    // picture must still be in stored order, as decode leaves it; one from load is already upright
    // and would be turned twice.
    const int angle = turnForOrientation(readJpegOrientation(path));
    if (angle != 0)
        rotateImage(picture, angle);
}

PhotoDecoder::PhotoDecoder(qint64 maxImageBytes)
    : maxImageBytes_(maxImageBytes)
{
}

PhotoLoad PhotoDecoder::load(const std::string& path, QImage& photo)
{
    return read(path, photo, true);
}

void PhotoDecoder::decode(const std::string& path, QImage& photo)
{
    // The returned PhotoLoad is dropped, so a caller that needs the damage text or the camera has
    // to use load.
    read(path, photo, false);
}

PhotoLoad PhotoDecoder::read(const std::string& path, QImage& photo, bool upright)
{
    PhotoFile file(path);
    PhotoLoad load = file.decode(photo, maxImageBytes_, upright);
    load.camera = file.camera();
    return load;
}
