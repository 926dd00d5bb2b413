/*
 * Checks the printable chessboard sheet three ways: the layout computed for a board, the PDF
 * written from it, and the same drawing painted into an image at 150 dots per inch. A layout that
 * fits goes through all three, so a wrong scale shows either in the PDF's own numbers or in the
 * distance between black and white edges. A sheet that cannot be printed must give the same
 * message from the layout and from the writer, and leave no file. The helpers at the top turn an
 * image line into edge positions and dig the page's drawing commands out of the compressed PDF.
 */
#include "app/calibrationsheet.h"

#include "testfiles.h"

#include <QFile>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <zlib.h>

#include <cmath>
#include <limits>


namespace {

// Where a line of the picture changes between ink and paper, in pixels along it.
std::vector<int> inkEdges(const QImage& page, QPoint start, QPoint step, int count)
{
    // An edge is the index of the first pixel in the new colour, so a black run from 10 to 19
    // gives 10 and 20. The first pixel has nothing before it to differ from and never counts as an
    // edge.
    std::vector<int> edges;
    bool wasInk = false;
    for (int i = 0; i < count; ++i) {
        const QPoint p = start + step * i;
        const bool ink = qGray(page.pixel(p)) < 128;
        if (i > 0 && ink != wasInk)
            edges.push_back(i);
        wasInk = ink;
    }
    return edges;
}

// The page's drawing, from the PDF's compressed streams: the one that sets the page's scale.
QString pageContent(const QByteArray& pdf)
{
    const QRegularExpression stream(R"(stream\r?\n)");
    // The word also sits inside "endstream", which the test for a preceding 'd' passes over. Eight
    // characters are enough for "stream" and either line ending, and the matched length, 7 or 8,
    // is where the packed data starts.
    for (qsizetype at = pdf.indexOf("stream"); at >= 0; at = pdf.indexOf("stream", at + 1)) {
        const QRegularExpressionMatch start = stream.match(QString::fromLatin1(pdf.mid(at, 8)));
        const qsizetype end = pdf.indexOf("endstream", at);
        if (!start.hasMatch() || end < 0 || (at > 0 && pdf[at - 1] == 'd'))
            continue;
        const QByteArray packed = pdf.mid(at + start.capturedLength(), end - at - start.capturedLength());
        // uncompress needs its room up front. A stream that unpacks to more than 4 MiB, or that is
        // not zlib data at all, returns something other than Z_OK and is skipped.
        QByteArray text(4 << 20, '\0');
        uLongf size = uLongf(text.size());
        if (uncompress(reinterpret_cast<Bytef*>(text.data()), &size, reinterpret_cast<const Bytef*>(packed.constData()), uLong(packed.size())) != Z_OK)
            continue;
        text.truncate(qsizetype(size));
        // Asking for both a matrix (cm) and a rectangle (re) operator picks the drawing out from
        // other streams that unpack as well.
        if (text.contains(" cm\n") && text.contains(" re\n"))
            return QString::fromLatin1(text);
    }
    return {};
}

// The page drawn by the sheet's own drawing at dpi dots per inch, as a device says it has.
QImage drawnPage(const SheetLayout& layout, const ChessboardSheet& sheet, int dpi)
{
    const QSizeF mm = layout.page.fullRect(QPageLayout::Millimeter).size();
    // Rounded up so that no part of the page is cut off: A4's 210 mm at 150 dpi is 1240.2 pixels
    // and becomes 1241.
    QImage page(int(std::ceil(mm.width() * dpi / 25.4)), int(std::ceil(mm.height() * dpi / 25.4)), QImage::Format_RGB32);
    // QImage holds its resolution in whole dots per metre, so 150 dpi is stored as 5906.
    page.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    page.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    // Qt::gray is lighter than the threshold in inkEdges, so a spot the drawing leaves unpainted
    // counts as paper.
    page.fill(Qt::gray);
    QPainter painter(&page);
    drawChessboardSheet(painter, layout, sheet);
    return page;
}

}  // namespace

class TestCalibrationSheet : public QObject {
    Q_OBJECT

private slots:
    void boardHasTrueScale_data();
    void boardHasTrueScale();
    void refusesSheetsThatCannotBePrinted_data();
    void refusesSheetsThatCannotBePrinted();
    void unwritablePathIsReported();
};

// A grid is given by its inner corners, one fewer than its squares each way. 6 x 4 corners of 20
// mm are 7 x 5 squares, 140 x 100 mm; 9 x 6 of 25 mm are 250 x 175 mm, too wide for upright A4; 14
// x 9 of 25 mm are 375 x 250 mm, too long for A4 either way.
void TestCalibrationSheet::boardHasTrueScale_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<double>("squareMm");
    QTest::addColumn<QPageSize::PageSizeId>("pageSize");
    QTest::addColumn<QPageLayout::Orientation>("orientation");
    QTest::addColumn<QString>("caption");
    QTest::newRow("6x4 corners of 20 mm fit A4 upright") << 6 << 4 << 20.0 << QPageSize::A4 << QPageLayout::Portrait
                                                         << "Chessboard 6 × 4 inner corners, 20 mm squares";
    QTest::newRow("9x6 corners of 25 mm need A4 turned") << 9 << 6 << 25.0 << QPageSize::A4 << QPageLayout::Landscape
                                                         << "Chessboard 9 × 6 inner corners, 25 mm squares";
    QTest::newRow("7x11 corners of 17.5 mm, taller than wide") << 7 << 11 << 17.5 << QPageSize::A4 << QPageLayout::Portrait
                                                               << "Chessboard 7 × 11 inner corners, 17.5 mm squares";
    QTest::newRow("14x9 corners of 25 mm need A3 turned") << 14 << 9 << 25.0 << QPageSize::A3 << QPageLayout::Landscape
                                                          << "Chessboard 14 × 9 inner corners, 25 mm squares";
}

// The PDF's page is the page chosen, and the board drawn at a device's resolution measures
// its squares' true size along both axes over the whole board.
void TestCalibrationSheet::boardHasTrueScale()
{
    QFETCH(int, columns);
    QFETCH(int, rows);
    QFETCH(double, squareMm);
    QFETCH(QPageSize::PageSizeId, pageSize);
    QFETCH(QPageLayout::Orientation, orientation);
    QFETCH(QString, caption);
    const ChessboardSheet sheet{columns, rows, squareMm};
    QString error;
    const std::optional<SheetLayout> layout = layoutChessboardSheet(sheet, error);
    QVERIFY2(layout, qPrintable(error));
    QCOMPARE(layout->page.pageSize().id(), pageSize);
    QCOMPARE(layout->page.orientation(), orientation);
    QCOMPARE(layout->caption, caption + "\nPrint at 100 % (no scaling)");
    const QRectF page = layout->page.fullRect(QPageLayout::Millimeter);
    QVERIFY(page.adjusted(SheetMarginMm, SheetMarginMm, -SheetMarginMm, -SheetMarginMm).contains(layout->boardMm.united(layout->captionMm)));

    // The PDF's page box, in points, is the page's own size.
    QTemporaryDir dir;
    const QString path = dir.filePath("board.pdf");
    // An empty string is the writer's word for success; anything else is the message for the user.
    QCOMPARE(writeChessboardPdf(path, sheet), QString());
    const QByteArray pdf = testsupport::readFile(path);
    QVERIFY(pdf.startsWith("%PDF-"));
    const QRegularExpressionMatch box = QRegularExpression(R"(/MediaBox\s*\[\s*0\s+0\s+([0-9.]+)\s+([0-9.]+)\s*\])").match(QString::fromLatin1(pdf));
    QVERIFY(box.hasMatch());
    const QSizeF points = layout->page.fullRect(QPageLayout::Point).size();
    // Half a point is about 0.18 mm, which leaves room for page sizes rounded to whole points.
    QVERIFY2(std::fabs(box.captured(1).toDouble() - points.width()) < 0.5 && std::fabs(box.captured(2).toDouble() - points.height()) < 0.5,
             qPrintable(box.captured(0)));

    // Its squares, in the PDF's own units: the page's scale (points per unit) times each
    // filled square's side.
    const QString content = pageContent(pdf);
    // The second scale is negative because PDF counts y upwards from the bottom of the page while
    // the painter counts it downwards.
    const QRegularExpressionMatch matrix = QRegularExpression(R"(^([0-9.]+) 0 0 -([0-9.]+) 0 [0-9.]+ cm$)", QRegularExpression::MultilineOption).match(content);
    QVERIFY2(matrix.hasMatch(), qPrintable(content.left(200)));
    const double pointsPerUnit = matrix.captured(1).toDouble();
    int squares = 0;
    QRegularExpressionMatchIterator rects = QRegularExpression(R"(([0-9.]+) ([0-9.]+) ([0-9.]+) ([0-9.]+) re)").globalMatch(content);
    while (rects.hasNext()) {
        const QRegularExpressionMatch rect = rects.next();
        // 72 points make an inch of 25.4 mm, which turns the side from points into millimetres.
        const double width = rect.captured(3).toDouble() * pointsPerUnit * 25.4 / 72;
        const double height = rect.captured(4).toDouble() * pointsPerUnit * 25.4 / 72;
        if (width > 2 * squareMm || height > 2 * squareMm)
            continue;  // the page's white
        QVERIFY2(std::fabs(width - squareMm) < 0.01 && std::fabs(height - squareMm) < 0.01, qPrintable(rect.captured(0)));
        ++squares;
    }
    // With the first corner square black, black takes the odd square out: 7 x 5 = 35 squares have
    // 18 black ones, 10 x 7 = 70 have 35.
    QCOMPARE(squares, ((columns + 1) * (rows + 1) + 1) / 2);

    const int dpi = 150;
    const double dotsPerMm = dpi / 25.4;
    const QImage drawn = drawnPage(*layout, sheet, dpi);
    // Across the middle of the first row of squares, and down the middle of the first column.
    const QPointF board = layout->boardMm.topLeft() * dotsPerMm;
    const double square = squareMm * dotsPerMm;
    // Half a square below the board's top edge the line runs through the middle of the squares,
    // well away from their borders.
    const std::vector<int> across = inkEdges(drawn, QPoint(0, int(board.y() + square / 2)), QPoint(1, 0), drawn.width());
    // Down to half a square under the board, short of the caption.
    const std::vector<int> down = inkEdges(drawn, QPoint(int(board.x() + square / 2), 0), QPoint(0, 1),
                                           int(board.y() + (rows + 1.5) * square));
    // The first square is black; every square of the row or column starts an edge, and the
    // last black one ends one more.
    QCOMPARE(int(across.size()), (columns + 1) % 2 == 0 ? columns + 1 : columns + 2);
    // 4 rows of corners are 5 squares, black at both ends, which gives 6 edges; 9 rows are 10
    // squares, the last one white, which gives 10.
    QCOMPARE(int(down.size()), (rows + 1) % 2 == 0 ? rows + 1 : rows + 2);
    for (const auto* edges : {&across, &down}) {
        const double first = edges == &across ? board.x() : board.y();
        // The size checks above have already returned if the list were empty, so front() has an
        // element to read.
        QVERIFY(std::fabs(edges->front() - first) <= 1.0);
        for (std::size_t i = 1; i < edges->size(); ++i)
            QVERIFY2(std::fabs((*edges)[i] - (*edges)[i - 1] - square) <= 1.0, qPrintable(QString::number((*edges)[i] - (*edges)[i - 1])));
        // Over the whole run a scale fault of a fraction of a per cent shows.
        const double run = edges->back() - edges->front();
        // Seven squares of 20 mm run over 826.8 pixels, so the one pixel allowed here is about
        // 0.12 per cent, much tighter than one pixel on a single square of 118.
        QVERIFY2(std::fabs(run - square * double(edges->size() - 1)) <= 1.0, qPrintable(QString::number(run / dotsPerMm) + " mm"));
    }
    // The caption is printed under the board.
    const QRect captionArea = QRectF(layout->captionMm.topLeft() * dotsPerMm, layout->captionMm.size() * dotsPerMm).toAlignedRect();
    int ink = 0;
    for (int y = captionArea.top(); y <= captionArea.bottom(); ++y)
        for (int x = captionArea.left(); x <= captionArea.right(); ++x)
            ink += qGray(drawn.pixel(x, y)) < 128;
    QVERIFY(ink > 200);
}

// Each limit is tried just outside its range or with a value that is no usable number; the two
// size rows also fix the wording of the message with its measures.
void TestCalibrationSheet::refusesSheetsThatCannotBePrinted_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<double>("squareMm");
    QTest::addColumn<QString>("message");
    const QString grid = "The grid must count from 2 to 100 inner corners each way.";
    const QString square = "The squares must be at least 1 mm wide.";
    QTest::newRow("one corner across") << 1 << 6 << 25.0 << grid;
    QTest::newRow("101 corners down") << 9 << 101 << 25.0 << grid;
    QTest::newRow("no square size") << 9 << 6 << 0.0 << square;
    // NaN compares false with everything, so a plain "less than 1" test would let it pass.
    QTest::newRow("square size not a number") << 9 << 6 << std::numeric_limits<double>::quiet_NaN() << square;
    QTest::newRow("infinite squares") << 9 << 6 << std::numeric_limits<double>::infinity() << square;
    // The width of 400 mm just fits a turned A3, so this row fails by its height alone.
    QTest::newRow("15x10 corners of 25 mm: 400 x 275 mm, past A3's 264 mm height")
        << 15 << 10 << 25.0
        << "A chessboard of 16 × 11 squares of 25 mm measures 400 × 275 mm and does not fit on an A3 page, "
           "which holds at most 277 × 387 mm upright or 400 × 264 mm turned, beside its caption and margins.";
    QTest::newRow("2x2 corners of 150 mm: wider than any A3") << 2 << 2 << 150.0 << "A chessboard of 3 × 3 squares of 150 mm measures 450 × 450 mm and does not fit on an A3 page, "
                                                                            "which holds at most 277 × 387 mm upright or 400 × 264 mm turned, beside its caption and margins.";
}

// The layout and the writer are asked separately, since the writer is called without a layout and
// has to refuse by itself.
void TestCalibrationSheet::refusesSheetsThatCannotBePrinted()
{
    QFETCH(int, columns);
    QFETCH(int, rows);
    QFETCH(double, squareMm);
    QFETCH(QString, message);
    const ChessboardSheet sheet{columns, rows, squareMm};
    QString error;
    QVERIFY(!layoutChessboardSheet(sheet, error));
    QCOMPARE(error, message);
    QTemporaryDir dir;
    const QString path = dir.filePath("board.pdf");
    QCOMPARE(writeChessboardPdf(path, sheet), message);
    QVERIFY(!QFile::exists(path));
}

void TestCalibrationSheet::unwritablePathIsReported()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("missing/board.pdf");
    // The default sheet has to be printable, or the layout's message would come back before the
    // file is tried.
    const QString error = writeChessboardPdf(path, ChessboardSheet{});
    QVERIFY2(error.startsWith("Unable to create file \"" + path + "\""), qPrintable(error));
}

// Painting text needs an application object, which this main creates. The moc file is included
// below because the Q_OBJECT class lives in a source file.
QTEST_MAIN(TestCalibrationSheet)
#include "tst_calibrationsheet.moc"
