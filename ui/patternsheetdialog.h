#pragma once

#include <QDialog>

class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;

// Tools > Save Calibration Pattern...: a chessboard of a chosen grid and square size, written
// as a PDF to print at true scale.
class PatternSheetDialog : public QDialog {
    Q_OBJECT
public:
    explicit PatternSheetDialog(QWidget* parent = nullptr);

    QSpinBox* spColumns = nullptr;  // inner corners
    QSpinBox* spRows = nullptr;
    QDoubleSpinBox* spSquare = nullptr;  // mm
    QLabel* lblSheet = nullptr;  // the page it goes on, or why it cannot be made
    QPushButton* btnSave = nullptr;

signals:
    void sheetSaved(const QString& path);

protected:
    // Where to write the PDF, "" to give up; a save dialog (tests answer instead).
    virtual QString chooseSavePath(const QString& suggestedName);

private:
    void describeSheet();
    void saveSheet();

    QString folder_;  // where the save dialog starts
};
