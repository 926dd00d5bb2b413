#include "image/thumbnail.h"

#include "image/photo.h"
#include "image/photofile.h"
#include "image/photoreader.h"
#include "image/thumbcache.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace {

double usableRatio(double devicePixelRatio)
{
    return std::isfinite(devicePixelRatio) && devicePixelRatio > 0 ? std::min(devicePixelRatio, 8.0) : 1.0;
}

// Whether a picture has the photo's shape, to a pixel of rounding.
bool previewMatchesShape(QSize picture, QSize photo)
{
    return !picture.isEmpty() && !photo.isEmpty()
        && std::abs(double(picture.width()) * photo.height() / photo.width() - picture.height()) <= 1.0;
}

// Side of the cell's picture in device pixels for one fitted side: enough to fill it, never
// more than the photo has.
int decodedSide(int fitted, double devicePixelRatio, int full)
{
    const double wanted = std::ceil(fitted * devicePixelRatio);
    return std::clamp(static_cast<int>(std::min<double>(wanted, full)), 1, std::max(full, 1));
}

QSize cellPixels(ThumbSize fitted, double ratio, QSize upright)
{
    return {decodedSide(fitted.width, ratio, upright.width()), decodedSide(fitted.height, ratio, upright.height())};
}

// The size the cache holds for an upright photo: the longest side at most the cache's, never
// enlarged.
QSize cacheSize(QSize upright, int maxSide)
{
    const int longest = std::max(upright.width(), upright.height());
    if (longest <= maxSide)
        return upright;
    const double s = double(maxSide) / longest;
    return {std::max(1, int(std::lround(upright.width() * s))), std::max(1, int(std::lround(upright.height() * s)))};
}

QImage scaledTo(const QImage& image, QSize size)
{
    if (image.size() == size)
        return image;
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// What the headers tell of a photo: its stored size, the turn that makes it upright and
// the picture the file carries of itself (a JPEG's Exif preview, a HEIF file's thumbnail item).
struct PhotoFacts {
    QSize stored;
    int angle = 0;
    std::string preview;
    QSize thumbnailItem;

    QSize upright() const { return angle == 90 || angle == 270 ? stored.transposed() : stored; }
};

PhotoFacts readFacts(PhotoFile& file)
{
    PhotoFacts facts;
    const PhotoInfo info = file.info();
    facts.stored = info.stored;
    facts.angle = info.turn();
    if (info.previewLength > 0)
        facts.preview = file.jpegHeader().preview;
    facts.thumbnailItem = info.thumbnailSize;
    return facts;
}

// The cell's picture from the camera's preview or the file's thumbnail item, or a null image
// when there is none or it is damaged, of another shape or too small for the cell.
QImage previewPicture(PhotoFile& file, const PhotoFacts& facts, QSize cell)
{
    if (!facts.thumbnailItem.isEmpty()) {
        if (facts.thumbnailItem.width() < cell.width() || facts.thumbnailItem.height() < cell.height())
            return {};
        const QImage item = file.preview();  // upright by the container's transforms
        if (item.isNull() || !previewMatchesShape(item.size(), facts.upright()))
            return {};
        return scaledTo(item, cell);
    }
    if (facts.preview.empty())
        return {};
    QImage preview;
    if (!preview.loadFromData(reinterpret_cast<const uchar*>(facts.preview.data()),
                              static_cast<int>(facts.preview.size()), "jpeg"))
        return {};
    QImage cropped = cropPreviewToPhoto(preview, facts.stored);
    if (cropped.isNull())
        return {};
    rotateImage(cropped, facts.angle);
    if (cropped.width() < cell.width() || cropped.height() < cell.height())
        return {};
    return scaledTo(cropped, cell);
}

Thumbnail decodeInto(PhotoFile& file, const PhotoFacts& facts, double ratio, const ThumbnailCache* cache)
{
    Thumbnail thumb;
    const QSize upright = facts.upright();
    thumb.fitted = fitThumbnail(upright.width(), upright.height());
    const QSize cell = cellPixels(thumb.fitted, ratio, upright);
    const QSize large = cache ? cacheSize(upright, cache->maxSide()) : QSize();
    const QSize cover = cache ? cell.expandedTo(large) : cell;
    const QImage decoded = file.decodeReduced(cover, &thumb.incomplete);
    if (cache && !thumb.incomplete) {
        std::int64_t mtime = 0;
        const QString qpath = QString::fromStdString(file.path());
        if (photoModificationTime(file.handle(), mtime))
            cache->write(qpath, mtime, scaledTo(decoded, large));
    }
    thumb.image = scaledTo(decoded, cell);
    thumb.source = ThumbSource::Decoded;
    return thumb;
}

}  // namespace

QImage cropPreviewToPhoto(const QImage& preview, QSize storedSize)
{
    if (preview.isNull() || storedSize.isEmpty())
        return {};
    const double photoAspect = double(storedSize.width()) / storedSize.height();
    const double previewAspect = double(preview.width()) / preview.height();
    if (std::abs(photoAspect / previewAspect - 1.0) < 0.02)
        return preview;
    // A camera pads a preview to its own frame, which has the photo's lie: a portrait
    // preview of a landscape photo (or the other way) shows some other picture.
    const auto lie = [](double aspect) { return aspect > 1.02 ? 1 : aspect < 0.98 ? -1 : 0; };
    if (lie(photoAspect) * lie(previewAspect) < 0)
        return {};
    // The content's first and last line along the bars is left out as well: the preview's
    // compression blurs the bars into it.
    QRect content;
    QRect withoutSeams;
    if (photoAspect > previewAspect) {  // bars above and below
        const int h = std::max(1, int(std::lround(preview.width() / photoAspect)));
        content = QRect(0, (preview.height() - h) / 2, preview.width(), h);
        withoutSeams = h > 4 ? content.adjusted(0, 1, 0, -1) : content;
    } else {  // bars left and right
        const int w = std::max(1, int(std::lround(preview.height() * photoAspect)));
        content = QRect((preview.width() - w) / 2, 0, w, preview.height());
        withoutSeams = w > 4 ? content.adjusted(1, 0, -1, 0) : content;
    }
    // The bars must be dark: a preview of a crop or of another picture is not used.
    const QImage rgb = preview.convertToFormat(QImage::Format_RGB32);
    std::int64_t sum = 0;
    std::int64_t pixels = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            if (content.contains(x, y))
                continue;
            sum += qGray(row[x]);
            ++pixels;
        }
    }
    if (pixels > 0 && sum > 24 * pixels)
        return {};
    return rgb.copy(withoutSeams);
}

Thumbnail decodeThumbnail(const std::string& path, double devicePixelRatio)
{
    PhotoFile file(path);
    return decodeInto(file, readFacts(file), usableRatio(devicePixelRatio), nullptr);
}

Thumbnail quickThumbnail(const std::string& path, double devicePixelRatio, const ThumbnailCache& cache)
{
    const double ratio = usableRatio(devicePixelRatio);
    PhotoFile file(path);
    const PhotoFacts facts = readFacts(file);
    const QSize upright = facts.upright();
    Thumbnail thumb;
    thumb.fitted = fitThumbnail(upright.width(), upright.height());
    const QSize cell = cellPixels(thumb.fitted, ratio, upright);

    std::int64_t mtime = 0;
    const QString qpath = QString::fromStdString(path);
    if (photoModificationTime(file.handle(), mtime)) {
        const QImage cached = cache.read(qpath, mtime);
        // An entry too small for the cell (a high-density screen) is passed over.
        if (!cached.isNull() && cached.width() >= cell.width() && cached.height() >= cell.height()) {
            thumb.image = scaledTo(cached, cell);
            thumb.source = ThumbSource::Cache;
            return thumb;
        }
    }
    QImage preview = previewPicture(file, facts, cell);
    if (!preview.isNull()) {
        thumb.image = std::move(preview);
        thumb.source = ThumbSource::ExifPreview;
        return thumb;
    }
    return decodeInto(file, facts, ratio, &cache);
}

Thumbnail decodeAndCacheThumbnail(const std::string& path, double devicePixelRatio, const ThumbnailCache& cache)
{
    PhotoFile file(path);
    return decodeInto(file, readFacts(file), usableRatio(devicePixelRatio), &cache);
}
