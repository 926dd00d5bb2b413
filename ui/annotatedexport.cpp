#include "ui/annotatedexport.h"

#include "files/exporttarget.h"
#include "files/fileerror.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace {

const QColor White(0xFF, 0xFF, 0xFF);
const QColor Yellow(0xFF, 0xFF, 0x00);
const QColor Shade(0, 0, 0, 160);  // behind text, so it reads on any photo

// A save file whose writes fail once the user cancels, which ends the encoder's work early.
class CancellableSaveFile : public QSaveFile {
public:
    CancellableSaveFile(const QString& name, const std::atomic<bool>& cancel, std::atomic<std::int64_t>* written)
        : QSaveFile(name)
        , cancel_(cancel)
        , written_(written)
    {
    }

protected:
    qint64 writeData(const char* data, qint64 length) override
    {
        if (cancel_.load())
            return -1;
        const qint64 n = QSaveFile::writeData(data, length);
        if (n > 0 && written_)
            *written_ += n;
        return n;
    }

private:
    const std::atomic<bool>& cancel_;
    std::atomic<std::int64_t>* written_;
};

// text in a shaded box whose anchor point is placed by align relative to at.
void drawLabel(QPainter& painter, const QString& text, QPointF at, Qt::Alignment align, double pad)
{
    const QFontMetricsF metrics(painter.font());
    const QSizeF size(metrics.horizontalAdvance(text) + 2 * pad, metrics.height() + pad);
    QPointF topLeft = at;
    if (align & Qt::AlignHCenter)
        topLeft.rx() -= size.width() / 2;
    else if (align & Qt::AlignRight)
        topLeft.rx() -= size.width();
    if (align & Qt::AlignVCenter)
        topLeft.ry() -= size.height() / 2;
    else if (align & Qt::AlignBottom)
        topLeft.ry() -= size.height();
    const QRectF box(topLeft, size);
    painter.fillRect(box, Shade);
    painter.setPen(White);
    painter.drawText(box, Qt::AlignCenter, text);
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

void drawAnnotations(QImage& image, const MeasurementState& state, const AnnotationTexts& texts)
{
    if (image.isNull())
        return;
    const int textPixels = annotationTextPixels(image.width());
    // Lines thick enough to see at a page's width, in proportion to the text.
    const double line = std::max(2.0, textPixels / 8.0);
    const double pad = textPixels * 0.3;

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    const MeasureRect& r = state.measureRect;
    const QRectF rect = QRectF(QPointF(r.left, r.top), QPointF(r.right, r.bottom)).normalized();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(White, line, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.drawRect(rect);

    QPolygonF quad;
    for (const MarkPoint& m : state.marks)
        quad << QPointF(m.x, m.y);
    painter.setPen(QPen(Yellow, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolygon(quad);
    for (const QPointF& p : quad)
        painter.drawEllipse(p, line * 3, line * 3);

    QFont font = painter.font();
    font.setPixelSize(textPixels);
    font.setBold(true);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const double gap = line * 2;

    // The width above the top edge, or below it when the photo ends there; the height right of
    // the right edge, or left of it when the photo ends there.
    if (!texts.width.isEmpty()) {
        const double boxHeight = metrics.height() + pad;
        const bool above = rect.top() - gap - boxHeight >= 0;
        drawLabel(painter, texts.width, QPointF(rect.center().x(), above ? rect.top() - gap : rect.top() + gap),
                  Qt::AlignHCenter | (above ? Qt::AlignBottom : Qt::AlignTop), pad);
    }
    if (!texts.height.isEmpty()) {
        const double boxWidth = metrics.horizontalAdvance(texts.height) + 2 * pad;
        const bool right = rect.right() + gap + boxWidth <= image.width();
        drawLabel(painter, texts.height, QPointF(right ? rect.right() + gap : rect.right() - gap, rect.center().y()),
                  Qt::AlignVCenter | (right ? Qt::AlignLeft : Qt::AlignRight), pad);
    }

    // The description as a caption across the bottom, wrapped to at most a third of the photo.
    if (!texts.description.isEmpty()) {
        QFont captionFont = font;
        captionFont.setBold(false);
        painter.setFont(captionFont);
        const QRectF area(pad * 2, 0, image.width() - pad * 4, image.height() / 3.0);
        const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
        const QRectF needed = painter.boundingRect(area, flags, texts.description);
        const double bandHeight = std::min(needed.height(), area.height()) + 2 * pad;
        const QRectF band(0, image.height() - bandHeight, image.width(), bandHeight);
        painter.fillRect(band, Shade);
        painter.setPen(White);
        painter.drawText(band.adjusted(pad * 2, pad, -pad * 2, -pad), flags, texts.description);
    }
}

ExportResult writeAnnotatedImage(const QImage& photo, const MeasurementState& state, const AnnotationTexts& texts,
                                 const QString& path, const std::atomic<bool>& cancel,
                                 std::atomic<std::int64_t>* bytesWritten)
{
    auto fail = [&](const QString& reason) {
        return FileError(("Unable to write image \"" + path + "\": " + reason).toStdString());
    };
    const QByteArray format = exportFormatForPath(path);
    if (format.isEmpty())
        throw fail(QStringLiteral("the name must end in .png, .jpg or .jpeg"));
    if (photo.isNull())
        throw fail(QStringLiteral("no image loaded"));

    // The one copy: an RGB32 photo is shared until the painter detaches it; another format
    // is converted into the copy.
    QImage image = photo.format() == QImage::Format_RGB32 ? photo : photo.convertToFormat(QImage::Format_RGB32);
    if (!image.isNull())
        image.bits();  // the copy is made here, where running short of memory can be told
    if (image.isNull() || image.constBits() == photo.constBits())
        throw fail(QStringLiteral("not enough memory"));
    drawAnnotations(image, state, texts);
    if (cancel.load())
        return ExportResult::Cancelled;

    CancellableSaveFile file(path, cancel, bytesWritten);
    if (!file.open(QIODevice::WriteOnly))
        throw fail(file.errorString());
    QImageWriter writer(&file, format);
    if (format == "jpeg")
        writer.setQuality(92);
    const bool written = writer.write(image);
    const auto neededBytes = std::uintmax_t(image.sizeInBytes());
    image = QImage();  // let the copy go before the rename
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
            reason = writer.errorString();
        file.cancelWriting();
        throw fail(reason);
    }
    if (!file.commit())
        throw fail(file.errorString());
    return ExportResult::Written;
}
