#pragma once

#include "app/measurementdocument.h"
#include "ui/annotatedexport.h"
#include "ui/zoomedphoto.h"

#include <QImage>
#include <QLineF>
#include <QMainWindow>
#include <QString>
#include <QThreadPool>

#include <array>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QDragEnterEvent;
class QDropEvent;
class QFileDialog;
class QFrame;
class QCloseEvent;
class QKeyEvent;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QMouseEvent;
class QScrollArea;
class QShowEvent;
class QPainter;
class QProgressDialog;
class QPushButton;
class QSplitter;
class QStatusBar;
class QTimer;
class QWheelEvent;
class TfrmBrowser;
class ItemTools;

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
    // Beside the K box: the K that the photo's Exif data gives, taken only when pressed.
    QPushButton* btnExifK = nullptr;
    // Beside "Width:": the figures below it are the plain formula's, not the size to trust.
    QLabel* lblFormulaNote = nullptr;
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
    QLabel* lblPerspParts = nullptr;    // what the ± is made of, and carried numbers it rests on
    QLabel* lblPerspFocal = nullptr;    // the K the target's corners imply, beside the one used
    QAction* miSepReport = nullptr;
    QAction* miExportReport = nullptr;
    QFileDialog* SaveReportDlg = nullptr;
    // Fitting the marks to the target's edges (uMainEdges.cpp).
    QAction* miFitEdges = nullptr;
    QAction* miFitOnRelease = nullptr;
    // The sides found by the last fit, photo pixels, while they are shown; empty otherwise.
    const std::vector<QLineF>& fittedLines() const { return fittedLines_; }
    // The lens correction of the perspective group (uMainLens.cpp).
    QLabel* lblPerspLens = nullptr;     // "lens database: ... at 24 mm", with the K's source
    QComboBox* cbPerspLens = nullptr;   // the choice for the open photo's folder
    // The Tools menu: Calibrate Camera... and Save Calibration Pattern... (uMainCalibration.cpp).
    QMenu* miTools = nullptr;
    QAction* miCalibrateCamera = nullptr;
    QAction* miSavePattern = nullptr;
    void buildCalibrationTools();
    // Measuring more than the target: placing and dragging items, their table and units
    // (uMainItems.cpp).
    ItemTools* measuringTools = nullptr;
    void buildMeasuringTools();
    void miCalibrateCameraClick();
    void miSavePatternClick();

    MeasurementDocument& document() { return *document_; }
    const MeasurementDocument& document() const { return *document_; }

    // Layout scale: the screen's logical density over the design density of 120 dpi.
    double layoutScale() const { return layoutScale_; }

    // Opens the photo at path: in the background when opensInBackground (a stand-in shows
    // first, the window stays live), else before returning.
    void loadPhoto(const QString& path);
    void buildDialogs();
    // Where Open Image starts, kept until the dialog is made.
    void setOpenDirectory(const QString& folder);
    void setOpensInBackground(bool on) { opensInBackground_ = on; }
    // Whether the fitted view shows the open photo's own pixels, not a picture standing in.
    bool showsFittedPhoto() const;
    const ZoomedPhotoCache& zoomedPhoto() const { return zoomedPhoto_; }
    // The question before the open measurement is lost: every command that replaces the open
    // photo (or closes the window) asks it first. True when the photo may go: nothing changed
    // since it was opened or saved, or the user chose Discard, or Save and the save succeeded.
    // False on Cancel or a failed save: everything stays as it was.
    bool maySwitchPhoto();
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
    void miFitEdgesClick();

protected:
    // Runs a file or folder dialog modally: the chosen path, or "" when cancelled.
    // Tests answer in its place.
    virtual QString execDialog(QFileDialog& dialog);
    // Runs the image browser on folder: true when the user opened a photo.
    virtual bool runBrowser(TfrmBrowser& browser, const QString& folder);
    // Called with an export's progress dialog (the folder report's, the annotated image's)
    // before its work starts; tests shorten its delay, show or cancel it here.
    virtual void prepareExportProgress(QProgressDialog& dialog);
    // Asks whether to save the changed measurement: QMessageBox::Save, Discard or Cancel.
    // Tests answer in its place.
    virtual int askSaveChanges();

    void closeEvent(QCloseEvent* event) override;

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
    // The number boxes: editable, each with its unit or the reason it refuses what was typed.
    void buildInputs();
    void placeInputUnit(std::size_t index);
    QString inputRefusalWords(TypedRefusal refusal, bool longForm) const;
    std::array<QLabel*, 3> lblInputUnits_{};
    std::array<QString, 3> inputUnits_;
    void showDescription();
    void showResults();
    void showPerspective();
    void connectDocument();
    QString chooseImageFile();
    QString chooseDataFolder();
    bool save();
    // Asks whether to replace a record another program changed since it was read: true to
    // replace it. The box's buttons are named "btnReplaceRecord" and "btnKeepRecord".
    bool askReplaceChangedRecord();
    // Asks whether to save inputs carried over from another photo as this photo's own:
    // QMessageBox::Yes, No (save without them) or Cancel. The buttons are named
    // "btnSaveCarried", "btnLeaveOutCarried" and "btnCancelSave".
    int askSaveCarried();
    void showTitle();
    // A calculation after a change of the marks that tells of marks it cannot use in the
    // status bar instead of a box (a key burst must not be stopped by one).
    void autoCalculateQuietly();
    void buildPerspective();
    QString errorPartsText(const PerspectiveResult& result) const;
    // Why the size in perspective has no K or distance, and what to do.
    QString inputsMissingNote() const;
    void buildLens();
    void showLens();
    void cbPerspLensActivated(int index);
    static QString lensJudgementText(const MeasurementDocument& doc);
    bool composeFolderReport(const QString& folder, std::string& csv);
    void exportAnnotatedImage();
    AnnotationTexts annotationTexts() const;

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
    // Zooms by factor about a paint-area point, then draws the next steps ahead.
    void zoomStep(QPointF at, double factor);
    void zoomAtCentre(double factor);
    // The zoom steps in and out from the view of the moment, drawn ahead on a worker.
    void drawZoomStepsAhead();
    void drawZoomStepsAheadNow();
    std::optional<QPointF> zoomAnchor_;  // where the last zoom step was centred, in paint-area pixels
    bool zoomAheadQueued_ = false;
    int zoomAheadRun_ = 0;  // the last drawing ahead started; only its pictures are offered
    void endNudgeBurst();
    // Opening off the window's thread, and zoom from reduced copies: see uMainOpening.cpp.
    void connectOpening();
    void buildZoomLevels();
    void zoomLevelsNow();
    bool levelsWanted_ = false;  // the levels wait for the fitted picture's worker
    // Scales a large photo to the display rectangle on a worker; true while that is under
    // way, the last scaled picture standing in meanwhile.
    bool scalePhotoInBackground(const QRect& deviceRect, qreal ratio);
    QFutureWatcher<QImage>* fitting_ = nullptr;
    // Fits are made outside the global pool: from there Qt's smooth scaling splits its rows
    // over the global pool's threads, which a fit inside it would not.
    QThreadPool fitPool_;
    QRect fittingRect_;       // what fitting_ makes: the rectangle, ratio and photo
    qreal fittingRatio_ = 0;
    qint64 fittingKey_ = 0;
    bool opensInBackground_ = false;
    QString openDirectory_;  // where OpenDlg starts when it is made
    bool nudging_ = false;         // an arrow key is down: its release runs the calculation
    bool nudgePanned_ = false;     // the burst panned the view to keep its mark in view
    // Pans a zoomed view so that the mark the keys move is in view; true when it moved.
    bool revealActiveMark();
    bool spaceHeld_ = false;
    bool panning_ = false;

    // Fitting the marks to the edges: see uMainEdges.cpp.
    void buildEdgeCommands();
    // Fits the marks, shows the lines found and tells in the status bar what failed; false
    // when there was nothing to fit.
    bool fitMarksToEdges();
    // After a drag (stepsBefore: the history's index before its release) or a nudge burst
    // (-1) ends, when View > Fit Edges on Release is on.
    void fitEdgesOnRelease(int stepsBefore = -1);
    void drawFittedLines(QPainter& painter, const ViewFit& fit) const;
    // A press the items take: while one is placed, or on an item's point where no mark is.
    bool itemsMouseDown(QMouseEvent* event);
    std::vector<QLineF> fittedLines_;
    QTimer* fittedLinesTimer_ = nullptr;
    QPointF panFrom_;              // paint-area position of the pan's last step

    // Desktop habits (uMainDesktop.cpp): photos from outside the menus, the photo before and
    // after in its folder, recent photos, a window that keeps its place and fits small screens.
public:
    QMenu* miRecent = nullptr;             // File > Open Recent, filled as it opens
    QAction* miPreviousPhoto = nullptr;    // View > Previous Photo, Page Up
    QAction* miNextPhoto = nullptr;        // View > Next Photo, Page Down
    QMenu* miHelp = nullptr;
    QAction* miAbout = nullptr;
    QScrollArea* sbRight = nullptr;        // in PanelRight; scrolls the column when the window is small
    QWidget* pnlRightColumn = nullptr;     // the column's controls, inside sbRight

    // The one way a photo the user chose comes in: File > Open, the browser, the command line,
    // a drop, Page Up and Page Down, Open Recent.
    void openPhoto(const QString& path);
    // Runs the image browser on folder and opens the photo chosen there.
    void openFolderInBrowser(const QString& folder);
    // A folder goes to the browser, anything else to openPhoto.
    void openPath(const QString& path);
    void miNextPhotoClick();
    void miPreviousPhotoClick();
    void miAboutClick();
    // Rebuilds Open Recent from the recent photos, dropping those that have gone.
    void refreshRecentMenu();
    // The recent photos, most recent first, absolute paths.
    const std::vector<std::string>& recentPhotos() const { return recentPhotos_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildDesktop();  // after every other build function and FormCreate: it moves PanelRight's controls
    void readDesktopSettings();
    void writeDesktopSettings();
    void openNeighbourPhoto(int step);
    void fitOnScreen();
    void dropRecentPhotos(const std::vector<std::string>& gone);
    std::vector<std::string> recentPhotos_;
    bool recentChanged_ = false;     // recentPhotos_ differs from the settings file
    bool geometryStored_ = false;    // the settings file holds the window's place
    bool shown_ = false;
    // The window's place when first shown: left as it was, it is not written, so the file
    // stays as it was until the user moves or resizes the window.
    QRect shownGeometry_;
    QList<int> shownSplitter_;
    bool shownMaximized_ = false;
};
