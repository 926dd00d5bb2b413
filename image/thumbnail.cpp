#include "image/thumbnail.h"

#include "image/jpegorientation.h"
#include "image/photo.h"
#include "image/photoreader.h"

#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// Side of the decoded thumbnail for one fitted side: enough device pixels to fill it, never
// more than the photo has.
int decodedSide(int fitted, double devicePixelRatio, int full)
{
    const double wanted = std::ceil(fitted * devicePixelRatio);
    return std::clamp(static_cast<int>(std::min<double>(wanted, full)), 1, std::max(full, 1));
}

}  // namespace

Thumbnail decodeThumbnail(const std::string& path, double devicePixelRatio)
{
    PhotoSource source(path);
    QImageReader& reader = source.reader();
    const QSize stored = reader.size();  // from the header; no pixels decoded yet
    if (!stored.isValid() || stored.isEmpty())
        throw std::runtime_error(source.errorText());

    const int angle = turnForOrientation(readJpegOrientation(path));
    const bool quarterTurn = angle == 90 || angle == 270;
    const QSize upright = quarterTurn ? stored.transposed() : stored;

    Thumbnail thumb;
    thumb.fitted = fitThumbnail(upright.width(), upright.height());

    const double ratio = std::isfinite(devicePixelRatio) && devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    QSize wanted(decodedSide(thumb.fitted.width, ratio, upright.width()),
                 decodedSide(thumb.fitted.height, ratio, upright.height()));
    if (quarterTurn)
        wanted.transpose();
    // The JPEG decoder scales by M/8 inside the IDCT to the smallest size that still covers
    // the request, then smooths the rest; most of the photo is never expanded to pixels.
    if (wanted != stored)
        reader.setScaledSize(wanted);

    if (!reader.read(&thumb.image))
        throw std::runtime_error(source.errorText());
    rotateImage(thumb.image, angle);
    return thumb;
}
