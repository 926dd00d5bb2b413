#include "ui/uMain.h"

#include "ui/noticewords.h"
#include "ui/photocanvas.h"
#include "ui/stepwords.h"

#include "files/paths.h"
#include "files/settingsfile.h"
#include "ui/layoutscale.h"
#include "ui/messagebox.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFileDialog>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

// The icon lives in this static library's resources, which the linker would otherwise drop.
static void initResources()
{
    // Q_INIT_RESOURCE declares a function of its own and so cannot be used inside a namespace;
    // that keeps initResources at file scope instead of in the unnamed namespace below.
    Q_INIT_RESOURCE(mirelta);
}

namespace {

// The user's separators; "." and "," where the locale gives none.
NumberFormat localeNumberFormat()
{
    // A default QLocale takes the application's default locale, which is the system's unless the
    // program has set another.
    const QLocale locale;
    NumberFormat format;
    if (const QString dec = locale.decimalPoint(); !dec.isEmpty())
        format.decimalSeparator = dec.toStdString();
    // toStdString gives UTF-8, so a separator can take several bytes: a narrow no-break space
    // (U+202F) becomes three. Code that uses the format must treat the separators as strings, not
    // as single characters.
    if (const QString group = locale.groupSeparator(); !group.isEmpty())
        format.thousandsSeparator = group.toStdString();
    return format;
}

// Design heights of the strip and the status bar below the splitter.
constexpr int InfoStripHeight = 100;
// buildLayout fixes both heights and FormCreate adds them to the window's height; using the same
// constants in both places keeps the splitter at its design size.
constexpr int StatusBarHeight = 28;

// Hands the widget back with its own type, so that making, naming and storing it fit in one
// expression. It works for actions and dialogs too, as it needs no more than setObjectName.
template <typename T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

}  // namespace

TfrmMain::TfrmMain(const QString& settingsPath, QWidget* parent)
    : QMainWindow(parent)
{
    layoutScale_ = layoutScaleFor(nullptr);
    setUndoStepWords(&StepWords::name);  // the Edit menu's names of the history's steps
    document_ = new MeasurementDocument(localeNumberFormat(), this);
    buildLayout();
    buildInputs();
    buildMenu();
    buildViewControls();
    buildEdgeCommands();  // fitting the marks to the edges, in Edit and View
    buildPerspective();
    connectDocument();
    connectOpening();
    FormCreate(settingsPath);
    buildLens();  // lens correction and Tools menu: needs the settings path
    buildCalibrationTools();
    buildMeasuringTools();
    buildReference();
    buildDesktop();
}

TfrmMain::~TfrmMain()
{
    FormDestroy();
    // Before the controls it would otherwise still report to.
    document_->disconnect(this);
    document_->disconnect(paintBox);
    delete document_;
    document_ = nullptr;
}

void TfrmMain::connectDocument()
{
    MeasurementDocument* doc = document_;
    connect(doc, &MeasurementDocument::photoChanged, paintBox, [this] {
        paintBox->refreshView();
        paintBox->update();
    });
    connect(doc, &MeasurementDocument::marksChanged, paintBox, qOverload<>(&QWidget::update));
    // What the window does when the canvas's view or marks' changes end.
    connect(paintBox, &PhotoCanvas::viewChanged, this, &TfrmMain::showZoom);
    connect(paintBox, &PhotoCanvas::markDragEnded, this, [this](int stepsBefore) {
        fitEdgesOnRelease(stepsBefore);  // when View > Fit Edges on Release is on
        if (chkAutoCalc->isChecked())
            autoCalculate();
    });
    connect(paintBox, &PhotoCanvas::nudgeEnded, this, [this] {
        fitEdgesOnRelease();
        if (chkAutoCalc->isChecked())
            autoCalculateQuietly();
    });
    connect(doc, &MeasurementDocument::inputsChanged, this, &TfrmMain::showInputs);
    connect(doc, &MeasurementDocument::descriptionChanged, this, &TfrmMain::showDescription);
    connect(doc, &MeasurementDocument::resultsChanged, this, &TfrmMain::showResults);
    // The group compares the results with the size in perspective.
    connect(doc, &MeasurementDocument::resultsChanged, this, &TfrmMain::showPerspective);
    connect(doc, &MeasurementDocument::perspectiveChanged, this, &TfrmMain::showPerspective);
    connect(doc, &MeasurementDocument::noticesChanged, this, &TfrmMain::showNotices);
    connect(doc, &MeasurementDocument::modifiedChanged, this, [this](bool modified) {
        // The first photo's title, with its placeholder, comes once the open is done.
        if (windowTitle().contains(QLatin1String("[*]")))
            setWindowModified(modified);
    });

    connect(edtDesc, &QLineEdit::textChanged, doc, &MeasurementDocument::setDescription);
    showInputs();
    showPerspective();
}

void TfrmMain::showDescription()
{
    // Typing reaches the document through setDescription; when it comes back as
    // descriptionChanged, the box already shows it. Calling setText anyway would throw the cursor
    // to the end in the middle of typing.
    if (edtDesc->text() == document_->description())
        return;  // the user's own typing
    {
        // Without the blocker, textChanged would pass the box's version to setDescription as if
        // the user had typed it, before setDescriptionShownAs can tell the document how its text
        // is shown.
        const QSignalBlocker quiet(edtDesc);
        edtDesc->setText(document_->description());
    }
    // The box may not hold every byte as read (invalid UTF-8); the bytes are what a save
    // writes back as long as the box still shows them.
    document_->setDescriptionShownAs(edtDesc->text());
}

void TfrmMain::showResults()
{
    // Only results made for the marks shown: stale ones go until the next calculation.
    const SizeResults results = document_->results();
    if (!results.known) {
        lblWidthVal->clear();
        lblHeightVal->clear();
        return;
    }
    const NumberFormat& format = document_->numberFormat();
    lblWidthVal->setText(QString::fromStdString(formatCentimetres(results.widthCm, format)));
    lblHeightVal->setText(QString::fromStdString(formatCentimetres(results.heightCm, format)));
}

// Design sizes are meant for 120 dpi. On a 96 dpi screen the scale is 96 / 120 = 0.8, so a design
// width of 1250 becomes 1000.
int TfrmMain::scaled(int designPixels) const
{
    return scaledLayoutPixels(designPixels, layoutScale_);
}

void TfrmMain::buildLayout()
{
    initResources();
    setWindowIcon(QIcon(QStringLiteral(":/mirelta.png")));

    auto* central = new QWidget(this);
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(0);
    setCentralWidget(central);

    Splitter1 = named(new QSplitter(Qt::Horizontal, central), "Splitter1");
    Splitter1->setHandleWidth(scaled(8));
    Splitter1->setChildrenCollapsible(false);
    centralLayout->addWidget(Splitter1);

    PanelLeft = named(new QFrame(Splitter1), "PanelLeft");
    PanelLeft->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    PanelLeft->setLineWidth(1);
    auto* leftLayout = new QVBoxLayout(PanelLeft);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    paintBox = named(new PhotoCanvas(*document_, PanelLeft), "paintBox");
    leftLayout->addWidget(paintBox);

    PanelRight = named(new QWidget(Splitter1), "PanelRight");
    Splitter1->addWidget(PanelLeft);
    Splitter1->addWidget(PanelRight);
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);

    const int left = scaled(15);
    auto label = [&](const char* name, const QString& text, int top) {
        auto* l = named(new QLabel(text, PanelRight), name);
        l->move(left, scaled(top));
        l->adjustSize();
        return l;
    };
    auto edit = [&](const char* name, int top, bool readOnly) {
        auto* e = named(new QLineEdit(PanelRight), name);
        e->setGeometry(left, scaled(top), scaled(338), scaled(28));
        e->setReadOnly(readOnly);
        return e;
    };

    lblK = label("lblK", QStringLiteral("K Value:"), 15);
    edtK = edit("edtK", 40, true);
    lblDist = label("lblDist", QStringLiteral("Distance (m):"), 88);
    edtDist = edit("edtDist", 112, true);
    lblVAngle = label("lblVAngle", QStringLiteral("V. Angle (°):"), 155);
    edtVAngle = edit("edtVAngle", 180, true);
    lblDesc = label("lblDesc", QStringLiteral("Description:"), 240);
    edtDesc = edit("edtDesc", 265, false);
    edtDesc->setMaxLength(std::numeric_limits<int>::max());  // Qt's default of 32767 would cut a long description

    chkAutoCalc = named(new QCheckBox(QStringLiteral("Auto-calculate on release"), PanelRight), "chkAutoCalc");
    // Wide enough for its caption in whatever font the desktop uses.
    chkAutoCalc->setGeometry(left, scaled(315), std::max(scaled(190), chkAutoCalc->sizeHint().width()),
                             scaled(24));
    chkAutoCalc->setChecked(true);

    btnCalc = named(new QPushButton(QStringLiteral("Calculate"), PanelRight), "btnCalc");
    btnCalc->setGeometry(left, scaled(355), scaled(338), scaled(42));
    btnSave = named(new QPushButton(QStringLiteral("Save"), PanelRight), "btnSave");
    btnSave->setGeometry(left, scaled(405), scaled(338), scaled(42));

    QFont bold = font();
    bold.setBold(true);
    QFont result = bold;
    result.setPixelSize(scaled(20));

    lblWidth = label("lblWidth", QStringLiteral("Width:"), 468);
    lblWidth->setFont(bold);
    lblWidth->adjustSize();
    // Result labels get the column's width so that any result fits without re-laying out.
    lblWidthVal = named(new QLabel(PanelRight), "lblWidthVal");
    lblWidthVal->setFont(result);
    lblWidthVal->setGeometry(left, scaled(492), scaled(338), scaled(28));
    lblHeight = label("lblHeight", QStringLiteral("Height:"), 540);
    lblHeight->setFont(bold);
    lblHeight->adjustSize();
    lblHeightVal = named(new QLabel(PanelRight), "lblHeightVal");
    lblHeightVal->setFont(result);
    lblHeightVal->setGeometry(left, scaled(565), scaled(338), scaled(28));
    lblCoord = named(new QLabel(PanelRight), "lblCoord");
    lblCoord->setGeometry(left, scaled(587), scaled(338), scaled(13));
    lblCoord->setWordWrap(true);

    setTabOrder(edtK, edtDist);
    setTabOrder(edtDist, edtVAngle);
    setTabOrder(edtVAngle, edtDesc);
    setTabOrder(edtDesc, chkAutoCalc);
    setTabOrder(chkAutoCalc, btnSave);
    setTabOrder(btnSave, btnCalc);

    connect(btnCalc, &QPushButton::clicked, this, &TfrmMain::btnCalcClick);
    connect(btnSave, &QPushButton::clicked, this, &TfrmMain::btnSaveClick);

    // The strip and the status bar add to the window's height; the splitter keeps its size.
    pnlInfo = named(new QWidget(central), "pnlInfo");
    pnlInfo->setFixedHeight(scaled(InfoStripHeight));
    centralLayout->addWidget(pnlInfo);

    StatusBar1 = named(new QStatusBar(this), "StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setFixedHeight(scaled(StatusBarHeight));
    setStatusBar(StatusBar1);
    lblNotice = named(new QLabel(StatusBar1), "lblNotice");
    lblNotice->setTextFormat(Qt::PlainText);
    StatusBar1->addWidget(lblNotice, 1);

    const QSize client(scaled(1250), scaled(750));
    Splitter1->setSizes({scaled(875), client.width() - scaled(875) - Splitter1->handleWidth()});
}

// OpenDlg stands for all three dialogs: once it is set, the others have been made as well. Code
// that uses any of them has to call this first.
void TfrmMain::buildDialogs()
{
    // Made on first use: building them up front was a good part of the start-up.
    if (OpenDlg)
        return;
    // Qt's own dialogs behave the same on every desktop, and can be driven in tests.
    OpenDlg = named(new QFileDialog(this, QStringLiteral("Open Image")), "OpenDlg");
    // Qt asks for this option to be set before other properties of the dialog, as it decides which
    // kind of dialog receives them.
    OpenDlg->setOption(QFileDialog::DontUseNativeDialog);
    OpenDlg->setFileMode(QFileDialog::ExistingFile);
    OpenDlg->setAcceptMode(QFileDialog::AcceptOpen);
    if (!openDirectory_.isEmpty())
        OpenDlg->setDirectory(openDirectory_);
    SelectDirDlg = named(new QFileDialog(this, QStringLiteral("Select Data Folder")), "SelectDirDlg");
    SelectDirDlg->setOption(QFileDialog::DontUseNativeDialog);
    SelectDirDlg->setFileMode(QFileDialog::Directory);
    SelectDirDlg->setOption(QFileDialog::ShowDirsOnly);
    SaveReportDlg = new QFileDialog(this, QStringLiteral("Export Folder Report"));
    SaveReportDlg->setObjectName(QStringLiteral("SaveReportDlg"));
    SaveReportDlg->setOption(QFileDialog::DontUseNativeDialog);
    SaveReportDlg->setAcceptMode(QFileDialog::AcceptSave);
    SaveReportDlg->setFileMode(QFileDialog::AnyFile);
    SaveReportDlg->setNameFilters({QStringLiteral("CSV Files (*.csv)"), QStringLiteral("All Files (*)")});
    // A name typed without an extension gets ".csv" added.
    SaveReportDlg->setDefaultSuffix(QStringLiteral("csv"));
}

void TfrmMain::buildMenu()
{
    MainMenu1 = named(menuBar(), "MainMenu1");
    miFile = named(MainMenu1->addMenu(QStringLiteral("&File")), "miFile");
    miOpen = named(miFile->addAction(QStringLiteral("&Open Image...")), "miOpen");
    miOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    miOpenFolder = named(miFile->addAction(QStringLiteral("Open Data &Folder...")), "miOpenFolder");
    miOpenFolder->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    miSep = named(miFile->addSeparator(), "miSep");
    miSave = named(miFile->addAction(QStringLiteral("&Save JSON")), "miSave");
    miSave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    miSep2 = named(miFile->addSeparator(), "miSep2");
    miExit = named(miFile->addAction(QStringLiteral("E&xit")), "miExit");
    miExportImage = named(new QAction(QStringLiteral("Export &Annotated Image..."), miFile), "miExportImage");
    // insertAction puts the action before miSep2, so it lands in the group of Save JSON, above the
    // separator and Exit.
    miFile->insertAction(miSep2, miExportImage);
    connect(miExportImage, &QAction::triggered, this, &TfrmMain::miExportImageClick);

    connect(miOpen, &QAction::triggered, this, &TfrmMain::miOpenClick);
    connect(miOpenFolder, &QAction::triggered, this, &TfrmMain::miOpenFolderClick);
    connect(miSave, &QAction::triggered, this, &TfrmMain::miSaveClick);
    connect(miExit, &QAction::triggered, this, &TfrmMain::miExitClick);
}

void TfrmMain::FormCreate(const QString& settingsPath)
{
    // Beside the executable where its folder can be written, else in the user's config folder.
    settingsPath_ = settingsPath.isEmpty()
        ? settingsPathFor(QCoreApplication::applicationFilePath().toStdString(), userConfigFolder())
        : settingsPath.toStdString();
    setWindowTitle(QStringLiteral("Mirelta - PC"));
    lblWidthVal->clear();
    lblHeightVal->clear();
    lblCoord->clear();
    showNotices();
    chkAutoCalc->setChecked(true);

    // The client area is the splitter: the menu bar comes on top of it, the strip and the
    // status bar below.
    const QSize client(scaled(1250), scaled(750));
    resize(client.width(), client.height() + MainMenu1->sizeHint().height()
                               + scaled(InfoStripHeight) + scaled(StatusBarHeight));
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // A broken settings file must not keep the tool from starting.
    try {
        readSettings();
        const DefaultInputErrors errors = readDefaultInputErrors(settingsPath_);
        document_->setDefaultInputErrors(errors.distanceM, errors.kRelative);
    } catch (const std::exception& e) {
        showMessage(this, QString::fromStdString(e.what()));
    }
}

void TfrmMain::FormDestroy()
{
    // This runs inside the destructor, where an escaping exception would end the program. The
    // message gets no parent because the window is being destroyed.
    try {
        writeSettings();
        writeDesktopSettings();
    } catch (const std::exception& e) {
        showMessage(nullptr, QString::fromStdString(e.what()));
    }
}

void TfrmMain::FormResize()
{
    if (document_->hasPhoto())
        paintBox->update();
}

void TfrmMain::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    FormResize();
}

namespace {

void showRefusal(QWidget* window, const SizeResult& result)
{
    // The length is passed along with the data, so the text needs no terminating zero. A
    // successful result shows nothing.
    if (!result.ok)
        showMessage(window, QString::fromUtf8(result.message.data(), qsizetype(result.message.size())));
}

}  // namespace

void TfrmMain::calculateSize()
{
    const SizeResult result = document_->calculateSize();
    // The one refusal without a message of its own: a typed angle the formula cannot take.
    if (!result.ok && result.message.empty()) {
        showMessage(this, tr("The vertical angle cannot be used. %1")
                              .arg(inputRefusalWords(document_->inputRefusal(MeasurementInput::VAngle), true)));
        return;
    }
    showRefusal(this, result);
}

void TfrmMain::autoCalculate()
{
    // An empty optional means there is no outcome to report, which is different from a result that
    // is not ok.
    if (const std::optional<SizeResult> result = document_->autoCalculate())
        showRefusal(this, *result);
}

void TfrmMain::showNotices()
{
    const QStringList lines = NoticeWords::all(*document_);
    lblNotice->setText(lines.join(QStringLiteral("  ")));
    lblNotice->setToolTip(lines.join(QLatin1Char('\n')));
}

void TfrmMain::btnCalcClick()
{
    calculateSize();
}
