/*
 * Lays out a chessboard and its caption in millimetres, paints them on a painter's device and
 * writes them as a PDF. The layout is settled first, in paper units alone, and drawing turns it
 * into dots at the last moment, so one layout serves devices of different resolution.
 * writeChessboardPdf runs both steps into memory and replaces the target only afterwards, so a
 * sheet that does not fit or a painter that cannot start leaves an existing file as it was.
 */
#include "app/calibrationsheet.h"

#include "files/fileerror.h"
#include "files/safewrite.h"

#include <QBuffer>
#include <QFont>
#include <QPageSize>
#include <QPaintDevice>
#include <QPainter>
#include <QPdfWriter>

#include <array>
#include <cmath>

namespace {

// Together these reserve 4 + 2 × 4.5 = 13 mm of height below the board.
constexpr double CaptionGapMm = 4.0;
constexpr double CaptionLineMm = 4.5;
constexpr int CaptionLines = 2;
// The PDF's own unit grid: fine enough that a square's edge lands within 0.03 mm of true.
constexpr int PdfDotsPerInch = 1200;

// Six significant digits without trailing zeros: 25.0 gives "25 mm" and 12.5 gives "12.5 mm".
QString millimetres(double mm) { return QString::number(mm, 'g', 6) + QStringLiteral(" mm"); }

}  // namespace

std::optional<SheetLayout> layoutChessboardSheet(const ChessboardSheet& sheet, QString& error)
{
    if (sheet.columns < MinSheetGrid || sheet.rows < MinSheetGrid || sheet.columns > MaxSheetGrid || sheet.rows > MaxSheetGrid) {
        error = QStringLiteral("The grid must count from %1 to %2 inner corners each way.").arg(MinSheetGrid).arg(MaxSheetGrid);
        return std::nullopt;
    }
    // The negated comparison also turns away NaN, which a plain "less than 1" would let through;
    // infinity needs the second test.
    if (!(sheet.squareMm >= 1.0) || !std::isfinite(sheet.squareMm)) {
        error = QStringLiteral("The squares must be at least 1 mm wide.");
        return std::nullopt;
    }
    // The default 9 × 6 grid of 25 mm squares makes a board of 250 × 175 mm, and 188 mm of height
    // with gap and caption. Upright A4 leaves a width of 190 mm, too little; turned A4 leaves 277
    // × 177 mm and is chosen, with the board's corner at 23.5, 11.
    const double boardWidth = (sheet.columns + 1) * sheet.squareMm;
    const double boardHeight = (sheet.rows + 1) * sheet.squareMm;
    const double captionHeight = CaptionLines * CaptionLineMm;
    const double usedHeight = boardHeight + CaptionGapMm + captionHeight;

    // The order matters twice: the first page that fits wins, so the smaller comes first, and the
    // error text below names A3, so that must come last.
    const std::array<QPageSize::PageSizeId, 2> pages{QPageSize::A4, QPageSize::A3};
    // Overwritten for each page tried, so when nothing fits they hold the A3 figures.
    QSizeF roomUpright, roomTurned;  // the largest page's
    for (const QPageSize::PageSizeId id : pages) {
        for (const QPageLayout::Orientation orientation : {QPageLayout::Portrait, QPageLayout::Landscape}) {
            const QPageLayout page(QPageSize(id), orientation, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
            const QSizeF size = page.fullRect(QPageLayout::Millimeter).size();
            const QSizeF room(size.width() - 2 * SheetMarginMm, size.height() - 2 * SheetMarginMm - CaptionGapMm - captionHeight);
            (orientation == QPageLayout::Portrait ? roomUpright : roomTurned) = room;
            if (boardWidth > room.width() || boardHeight > room.height())
                continue;
            SheetLayout layout;
            layout.page = page;
            // Board and caption together in the middle of the page.
            const double top = (size.height() - usedHeight) / 2;
            layout.boardMm = QRectF((size.width() - boardWidth) / 2, top, boardWidth, boardHeight);
            layout.captionMm = QRectF(SheetMarginMm, top + boardHeight + CaptionGapMm, size.width() - 2 * SheetMarginMm, captionHeight);
            // The line count must match CaptionLines, which sized the rectangle, and the first
            // line also becomes the PDF's title.
            layout.caption = QStringLiteral("Chessboard %1 × %2 inner corners, %3 squares\nPrint at 100 % (no scaling)")
                                 .arg(sheet.columns)
                                 .arg(sheet.rows)
                                 .arg(millimetres(sheet.squareMm));
            return layout;
        }
    }
    // Rounded down so that the message does not promise more room than there is.
    const auto room = [](const QSizeF& size) {
        return QStringLiteral("%1 × %2").arg(std::floor(size.width())).arg(millimetres(std::floor(size.height())));
    };
    error = QStringLiteral("A chessboard of %1 × %2 squares of %3 measures %4 × %5 and does not fit on an A3 page, "
                           "which holds at most %6 upright or %7 turned, beside its caption and margins.")
                .arg(sheet.columns + 1)
                .arg(sheet.rows + 1)
                .arg(millimetres(sheet.squareMm), QString::number(boardWidth, 'g', 6), millimetres(boardHeight),
                     room(roomUpright), room(roomTurned));
    return std::nullopt;
}

// The layout must have been made from this same sheet: the board's position comes from the layout,
// but the number and size of the squares come from the sheet.
void drawChessboardSheet(QPainter& painter, const SheetLayout& layout, const ChessboardSheet& sheet)
{
    const QPaintDevice* device = painter.device();
    // At 1200 dots per inch a millimetre is about 47.24 dots, so a 25 mm square spans about 1181.
    // The axes are scaled separately because a device may have different resolutions across and
    // down.
    const double dotsX = device->logicalDpiX() / 25.4, dotsY = device->logicalDpiY() / 25.4;
    const auto toDevice = [&](const QRectF& mm) { return QRectF(mm.x() * dotsX, mm.y() * dotsY, mm.width() * dotsX, mm.height() * dotsY); };

    painter.save();
    // Smoothing would leave grey rims where a square's edge falls between two dots.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(toDevice(layout.page.fullRect(QPageLayout::Millimeter)), Qt::white);
    // The board's top left square is black, as OpenCV's own pattern has it.
    for (int row = 0; row <= sheet.rows; ++row)
        for (int column = 0; column <= sheet.columns; ++column)
            if ((row + column) % 2 == 0)
                painter.fillRect(toDevice(QRectF(layout.boardMm.x() + column * sheet.squareMm, layout.boardMm.y() + row * sheet.squareMm,
                                                 sheet.squareMm, sheet.squareMm)),
                                 Qt::black);

    QFont font(QStringLiteral("Sans Serif"));
    // Sized in dots so that the text keeps its share of the line on any device: 0.7 × 4.5 mm is
    // 3.15 mm, or 149 dots at 1200 per inch. QFont does not accept a pixel size of zero, hence the
    // floor of 1 for coarse devices.
    font.setPixelSize(std::max(1, int(std::lround(CaptionLineMm * 0.7 * dotsY))));
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(toDevice(layout.captionMm), Qt::AlignHCenter | Qt::AlignTop, layout.caption);
    painter.restore();
}

QString writeChessboardPdf(const QString& path, const ChessboardSheet& sheet)
{
    QString error;
    const std::optional<SheetLayout> layout = layoutChessboardSheet(sheet, error);
    if (!layout)
        return error;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        // Set before painting starts, since the drawing takes its scale from the writer's
        // resolution.
        writer.setResolution(PdfDotsPerInch);
        writer.setCreator(QStringLiteral("Mirelta"));
        writer.setTitle(layout->caption.section(QLatin1Char('\n'), 0, 0));
        if (!writer.setPageLayout(layout->page))
            return QStringLiteral("The PDF writer refused the page size.");
        QPainter painter;
        if (!painter.begin(&writer))
            return QStringLiteral("Cannot draw the PDF.");
        drawChessboardSheet(painter, *layout, sheet);
        // Ending the painter completes the document, and the block then destroys the writer, so
        // the buffer holds the whole PDF before it is read below.
        painter.end();
    }
    try {
        replaceFileContents(path.toStdString(), std::string_view(buffer.data().constData(), std::size_t(buffer.data().size())));
    } catch (const FileError& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}
