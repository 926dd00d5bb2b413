#include "app/annotatedexport.h"

#include "app/overlaypainter.h"
#include "files/exporttarget.h"
#include "files/fileerror.h"
#include "image/exifexport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace {

const QColor White(0xFF, 0xFF, 0xFF);
const QColor Shade(0, 0, 0, 160);  // behind text, so it reads on any photo

// A save file, or the JPEG encoder's output kept in memory for the Exif segment to go in
// before it is written: its writes fail once the user cancels, which ends the encoder's work
// early.
template <class Device>
class Cancellable : public Device {
public:
    template <class... Args>
    Cancellable(const std::atomic<bool>& cancel, std::atomic<std::int64_t>* written, Args&&... args)
        : Device(std::forward<Args>(args)...)
        , cancel_(cancel)
        , written_(written)
    {
    }

protected:
    qint64 writeData(const char* data, qint64 length) override
    {
        if (cancel_.load())
            return -1;
        const qint64 n = Device::writeData(data, length);
        if (n > 0 && written_)
            *written_ += n;
        return n;
    }

private:
    const std::atomic<bool>& cancel_;
    std::atomic<std::int64_t>* written_;
};

// exif: the photo's Exif payload, read once per export.
QString captionOf(const AnnotationTexts& texts, const AnnotationWords& words, const std::string& exif);
QString commentOf(const AnnotationTexts& texts, const AnnotationWords& words, const QString& caption);

// Sizes of the drawing for a photo width, in proportion to the text.
struct DrawingSizes {
    int textPixels = 12;
    double line = 2;  // thick enough to see at a page's width
    double pad = 4;
    double gap = 8;   // between a label and the side it measures
    double clear = 7;  // how far the target reaches beyond its lines: the marks' circles
};

DrawingSizes drawingSizes(int imageWidth)
{
    DrawingSizes d;
    d.textPixels = annotationTextPixels(imageWidth);
    d.line = std::max(2.0, d.textPixels / 8.0);
    d.pad = d.textPixels * 0.3;
    d.clear = d.line * 3.5;
    d.gap = d.line * 4;
    return d;
}

QFont labelFont(int textPixels)
{
    QFont font;
    font.setPixelSize(textPixels);
    font.setBold(true);
    return font;
}

QPolygonF quadOf(const MeasurementState& state)
{
    QPolygonF quad;
    for (const MarkPoint& m : state.marks)
        quad << QPointF(m.x, m.y);
    return quad;
}

QRectF rectOf(const MeasurementState& state)
{
    const MeasureRect& r = state.measureRect;
    return QRectF(QPointF(r.left, r.top), QPointF(r.right, r.bottom)).normalized();
}

// The target as a label must keep clear of it: the quadrilateral and the rectangle filled,
// with their lines and the marks' circles.
QPainterPath targetArea(const MeasurementState& state, double clear)
{
    QPainterPath area;
    area.setFillRule(Qt::WindingFill);
    area.addPolygon(quadOf(state));
    area.closeSubpath();
    area.addRect(rectOf(state));
    QPainterPathStroker stroker;
    stroker.setWidth(2 * clear);
    stroker.setJoinStyle(Qt::RoundJoin);
    stroker.setCapStyle(Qt::RoundCap);
    QPainterPath grown = area.united(stroker.createStroke(area));
    grown.setFillRule(Qt::WindingFill);
    return grown;
}

// How much of box the area covers, from a grid of samples: for choosing the least bad place.
double coveredShare(const QPainterPath& area, const QRectF& box)
{
    constexpr int N = 12;
    int inside = 0;
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j)
            inside += area.contains(QPointF(box.left() + box.width() * (i + 0.5) / N, box.top() + box.height() * (j + 0.5) / N));
    return double(inside) / (N * N);
}

// box moved the least way into bounds along the axes given; unchanged where it is larger.
QRectF shiftedInto(QRectF box, const QRectF& bounds, bool acrossX, bool acrossY)
{
    if (acrossX && box.width() <= bounds.width())
        box.moveLeft(std::clamp(box.left(), bounds.left(), bounds.right() - box.width()));
    if (acrossY && box.height() <= bounds.height())
        box.moveTop(std::clamp(box.top(), bounds.top(), bounds.bottom() - box.height()));
    return box;
}

struct Candidate {
    QRectF box;
    bool upright = false;
};

// box, starting beside the middle of a side, moved away from it in steps of step (a vector)
// until it is clear of the target, at most to farthest (where it is clear of the side's
// extreme points): as close to the side as the target lets it.
QRectF slidClear(QRectF box, QPointF step, const QRectF& farthest, const QPainterPath& target)
{
    const double length = std::hypot(step.x(), step.y());
    const double room = std::hypot(farthest.center().x() - box.center().x(), farthest.center().y() - box.center().y());
    for (double moved = 0; moved < room && target.intersects(box); moved += length)
        box.translate(step);
    return target.intersects(box) ? farthest : box;
}

// The first candidate inside the photo that keeps clear of the target and of taken; where
// none does, the one that, pushed into the photo, covers least of them.
Candidate choosePlace(const std::vector<Candidate>& candidates, const QRectF& photo, const QPainterPath& target,
                      const QRectF& taken)
{
    for (const Candidate& c : candidates) {
        if (photo.contains(c.box) && !target.intersects(c.box) && !(taken.isValid() && taken.intersects(c.box)))
            return c;
    }
    Candidate best = candidates.front();
    double least = 2.0;
    for (Candidate c : candidates) {
        c.box = shiftedInto(c.box, photo, true, true);
        double cost = coveredShare(target, c.box);
        if (taken.isValid() && taken.intersects(c.box))
            cost += 1.0;
        if (cost < least) {
            least = cost;
            best = c;
        }
    }
    return best;
}

// text in a shaded box, across or running up (upright).
void drawLabel(QPainter& painter, const QString& text, const QRectF& box, bool upright)
{
    painter.fillRect(box, Shade);
    painter.setPen(White);
    if (!upright) {
        painter.drawText(box, Qt::AlignCenter, text);
        return;
    }
    painter.save();
    painter.translate(box.center());
    painter.rotate(-90);
    painter.drawText(QRectF(-box.height() / 2, -box.width() / 2, box.height(), box.width()), Qt::AlignCenter, text);
    painter.restore();
}

LabelPlaces placeLabels(QSize photoSize, const MeasurementState& state, const AnnotationTexts& texts)
{
    LabelPlaces places;
    const DrawingSizes d = drawingSizes(photoSize.width());
    const QFontMetricsF metrics(labelFont(d.textPixels));
    const QRectF photo(QPointF(0, 0), QSizeF(photoSize));
    const QPainterPath target = targetArea(state, d.clear);
    const QRectF rect = rectOf(state);
    const auto& m = state.marks;
    const auto size = [&](const QString& text) {
        return QSizeF(metrics.horizontalAdvance(text) + 2 * d.pad, metrics.height() + d.pad);
    };

    if (!texts.width.isEmpty()) {
        // Above the top side, else below the bottom side, centred on it and moved along it
        // into the photo.
        const QSizeF s = size(texts.width);
        const double topX = (m[0].x + m[1].x) / 2;
        const double topMid = std::min((m[0].y + m[1].y) / 2, rect.top());
        const double topY = std::min({m[0].y, m[1].y, rect.top()});
        const double bottomX = (m[3].x + m[2].x) / 2;
        const double bottomMid = std::max((m[2].y + m[3].y) / 2, rect.bottom());
        const double bottomY = std::max({m[2].y, m[3].y, rect.bottom()});
        const auto box = [&](double x, double y) { return shiftedInto(QRectF(QPointF(x - s.width() / 2, y), s), photo, true, false); };
        const std::vector<Candidate> candidates{
            {slidClear(box(topX, topMid - d.gap - s.height()), {0, -d.line}, box(topX, topY - d.clear - d.gap - s.height()), target)},
            {slidClear(box(bottomX, bottomMid + d.gap), {0, d.line}, box(bottomX, bottomY + d.clear + d.gap), target)},
        };
        places.width = choosePlace(candidates, photo, target, {}).box;
    }
    if (!texts.height.isEmpty()) {
        // Right of the right side, else left of the left side: across where it fits, else
        // running up along the side, as a dimension on a drawing.
        const QSizeF across = size(texts.height);
        const double rightMid = std::max((m[1].x + m[2].x) / 2, rect.right());
        const double rightX = std::max({m[1].x, m[2].x, rect.right()});
        const double rightY = (m[1].y + m[2].y) / 2;
        const double leftMid = std::min((m[0].x + m[3].x) / 2, rect.left());
        const double leftX = std::min({m[0].x, m[3].x, rect.left()});
        const double leftY = (m[0].y + m[3].y) / 2;
        std::vector<Candidate> candidates;
        for (const bool up : {false, true}) {
            const QSizeF s = up ? across.transposed() : across;
            const auto box = [&](double x, double y) {
                return shiftedInto(QRectF(QPointF(x, y - s.height() / 2), s), photo, false, true);
            };
            candidates.push_back({slidClear(box(rightMid + d.gap, rightY), {d.line, 0},
                                            box(rightX + d.clear + d.gap, rightY), target), up});
            candidates.push_back({slidClear(box(leftMid - d.gap - s.width(), leftY), {-d.line, 0},
                                            box(leftX - d.clear - d.gap - s.width(), leftY), target), up});
        }
        const Candidate chosen = choosePlace(candidates, photo, target, places.width);
        places.height = chosen.box;
        places.heightUpright = chosen.upright;
    }
    return places;
}

// The band under the photo: the description, then the caption line.
struct Band {
    int height = 0;
    QRectF description;  // relative to the band's top
    QRectF caption;
};

QFont bandFont(int textPixels)
{
    QFont font;
    font.setPixelSize(textPixels);
    return font;
}

constexpr int BandFlags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;

Band bandFor(int width, int photoHeight, const AnnotationTexts& texts, const QString& caption)
{
    Band band;
    if (texts.description.isEmpty() && caption.isEmpty())
        return band;
    const DrawingSizes d = drawingSizes(width);
    const QFont descriptionFont = bandFont(d.textPixels);
    const QFont captionFont = bandFont(std::max(11, d.textPixels * 4 / 5));
    const double inner = std::max(1.0, width - 4 * d.pad);
    // Each part wrapped to at most a sixth of the photo's height.
    const double most = std::max(QFontMetricsF(descriptionFont).height(), photoHeight / 6.0);
    double y = d.pad;
    if (!texts.description.isEmpty()) {
        const QRectF needed = QFontMetricsF(descriptionFont).boundingRect(QRectF(0, 0, inner, most), BandFlags, texts.description);
        band.description = QRectF(2 * d.pad, y, inner, std::min(needed.height(), most));
        y += band.description.height() + d.pad / 2;
    }
    if (!caption.isEmpty()) {
        const QRectF needed = QFontMetricsF(captionFont).boundingRect(QRectF(0, 0, inner, most), BandFlags, caption);
        band.caption = QRectF(2 * d.pad, y, inner, std::min(needed.height(), most));
        y += band.caption.height();
    }
    band.height = int(std::ceil(y + d.pad));
    return band;
}

void drawBand(QImage& image, int photoHeight, const Band& band, const AnnotationTexts& texts, const QString& caption)
{
    if (band.height == 0)
        return;
    const DrawingSizes d = drawingSizes(image.width());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.fillRect(QRect(0, photoHeight, image.width(), band.height), QColor(0x20, 0x20, 0x20));
    painter.setPen(White);
    painter.translate(0, photoHeight);
    if (!band.description.isEmpty()) {
        painter.setFont(bandFont(d.textPixels));
        painter.drawText(band.description, BandFlags, texts.description);
    }
    if (!band.caption.isEmpty()) {
        painter.setFont(bandFont(std::max(11, d.textPixels * 4 / 5)));
        painter.setPen(QColor(0xD8, 0xD8, 0xD8));
        painter.drawText(band.caption, BandFlags, caption);
    }
}

void drawOnPhoto(QImage& image, QSize photoSize, const MeasurementState& state, const AnnotationTexts& texts)
{
    const DrawingSizes d = drawingSizes(photoSize.width());
    QPainter painter(&image);
    painter.setClipRect(QRect(QPoint(0, 0), photoSize));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // In image pixels, as the marks are.
    const ViewFit same{1.0, 1.0, double(photoSize.width()), double(photoSize.height()), 0.0, 0.0};
    OverlayPainter::drawTarget(painter, state.marks, state.measureRect, same, OverlayPainter::exportTargetStyle(d.line));

    painter.setFont(labelFont(d.textPixels));
    const LabelPlaces places = placeLabels(photoSize, state, texts);
    if (!texts.width.isEmpty())
        drawLabel(painter, texts.width, places.width, false);
    if (!texts.height.isEmpty())
        drawLabel(painter, texts.height, places.height, places.heightUpright);

    OverlayPainter::draw(painter, texts.items, same, OverlayPainter::exportStyle(d.textPixels, d.line),
                      QRectF(QPointF(0, 0), QSizeF(photoSize)), {places.width, places.height});
}

// The date the photo was taken, as the caption shows it.
QString photoDate(const QString& photoPath, const std::string& exif, bool& taken)
{
    taken = false;
    const QString stored = QString::fromStdString(exifDateTimeOriginal(exif)).trimmed();
    if (!stored.isEmpty()) {
        taken = true;
        // "YYYY:MM:DD HH:MM:SS" with the date's colons as dashes, as people write dates.
        QString shown = stored;
        if (shown.size() >= 10 && shown[4] == QLatin1Char(':') && shown[7] == QLatin1Char(':')) {
            shown[4] = QLatin1Char('-');
            shown[7] = QLatin1Char('-');
        }
        return shown;
    }
    const QDateTime changed = QFileInfo(photoPath).lastModified();
    return changed.isValid() ? changed.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

QString captionOf(const AnnotationTexts& texts, const AnnotationWords& words, const std::string& exif)
{
    if (texts.photoPath.isEmpty())
        return {};
    QStringList parts{QFileInfo(texts.photoPath).fileName()};
    bool taken = false;
    const QString date = photoDate(texts.photoPath, exif, taken);
    if (!date.isEmpty())
        parts << words(taken ? CaptionWord::Taken : CaptionWord::FileDated, date);
    if (!texts.kValue.isEmpty())
        parts << words(CaptionWord::KValue, texts.kValue);
    if (!texts.distance.isEmpty())
        parts << words(CaptionWord::Distance, texts.distance);
    if (!texts.vAngle.isEmpty())
        parts << words(CaptionWord::VAngle, texts.vAngle);
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString commentOf(const AnnotationTexts& texts, const AnnotationWords& words, const QString& caption)
{
    QStringList lines;
    if (!caption.isEmpty())
        lines << caption;
    if (!texts.width.isEmpty())
        lines << words(CaptionWord::Width, texts.width);
    if (!texts.height.isEmpty())
        lines << words(CaptionWord::Height, texts.height);
    if (!texts.description.isEmpty())
        lines << words(CaptionWord::Description, texts.description);
    return lines.join(QLatin1Char('\n'));
}

// The photo's Exif payload, empty without a photo or Exif.
std::string photoExif(const AnnotationTexts& texts)
{
    return texts.photoPath.isEmpty() ? std::string() : readExifPayload(QFile::encodeName(texts.photoPath).toStdString());
}

}  // namespace

QByteArray exportFormatForPath(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("png"))
        return "png";
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return "jpeg";
    return {};
}

QString defaultExportPath(const QString& photoPath)
{
    // In a folder of its own, so the picture does not join the photos being measured.
    const QFileInfo info(photoPath);
    return info.path() + QStringLiteral("/measured/") + info.completeBaseName() + QStringLiteral("-measured.png");
}

int annotationTextPixels(int imageWidth)
{
    return std::max(12, imageWidth / 60);
}

QString exportCaption(const AnnotationTexts& texts, const AnnotationWords& words)
{
    return captionOf(texts, words, photoExif(texts));
}

void drawAnnotations(QImage& image, const MeasurementState& state, const AnnotationTexts& texts)
{
    if (image.isNull())
        return;
    drawOnPhoto(image, image.size(), state, texts);
}

LabelPlaces annotationLabelPlaces(QSize photoSize, const MeasurementState& state, const AnnotationTexts& texts)
{
    return placeLabels(photoSize, state, texts);
}

namespace {

QImage annotatedImageWithCaption(const QImage& photo, const MeasurementState& state, const AnnotationTexts& texts,
                                 const QString& caption)
{
    if (photo.isNull())
        return {};
    const Band band = bandFor(photo.width(), photo.height(), texts, caption);
    // The one copy: the photo with the band below it.
    QImage image(photo.width(), photo.height() + band.height, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, photo);
    }
    drawOnPhoto(image, photo.size(), state, texts);
    drawBand(image, photo.height(), band, texts, caption);
    image.setDotsPerMeterX(photo.dotsPerMeterX());
    image.setDotsPerMeterY(photo.dotsPerMeterY());
    return image;
}

}  // namespace

QImage annotatedImage(const QImage& photo, const MeasurementState& state, const AnnotationTexts& texts,
                      const AnnotationWords& words)
{
    return photo.isNull() ? QImage() : annotatedImageWithCaption(photo, state, texts, exportCaption(texts, words));
}

QString plainExportReason(ExportFailure failure, const QString& detail)
{
    switch (failure) {
    case ExportFailure::WrongName: return QStringLiteral("the name must end in .png, .jpg or .jpeg");
    case ExportFailure::NoImage: return QStringLiteral("no image loaded");
    case ExportFailure::NoMemory: return QStringLiteral("not enough memory");
    case ExportFailure::System: break;
    }
    return detail;
}

ExportError::ExportError(ExportFailure failure, const QString& path, const QString& detail)
    : FileError(("Unable to write image \"" + path + "\": " + plainExportReason(failure, detail)).toStdString())
    , failure_(failure)
    , path_(path)
    , detail_(detail)
{
}

ExportResult writeAnnotatedImage(const QImage& photo, const MeasurementState& state, const AnnotationTexts& texts,
                                 const AnnotationWords& words, const QString& path, const std::atomic<bool>& cancel,
                                 std::atomic<std::int64_t>* bytesWritten)
{
    auto fail = [&](ExportFailure failure, const QString& detail = {}) { return ExportError(failure, path, detail); };
    const QByteArray format = exportFormatForPath(path);
    if (format.isEmpty())
        throw fail(ExportFailure::WrongName);
    if (photo.isNull())
        throw fail(ExportFailure::NoImage);

    // The photo's Exif is read once: for the caption's date and for the JPEG's own Exif.
    const std::string exif = photoExif(texts);
    const QString caption = captionOf(texts, words, exif);
    QImage image = annotatedImageWithCaption(photo, state, texts, caption);
    if (image.isNull())
        throw fail(ExportFailure::NoMemory);
    if (cancel.load())
        return ExportResult::Cancelled;

    const auto neededBytes = std::uintmax_t(image.sizeInBytes());
    // A JPEG's progress is its encoding into memory; the file's writes are counted for PNG.
    Cancellable<QSaveFile> file(cancel, format == "png" ? bytesWritten : nullptr, path);
    if (!file.open(QIODevice::WriteOnly))
        throw fail(ExportFailure::System, file.errorString());
    const QString comment = commentOf(texts, words, caption);
    bool written = false;
    QString writerError;
    if (format == "png") {
        QImageWriter writer(&file, format);
        if (!texts.photoPath.isEmpty())
            writer.setText(QStringLiteral("Title"), QFileInfo(texts.photoPath).fileName());
        if (!texts.description.isEmpty())
            writer.setText(QStringLiteral("Description"), texts.description);
        if (!comment.isEmpty())
            writer.setText(QStringLiteral("Comment"), comment);
        writer.setText(QStringLiteral("Software"), QStringLiteral("Mirelta"));
        written = writer.write(image);
        writerError = writer.errorString();
        image = QImage();  // let the copy go before the rename
    } else {
        // Encoded in memory first: the photo's Exif segment goes in before the image data.
        Cancellable<QBuffer> buffer(cancel, bytesWritten);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        writer.setQuality(92);
        const bool encoded = writer.write(image);
        writerError = writer.errorString();
        const QSize size = image.size();
        image = QImage();
        if (encoded && !cancel.load()) {
            const std::string exportExif =
                exif.empty() ? std::string() : exifForExport(exif, std::uint32_t(size.width()), std::uint32_t(size.height()));
            const QByteArray& encodedBytes = buffer.data();
            const std::string bytes = withExifSegment(std::string_view(encodedBytes.constData(), std::size_t(encodedBytes.size())),
                                                      exportExif, comment.toStdString());
            buffer.close();
            buffer.setData(QByteArray());
            // Written in pieces, so that a cancel is seen on the way.
            constexpr std::size_t Piece = 1 << 20;
            written = true;
            for (std::size_t at = 0; written && at < bytes.size(); at += Piece) {
                const qint64 n = qint64(std::min(Piece, bytes.size() - at));
                written = file.write(bytes.data() + at, n) == n;
            }
        }
    }
    if (cancel.load()) {
        file.cancelWriting();
        return ExportResult::Cancelled;
    }
    if (!written) {
        // An image writer often says only "Unknown error": look for the cause ourselves.
        QString reason = file.error() != QFileDevice::NoError ? file.errorString() : QString();
        if (reason.isEmpty())
            reason = QString::fromStdString(writeFailureCause(path.toStdString(), neededBytes));
        if (reason.isEmpty())
            reason = writerError;
        file.cancelWriting();
        throw fail(ExportFailure::System, reason);
    }
    if (!file.commit())
        throw fail(ExportFailure::System, file.errorString());
    return ExportResult::Written;
}
