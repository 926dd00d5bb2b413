#include "ui/zoomedphoto.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

const QRgb Silver = qRgb(0xC0, 0xC0, 0xC0);

// For each device pixel along one axis, the photo pixel under its centre, or -1.
void sampleAxis(std::vector<int>& index, int devicePixels, qreal ratio, double offset, double scale,
                int photoPixels)
{
    index.resize(static_cast<std::size_t>(devicePixels));
    for (int d = 0; d < devicePixels; ++d) {
        const double p = std::floor(((d + 0.5) / ratio - offset) * scale);
        index[static_cast<std::size_t>(d)] = p >= 0.0 && p < photoPixels ? static_cast<int>(p) : -1;
    }
}

// The first and one past the last entry that lies on the photo; the mapping is monotonic, so
// those between lie on it too.
std::pair<int, int> onPhoto(const std::vector<int>& index)
{
    const auto first = std::find_if(index.begin(), index.end(), [](int i) { return i >= 0; });
    const auto last = std::find_if(first, index.end(), [](int i) { return i < 0; });
    return {static_cast<int>(first - index.begin()), static_cast<int>(last - index.begin())};
}

}  // namespace

QRgb overSilver(QRgb c)
{
    const int a = qAlpha(c);
    if (a == 255)
        return c;
    auto mix = [a](int src, int dst) { return (src * a + dst * (255 - a) + 127) / 255; };
    return qRgb(mix(qRed(c), 0xC0), mix(qGreen(c), 0xC0), mix(qBlue(c), 0xC0));
}

// The photo halved each way, each output pixel the rounded mean of four.
static QImage halved(const QImage& photo)
{
    QImage half(photo.width() / 2, photo.height() / 2, QImage::Format_RGB32);
    if (half.isNull())
        return half;
    constexpr quint32 RedBlue = 0x00FF00FFu;
    constexpr quint32 Green = 0x0000FF00u;
    for (int y = 0; y < half.height(); ++y) {
        const auto* a = reinterpret_cast<const quint32*>(photo.constScanLine(2 * y));
        const auto* b = reinterpret_cast<const quint32*>(photo.constScanLine(2 * y + 1));
        auto* out = reinterpret_cast<quint32*>(half.scanLine(y));
        for (int x = 0; x < half.width(); ++x) {
            const quint32 p = a[2 * x], q = a[2 * x + 1], r = b[2 * x], t = b[2 * x + 1];
            const quint32 rb = (((p & RedBlue) + (q & RedBlue) + (r & RedBlue) + (t & RedBlue) + 0x00020002u) >> 2) & RedBlue;
            const quint32 g = (((p & Green) + (q & Green) + (r & Green) + (t & Green) + 0x00000200u) >> 2) & Green;
            out[x] = 0xFF000000u | rb | g;
        }
    }
    return half;
}

// Levels stop where a reduced view no longer costs more than the area's pixels.
constexpr int SmallestLevelSide = 256;

std::vector<QImage> ZoomedPhotoCache::makeLevels(const QImage& photo)
{
    std::vector<QImage> levels;
    // Only opaque 32-bit photos: what the JPEG decoder gives, and what a mean of four keeps.
    if (photo.format() != QImage::Format_RGB32)
        return levels;
    const QImage* from = &photo;
    while (std::min(from->width(), from->height()) / 2 >= SmallestLevelSide) {
        QImage next = halved(*from);
        if (next.isNull())
            break;
        levels.push_back(std::move(next));
        from = &levels.back();
    }
    return levels;
}

void ZoomedPhotoCache::setLevels(qint64 photoKey, std::vector<QImage> levels, QImage canvas)
{
    levelsKey_ = photoKey;
    levels_ = std::move(levels);
    prepared_.clear();  // views of the photo before
    if (picture_.isNull() && !canvas.isNull() && canvas.format() == QImage::Format_RGB32)
        picture_ = std::move(canvas);
}

const QImage& ZoomedPhotoCache::sourceFor(const QImage& photo, QSize imageSize, const ViewFit& view, qreal ratio,
                                          bool enlarged) const
{
    if (enlarged || photo.size() != imageSize || levelsKey_ != photo.cacheKey())
        return photo;
    // The smallest level with at least one pixel per device pixel each way.
    const QImage* best = &photo;
    for (const QImage& level : levels_) {
        const double perDeviceX = view.scaleX / ratio * level.width() / imageSize.width();
        const double perDeviceY = view.scaleY / ratio * level.height() / imageSize.height();
        if (perDeviceX < 1.0 || perDeviceY < 1.0)
            break;
        best = &level;
    }
    return *best;
}

ZoomedPhotoCache::Job ZoomedPhotoCache::jobFor(const QImage& photo, QSize imageSize, const ViewFit& imageView,
                                               QSize deviceArea, qreal ratio, bool quick) const
{
    const bool enlarged = imageView.scaleX <= 1.0 && imageView.scaleY <= 1.0;
    const QImage& source = imageSize.isEmpty() ? photo : sourceFor(photo, imageSize, imageView, ratio, enlarged);
    // The view in the source's pixels: a level or a stand-in has fewer per paint-area pixel.
    ViewFit view = imageView;
    if (!imageSize.isEmpty() && source.size() != imageSize) {
        view.scaleX *= double(source.width()) / imageSize.width();
        view.scaleY *= double(source.height()) / imageSize.height();
    }
    Job job;
    job.source = source;
    job.view = view;
    job.area = deviceArea;
    job.ratio = ratio;
    job.sampled = enlarged || quick;
    job.key = {photo.cacheKey(), source.cacheKey(), view.scaleX, view.scaleY, view.offsetX, view.offsetY,
               deviceArea, ratio, quick && !enlarged};
    return job;
}

const QImage& ZoomedPhotoCache::render(const QImage& photo, QSize imageSize, const ViewFit& imageView,
                                       QSize deviceArea, qreal ratio, bool quick)
{
    const Job job = jobFor(photo, imageSize, imageView, deviceArea, ratio, quick);
    if (!picture_.isNull() && job.key == key_)
        return picture_;
    key_ = job.key;
    const auto ahead = std::find_if(prepared_.begin(), prepared_.end(),
                                    [&](const Prepared& p) { return p.key == job.key && !p.picture.isNull(); });
    if (ahead != prepared_.end()) {
        std::swap(picture_, ahead->picture);
        ++preparedShown_;
    } else {
        drawInto(picture_, job, columns_, rows_);
    }
    // Drawn for the view before this one: their pages serve the next steps.
    for (Prepared& other : prepared_)
        if (!other.picture.isNull() && spares_.size() < 3)
            spares_.push_back(std::move(other.picture));
    prepared_.clear();
    return picture_;
}

void ZoomedPhotoCache::offer(const Key& key, QImage picture)
{
    // Only what may come next: the steps from the view of the moment.
    if (prepared_.size() >= 2)
        prepared_.erase(prepared_.begin());
    prepared_.push_back({key, std::move(picture)});
}

QImage ZoomedPhotoCache::takeSpare()
{
    if (spares_.empty())
        return {};
    QImage spare = std::move(spares_.back());
    spares_.pop_back();
    return spare;
}

QImage ZoomedPhotoCache::draw(Job job)
{
    QImage picture = std::move(job.canvas);
    std::vector<int> columns, rows;
    drawInto(picture, job, columns, rows);
    return picture;
}

void ZoomedPhotoCache::drawInto(QImage& picture, const Job& job, std::vector<int>& columns, std::vector<int>& rows)
{
    if (picture.size() != job.area)
        picture = QImage(job.area, QImage::Format_RGB32);
    picture.setDevicePixelRatio(job.ratio);
    picture.fill(Silver);
    if (job.source.isNull() || !(job.view.scaleX > 0.0) || !(job.view.scaleY > 0.0))
        return;
    if (job.sampled)
        sample(picture, job.source, job.view, job.ratio, columns, rows);
    else
        reduce(picture, job.source, job.view, job.ratio);
}

void ZoomedPhotoCache::sample(QImage& picture, const QImage& photo, const ViewFit& view, qreal ratio,
                              std::vector<int>& columns, std::vector<int>& rows)
{
    sampleAxis(columns, picture.width(), ratio, view.offsetX, view.scaleX, photo.width());
    sampleAxis(rows, picture.height(), ratio, view.offsetY, view.scaleY, photo.height());
    const auto [left, right] = onPhoto(columns);
    const auto [top, bottom] = onPhoto(rows);
    if (left >= right || top >= bottom)
        return;

    // The decoder gives 32-bit pixels, read in place; any other format is converted, only the
    // part in view (enlarged, at most as many pixels as the area's).
    const bool opaque = photo.format() == QImage::Format_RGB32;
    const bool direct = opaque || photo.format() == QImage::Format_ARGB32;
    const int srcLeft = direct ? 0 : columns[static_cast<std::size_t>(left)];
    const int srcTop = direct ? 0 : rows[static_cast<std::size_t>(top)];
    const QImage converted =
        direct ? QImage()
               : photo.copy(QRect(QPoint(srcLeft, srcTop), QPoint(columns[static_cast<std::size_t>(right - 1)],
                                                                   rows[static_cast<std::size_t>(bottom - 1)])))
                     .convertToFormat(QImage::Format_ARGB32);
    const QImage& source = direct ? photo : converted;
    for (int y = top; y < bottom; ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(source.constScanLine(rows[static_cast<std::size_t>(y)] - srcTop));
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        if (opaque) {
            for (int x = left; x < right; ++x)
                line[x] = src[columns[static_cast<std::size_t>(x)]];
        } else {
            for (int x = left; x < right; ++x)
                line[x] = overSilver(src[columns[static_cast<std::size_t>(x)] - srcLeft]);
        }
    }
}

void ZoomedPhotoCache::reduce(QImage& picture, const QImage& photo, const ViewFit& view, qreal ratio)
{
    // The whole photo pixels in view, averaged down to the device pixels they cover.
    const double areaWidth = picture.width() / ratio;
    const double areaHeight = picture.height() / ratio;
    const int left = static_cast<int>(std::max(0.0, std::floor(-view.offsetX * view.scaleX)));
    const int top = static_cast<int>(std::max(0.0, std::floor(-view.offsetY * view.scaleY)));
    const int right = static_cast<int>(
        std::min<double>(photo.width(), std::ceil((areaWidth - view.offsetX) * view.scaleX)));
    const int bottom = static_cast<int>(
        std::min<double>(photo.height(), std::ceil((areaHeight - view.offsetY) * view.scaleY)));
    if (left >= right || top >= bottom)
        return;
    auto device = [ratio](double v) { return static_cast<int>(std::nearbyint(v * ratio)); };
    const QRect target(QPoint(device(left / view.scaleX + view.offsetX), device(top / view.scaleY + view.offsetY)),
                       QPoint(device(right / view.scaleX + view.offsetX) - 1,
                              device(bottom / view.scaleY + view.offsetY) - 1));
    if (target.isEmpty())
        return;

    // Read in place where the pixels allow it: the part in view may be most of a 100 MP photo.
    const QRect source(QPoint(left, top), QPoint(right - 1, bottom - 1));
    QImage part;
    if (photo.depth() == 32)
        part = QImage(photo.constScanLine(top) + static_cast<qsizetype>(left) * 4, source.width(), source.height(),
                      photo.bytesPerLine(), photo.format());
    else
        part = photo.copy(source);
    const QImage scaled = part.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    picture.setDevicePixelRatio(1.0);
    {
        QPainter painter(&picture);
        painter.drawImage(target.topLeft(), scaled);
    }
    picture.setDevicePixelRatio(ratio);
}
