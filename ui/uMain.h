#pragma once

#include "core/measurement.h"
#include "core/sizecalc.h"
#include "image/photo.h"

#include <QImage>
#include <QMainWindow>
#include <QString>

class QAction;
class QCheckBox;
class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QMouseEvent;
class QPainter;
class QPushButton;
class QSplitter;
class QStatusBar;
class TfrmBrowser;

// The main window: a paint area with the photo and its marks on the left, the record's
// numbers, the buttons and the results on the right, and a File menu.
class TfrmMain : public QMainWindow {
    Q_OBJECT

public:
    // settingsPath empty: the INI file beside the executable.
    explicit TfrmMain(const QString& settingsPath = {}, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Controls, named as in the layout; each also carries its name as objectName.
    QFrame* PanelLeft = nullptr;
    QWidget* paintBox = nullptr;
    QSplitter* Splitter1 = nullptr;
    QWidget* PanelRight = nullptr;
    QLabel* lblK = nullptr;
    QLineEdit* edtK = nullptr;
    QLabel* lblDist = nullptr;
    QLineEdit* edtDist = nullptr;
    QLabel* lblVAngle = nullptr;
    QLineEdit* edtVAngle = nullptr;
    QLabel* lblDesc = nullptr;
    QLineEdit* edtDesc = nullptr;
    QCheckBox* chkAutoCalc = nullptr;
    QPushButton* btnCalc = nullptr;
    QPushButton* btnSave = nullptr;
    QLabel* lblWidth = nullptr;
    QLabel* lblWidthVal = nullptr;
    QLabel* lblHeight = nullptr;
    QLabel* lblHeightVal = nullptr;
    QLabel* lblCoord = nullptr;
    // Below the splitter: a strip for what is derived beside the results, then the status bar,
    // whose left label tells of anything the user should know about the open photo or record.
    QWidget* pnlInfo = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* lblNotice = nullptr;
    QMenuBar* MainMenu1 = nullptr;
    QMenu* miFile = nullptr;
    QAction* miOpen = nullptr;
    QAction* miOpenFolder = nullptr;
    QAction* miSep = nullptr;
    QAction* miSave = nullptr;
    QAction* miSep2 = nullptr;
    QAction* miExit = nullptr;
    QFileDialog* OpenDlg = nullptr;
    QFileDialog* SelectDirDlg = nullptr;

    MeasurementState state;
    QImage photo;                  // the upright photo; null until a load succeeds
    NumberFormat numberFormat;     // the user's separators, read once at start

    // Layout scale: the screen's logical density over the design density of 120 dpi.
    double layoutScale() const { return layoutScale_; }

    void loadPhoto(const QString& path);
    void readRecordFile();
    void writeRecordFile();
    void readSettings();
    void writeSettings();
    void calculateSize();
    void autoCalculate();

    // Warnings about the open record and the open photo, shown together in lblNotice;
    // "" clears one.
    void setRecordNotice(const QString& text);
    void setPhotoNotice(const QString& text);

    // The folder where SelectDirDlg starts ("" lets the dialog choose).
    QString selectDirStart() const { return selectDirStart_; }

    // Handlers, named after control and event.
    void paintBoxPaint(QPainter& painter);
    void DrawMagnifier(QPainter& painter);
    void paintBoxMouseDown(QMouseEvent* event);
    void paintBoxMouseMove(QMouseEvent* event);
    void paintBoxMouseUp(QMouseEvent* event);
    void btnCalcClick();
    void btnSaveClick();
    void miOpenClick();
    void miOpenFolderClick();
    void miSaveClick();
    void miExitClick();

protected:
    // Runs a file or folder dialog modally: the chosen path, or "" when cancelled.
    // Tests answer in its place.
    virtual QString execDialog(QFileDialog& dialog);
    // Runs the image browser on folder: true when the user opened a photo.
    virtual bool runBrowser(TfrmBrowser& browser, const QString& folder);

    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate(const QString& settingsPath);
    void FormResize();
    void FormDestroy();
    void buildLayout();
    void buildMenu();
    int scaled(int designPixels) const;
    void updateNotice();
    SizeInputs sizeInputs() const;
    QString chooseImageFile();
    QString chooseDataFolder();
    void save();

    double layoutScale_ = 1.0;
    QString selectDirStart_;       // where SelectDirDlg starts next
    QString lastChosenFolder_;     // the folder SelectDirDlg last returned
    QString recordNotice_;
    QString photoNotice_;

    PhotoDecoder photoDecoder_;

    // Canvas: what the paint keeps between paints so that dragging stays quick.
    QImage scaledPhoto_;           // photo scaled to the display rectangle
    QRect scaledPhotoRect_;        // the display rectangle scaledPhoto_ was made for
    qint64 scaledPhotoKey_ = 0;    // photo.cacheKey() it was made from
    QImage magnifierWork_;         // the magnifier's 180 x 140 work image, refilled per paint
    void refreshScaledPhoto(const QRect& displayRect);
};
