/*
 * Turns three spin box values into a described, printable chessboard. The spin boxes hold the only
 * record of the sheet, and both describing and saving read them afresh. A change of value lays the
 * sheet out again, which either describes the page and enables saving, or shows the refusal and
 * disables it. Saving asks for a path and writes the PDF; the dialog closes itself only once the
 * write reports no error, so a cancelled choice or a failed write leaves the values in place for
 * another try.
 */
#include "ui/patternsheetdialog.h"

#include "app/calibrationsheet.h"
#include "ui/messagebox.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPageSize>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

// The values fill the sheet by position: inner corners along a row, inner corners down a column,
// then the square's side in millimetres.
ChessboardSheet sheetOf(const QSpinBox* columns, const QSpinBox* rows, const QDoubleSpinBox* square)
{
    return {columns->value(), rows->value(), square->value()};
}

}  // namespace

PatternSheetDialog::PatternSheetDialog(QWidget* parent)
    : QDialog(parent), folder_(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
{
    setObjectName(QStringLiteral("PatternSheetDialog"));
    setWindowTitle(QStringLiteral("Save Calibration Pattern"));

    const QString gridTip = QStringLiteral("Inner corners along a row and down a column, as OpenCV counts them: "
                                           "the board has one square more each way");
    spColumns = new QSpinBox(this);
    spColumns->setObjectName(QStringLiteral("spColumns"));
    spRows = new QSpinBox(this);
    spRows->setObjectName(QStringLiteral("spRows"));
    for (QSpinBox* box : {spColumns, spRows}) {
        box->setRange(MinSheetGrid, MaxSheetGrid);
        box->setToolTip(gridTip);
    }
    // 9 × 6 inner corners make a board of 10 × 7 squares.
    spColumns->setValue(9);
    spRows->setValue(6);
    spSquare = new QDoubleSpinBox(this);
    spSquare->setObjectName(QStringLiteral("spSquare"));
    spSquare->setRange(1, 500);
    spSquare->setDecimals(1);
    spSquare->setSuffix(QStringLiteral(" mm"));
    spSquare->setValue(25);
    lblSheet = new QLabel(this);
    lblSheet->setObjectName(QStringLiteral("lblSheet"));
    lblSheet->setTextFormat(Qt::PlainText);
    lblSheet->setWordWrap(true);

    auto* grid = new QHBoxLayout;
    grid->addWidget(spColumns);
    grid->addWidget(new QLabel(QStringLiteral("×"), this));
    grid->addWidget(spRows);
    grid->addWidget(new QLabel(QStringLiteral("inner corners"), this));
    grid->addStretch();
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    auto* gridLabel = new QLabel(QStringLiteral("&Grid:"), this);
    gridLabel->setBuddy(spColumns);
    form->addRow(gridLabel, grid);
    form->addRow(QStringLiteral("&Square size:"), spSquare);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    btnSave = buttons->addButton(QStringLiteral("&Save PDF..."), QDialogButtonBox::AcceptRole);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(lblSheet);
    layout->addStretch();
    layout->addWidget(buttons);

    // Connected only after the starting values are set and the label and button exist, since the
    // slot uses both. Those first values therefore trigger nothing, and the direct call below
    // fills in the initial text and button state.
    connect(spColumns, &QSpinBox::valueChanged, this, &PatternSheetDialog::describeSheet);
    connect(spRows, &QSpinBox::valueChanged, this, &PatternSheetDialog::describeSheet);
    connect(spSquare, &QDoubleSpinBox::valueChanged, this, &PatternSheetDialog::describeSheet);
    connect(btnSave, &QPushButton::clicked, this, &PatternSheetDialog::saveSheet);
    connect(buttons, &QDialogButtonBox::rejected, this, &PatternSheetDialog::reject);
    describeSheet();
    // Room for the longest refusal, so that the dialog never has to grow while it is shown.
    lblSheet->setMinimumHeight(fontMetrics().lineSpacing() * 4);
    setMinimumWidth(fontMetrics().averageCharWidth() * 64);
}

void PatternSheetDialog::describeSheet()
{
    const ChessboardSheet sheet = sheetOf(spColumns, spRows, spSquare);
    QString error;
    const std::optional<SheetLayout> layout = layoutChessboardSheet(sheet, error);
    // With the button disabled, a click cannot start a save for a grid that has no layout.
    btnSave->setEnabled(bool(layout));
    if (!layout) {
        lblSheet->setText(error);
        return;
    }
    const QString page = layout->page.pageSize().name()
                         + (layout->page.orientation() == QPageLayout::Landscape ? QStringLiteral(" landscape") : QStringLiteral(" portrait"));
    // Squares are one more than corners each way, so 9 and 6 read as 10 × 7. The 'g' format drops
    // trailing zeros: 250 is shown without decimals, 187.5 keeps its one.
    lblSheet->setText(QStringLiteral("%1 × %2 squares, %3 × %4 mm, on an %5 page. Print it at 100 % (no scaling).")
                          .arg(sheet.columns + 1)
                          .arg(sheet.rows + 1)
                          .arg(layout->boardMm.width(), 0, 'g', 6)
                          .arg(layout->boardMm.height(), 0, 'g', 6)
                          .arg(page));
}

QString PatternSheetDialog::chooseSavePath(const QString& suggestedName)
{
    return QFileDialog::getSaveFileName(this, QStringLiteral("Save Calibration Pattern"), QDir(folder_).filePath(suggestedName),
                                        QStringLiteral("PDF (*.pdf)"));
}

void PatternSheetDialog::saveSheet()
{
    const ChessboardSheet sheet = sheetOf(spColumns, spRows, spSquare);
    // The name counts inner corners, not the squares shown in the label: the starting values give
    // "chessboard-9x6-25mm.pdf".
    const QString suggested = QStringLiteral("chessboard-%1x%2-%3mm.pdf").arg(sheet.columns).arg(sheet.rows).arg(sheet.squareMm, 0, 'g', 6);
    QString path = chooseSavePath(suggested);
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".pdf");
    // Remembered before the write, so a retry after a failure opens in the folder just chosen. It
    // lasts as long as this dialog object.
    folder_ = QFileInfo(path).absolutePath();
    const QString error = writeChessboardPdf(path, sheet);
    if (!error.isEmpty()) {
        showMessage(this, error);
        return;
    }
    // The path sent includes any suffix added above. Directly connected receivers run before the
    // dialog is accepted.
    emit sheetSaved(path);
    accept();
}
