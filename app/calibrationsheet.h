#pragma once

#include <QPageLayout>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

// A printable chessboard to calibrate a camera with. The grid counts inner corners as OpenCV
// does, so the board has (columns + 1) x (rows + 1) squares.
struct ChessboardSheet {
    int columns = 9;
    int rows = 6;
    double squareMm = 25.0;
};

inline constexpr int MinSheetGrid = 2;
inline constexpr int MaxSheetGrid = 100;
// Paper left white around everything drawn: printers cannot reach the edge, and the corner
// search wants white paper around the board.
inline constexpr double SheetMarginMm = 10.0;

// Where the board and its caption lie on the page, in millimetres from the page's top left.
struct SheetLayout {
    QPageLayout page;  // size and orientation, without margins: the layout keeps its own
    QRectF boardMm;
    QRectF captionMm;
    QString caption;   // "Chessboard 9 × 6 inner corners, 25 mm squares\nPrint at 100 % (no scaling)"
};

// The sheet on the smallest page offered (A4, then A3, each upright before turned) that
// holds it. Empty, with the reason in error, for a grid or square size out of range or a
// board too large for an A3 page.
std::optional<SheetLayout> layoutChessboardSheet(const ChessboardSheet& sheet, QString& error);

// Draws the page at the painter's device's own resolution, its top left corner at the device's
// origin: a square of the sheet measures squareMm on any device that knows its dots per inch.
void drawChessboardSheet(QPainter& painter, const SheetLayout& layout, const ChessboardSheet& sheet);

// Writes the sheet as a one-page PDF at true scale, replacing path safely. Returns "" or the
// reason, for the user.
QString writeChessboardPdf(const QString& path, const ChessboardSheet& sheet);
