#pragma once

#include "app/measurementdocument.h"
#include "ui/annotatedexport.h"
#include "ui/photocanvas.h"
#include "ui/zoomedphoto.h"

#include <QImage>
#include <QLineF>
#include <QMainWindow>
#include <QString>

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
    PhotoCanvas* paintBox = nullptr;  // the photo and its marks: see ui/photocanvas.h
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
    const std::vector<QLineF>& fittedLines() const;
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
    // A reference of known size (uMainReference.cpp).
    void buildReference();
    void miSetReferenceClick();
    QString referenceNote() const;
    QAction* miSetReference = nullptr;
    QAction* miClearReference = nullptr;
    ReferenceAgreement shownAgreement_ = ReferenceAgreement::None;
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
    void setOpensInBackground(bool on);
    // Whether the fitted view shows the open photo's own pixels, not a picture standing in.
    bool showsFittedPhoto() const;
    const ZoomedPhotoCache& zoomedPhoto() const;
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

    // Handlers, named after control and event; the paint area's forward to the canvas.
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

    // View and history: see uMainView.cpp.
    void buildViewControls();
    void showZoom();
    // Opening off the window's thread: see uMainOpening.cpp.
    void connectOpening();
    bool opensInBackground_ = false;
    QString openDirectory_;  // where OpenDlg starts when it is made

    // Fitting the marks to the edges: see uMainEdges.cpp.
    void buildEdgeCommands();
    // Fits the marks, shows the lines found and tells in the status bar what failed; false
    // when there was nothing to fit.
    bool fitMarksToEdges();
    // After a drag (stepsBefore: the history's index before its release) or a nudge burst
    // (-1) ends, when View > Fit Edges on Release is on.
    void fitEdgesOnRelease(int stepsBefore = -1);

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
