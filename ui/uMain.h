#pragma once

#include "app/measurementdocument.h"
#include "ui/zoomedphoto.h"

#include <QImage>
#include <QMainWindow>
#include <QString>

class QAction;
class QCheckBox;
class QFileDialog;
class QFrame;
class QKeyEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QMouseEvent;
class QPainter;
class QProgressDialog;
class QPushButton;
class QSplitter;
class QStatusBar;
class QWheelEvent;
class TfrmBrowser;

// The main window: a paint area with the photo and its marks on the left, the record's
// numbers, the buttons and the results on the right, and a File menu. It shows the open
// MeasurementDocument and forwards what the user does to it.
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
    QAction* miExportImage = nullptr;
    QAction* miExit = nullptr;
    // Edit and View menus, and the zoom on the right of the status bar.
    QMenu* miEdit = nullptr;
    QAction* miUndo = nullptr;
    QAction* miRedo = nullptr;
    QMenu* miView = nullptr;
    QAction* miZoomIn = nullptr;
    QAction* miZoomOut = nullptr;
    QAction* miZoomFit = nullptr;
    QLabel* lblZoom = nullptr;
    // The file dialogs (and SaveReportDlg below) are made on first use by buildDialogs.
    QFileDialog* OpenDlg = nullptr;
    QFileDialog* SelectDirDlg = nullptr;
    // The true size in perspective, in pnlInfo, and the folder report (uMainPerspective.cpp).
    QGroupBox* grpPerspective = nullptr;
    QLabel* lblPerspWidth = nullptr;
    QLabel* lblPerspHeight = nullptr;
    QLabel* lblPerspSquare = nullptr;
    QLabel* lblPerspVAngle = nullptr;
    QLabel* lblPerspHAngle = nullptr;
    QLabel* lblPerspStatus = nullptr;   // why there is no result, or the warnings
    QAction* miSepReport = nullptr;
    QAction* miExportReport = nullptr;
    QFileDialog* SaveReportDlg = nullptr;

    MeasurementDocument& document() { return *document_; }
    const MeasurementDocument& document() const { return *document_; }

    // Layout scale: the screen's logical density over the design density of 120 dpi.
    double layoutScale() const { return layoutScale_; }

    // Opens the photo at path: in the background when opensInBackground (a stand-in shows
    // first, the window stays live), else before returning.
    void loadPhoto(const QString& path);
    void buildDialogs();
    void setOpensInBackground(bool on) { opensInBackground_ = on; }
    bool opensInBackground() const { return opensInBackground_; }
    void readSettings();
    void writeSettings();
    void calculateSize();
    void autoCalculate();

    // The folder where SelectDirDlg starts ("" lets the dialog choose).
    QString selectDirStart() const { return selectDirStart_; }

    // Handlers, named after control and event.
    void paintBoxPaint(QPainter& painter);
    void DrawMagnifier(QPainter& painter);
    void paintBoxMouseDown(QMouseEvent* event);
    void paintBoxMouseMove(QMouseEvent* event);
    void paintBoxMouseUp(QMouseEvent* event);
    // Zoom, pan, choosing and nudging marks; the key handlers return true for the keys they take.
    void paintBoxMouseWheel(QWheelEvent* event);
    bool paintBoxKeyDown(QKeyEvent* event);
    bool paintBoxKeyUp(QKeyEvent* event);
    void paintBoxExit();
    void miUndoClick();
    void miRedoClick();
    void miZoomInClick();
    void miZoomOutClick();
    void miZoomFitClick();
    void btnCalcClick();
    void btnSaveClick();
    void miOpenClick();
    void miOpenFolderClick();
    void miSaveClick();
    void miExitClick();
    void miExportReportClick();
    void miExportImageClick();

protected:
    // Runs a file or folder dialog modally: the chosen path, or "" when cancelled.
    // Tests answer in its place.
    virtual QString execDialog(QFileDialog& dialog);
    // Runs the image browser on folder: true when the user opened a photo.
    virtual bool runBrowser(TfrmBrowser& browser, const QString& folder);
    // Called with the folder report's progress dialog before the first row; tests shorten
    // its delay and cancel it here.
    virtual void prepareExportProgress(QProgressDialog& dialog);

    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate(const QString& settingsPath);
    void FormResize();
    void FormDestroy();
    void buildLayout();
    void buildMenu();
    int scaled(int designPixels) const;
    // Copy the document's parts into the controls, as its signals tell of changes.
    void showNotices();
    void showInputs();
    void showDescription();
    void showResults();
    void showPerspective();
    void connectDocument();
    QString chooseImageFile();
    QString chooseDataFolder();
    void save();
    void buildPerspective();
    bool composeFolderReport(const QString& folder, std::string& csv);
    void exportAnnotatedImage();

    double layoutScale_ = 1.0;
    QString selectDirStart_;       // where SelectDirDlg starts next
    QString lastChosenFolder_;     // the folder SelectDirDlg last returned
    std::string settingsPath_;
    MeasurementDocument* document_ = nullptr;

    // Canvas: what the paint keeps between paints so that dragging stays quick.
    QImage scaledPhoto_;           // photo scaled to the display rectangle
    QRect scaledPhotoRect_;        // the display rectangle scaledPhoto_ was made for, in device pixels
    qint64 scaledPhotoKey_ = 0;    // photo.cacheKey() it was made from
    QImage magnifierWork_;         // the magnifier's 180 x 140 work image, refilled per paint
    void refreshScaledPhoto(const QRect& deviceRect, qreal ratio);
    ZoomedPhotoCache zoomedPhoto_;

    // View and history: see uMainView.cpp.
    void buildViewControls();
    void showZoom();
    // Fits the view to the paint area and keeps a zoomed photo in it: after every change of
    // the area's size, the zoom or the photo, so that the paint only draws.
    void refreshView();
    // A new photo starts in the fitted view, with no pan or key burst under way.
    void resetView();
    void zoomAtCentre(double factor);
    void endNudgeBurst();
    // Opening off the window's thread, and zoom from reduced copies: see uMainOpening.cpp.
    void connectOpening();
    void buildZoomLevels();
    bool opensInBackground_ = false;
    bool nudging_ = false;         // an arrow key is down: its release runs the calculation
    bool spaceHeld_ = false;
    bool panning_ = false;
    QPointF panFrom_;              // paint-area position of the pan's last step
};
