/*
 * Calibrates a camera from a list of photos of a pattern, then shows, refits and saves the result.
 * The list's rows, photos_ and result_.photos correspond by index, which is why changing the list
 * drops the result. A run copies its input into a worker, and the watcher brings the outcome back
 * to calibrationDone() on the window's thread, which stores it in result_ and rebuilds the list.
 * While running_ is set, the list cannot change and neither a second run nor a save can start.
 * Saving needs a result that calibrated.
 */
#include "ui/calibrationdialog.h"

#include "files/cameraprofile.h"
#include "files/photofolder.h"
#include "files/settingsfile.h"
#include "image/photo.h"
#include "image/photofile.h"
#include "ui/layoutscale.h"

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPromise>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace {

// Counted in QChars and without the ".json" that saveProfile() adds.
constexpr int MaxProfileNameLength = 100;
// The preview never needs more than this many pixels on the photo's long side.
constexpr int PreviewSide = 1200;

// The order is that of the header labels set in the dialog's constructor.
enum Column { ColPhoto, ColPattern, ColError };

// The photo upright, reduced on reading (JPEG decodes at a fraction of its size) to at most
// PreviewSide; fullSize gets the upright photo's own size. Read as every photo is, so that a
// FIFO or device among the photos is refused at once instead of freezing the window; null
// with the reason in error.
QImage readPreview(const QString& path, QSize& fullSize, QString& error)
{
    // Failures to open or decode arrive as exceptions; they end here as a null image and a text,
    // so the caller needs no try of its own.
    try {
        PhotoFile file(path.toStdString());
        fullSize = file.info().upright();
        const QSize side = fullSize.scaled(PreviewSide, PreviewSide, Qt::KeepAspectRatio);
        // scaled() also enlarges, so a small photo keeps its own size. A photo of 4000 x 3000 gets
        // a cover of 1200 x 900; one of 800 x 600 stays at 800 x 600, although side is 1200 x 900
        // for it too.
        const QSize cover = std::max(fullSize.width(), fullSize.height()) > PreviewSide ? side : fullSize;
        QImage image = file.decodeReduced(cover);
        // The decoder may return more pixels than asked for; the rest of the reduction is done
        // here.
        if (image.width() > cover.width() || image.height() > cover.height())
            image = image.scaled(cover, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return image;
    } catch (const std::exception& e) {
        error = QString::fromStdString(e.what());
        return {};
    }
}

QString rowStatus(const PhotoCalibration& photo)
{
    // A read error comes before the search result, so that an unreadable photo is not reported as
    // one without the pattern.
    if (!photo.error.empty())
        return QStringLiteral("not read: ") + QString::fromStdString(photo.error);
    return photo.found ? QStringLiteral("found") : QStringLiteral("not found");
}

}  // namespace

// Returns the first reason against the name, or an empty string if it can be used. The tests run
// in order, so "../a" is refused for its slash and not for its dots. Spaces around the name are
// the caller's matter: saveProfile() trims before it asks.
QString cameraProfileNameError(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("Give the profile a name.");
    // The name is joined to the profiles folder as a path, so a separator in it would lead to
    // another folder.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return QStringLiteral("A profile name cannot hold / or \\: it names a file in the profiles folder.");
    // Two dots are refused anywhere, so "a..b" fails as well, while "site.cam" passes.
    if (name.startsWith(QLatin1Char('.')) || name.contains(QStringLiteral("..")))
        return QStringLiteral("A profile name cannot start with a dot or hold \"..\".");
    // Tabs and line breaks belong to this Unicode category.
    if (std::any_of(name.begin(), name.end(), [](QChar c) { return c.category() == QChar::Other_Control; }))
        return QStringLiteral("A profile name cannot hold control characters.");
    // A name of exactly 100 passes.
    if (name.size() > MaxProfileNameLength)
        return QStringLiteral("A profile name can be at most %1 characters long.").arg(MaxProfileNameLength);
    return {};
}

// --- CalibrationPreview

CalibrationPreview::CalibrationPreview(QWidget* parent) : QWidget(parent)
{
    // The dialog sets a larger, screen-scaled minimum over this one.
    setMinimumSize(240, 180);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// The points are in pixels of the full-size photo, whereas photo may be a reduced copy; fullSize
// is what relates the two when painting. An empty points list shows the photo alone.
void CalibrationPreview::showPhoto(const QImage& photo, QSize fullSize, std::vector<MarkPoint> points, int columns)
{
    // paintEvent() divides by the column count, so zero or less becomes 1.
    columns_ = std::max(1, columns);
    problem_.clear();
    photo_ = photo;
    fullSize_ = fullSize;
    points_ = std::move(points);
    update();
}

void CalibrationPreview::showProblem(const QString& text)
{
    // clear() empties problem_ as well, so the text must be set after it.
    clear();
    problem_ = text;
    update();
}

void CalibrationPreview::clear()
{
    problem_.clear();
    photo_ = {};
    fullSize_ = {};
    points_.clear();
    update();
}

QSize CalibrationPreview::sizeHint() const { return {480, 360}; }

// The largest area of the photo's shape that fits the widget, centred. A 4000 x 2000 photo in a
// 480 x 360 widget takes 480 x 240, starting at y = (360 - 240) / 2 = 60.
QRectF CalibrationPreview::photoRect() const
{
    // Without a size there is no shape to fit, and widgetPoint() would divide by zero.
    if (fullSize_.isEmpty())
        return {};
    const QSizeF fitted = QSizeF(fullSize_).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return {(width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(), fitted.height()};
}

// Maps a point from full-size photo pixels to the widget; the size of the reduced preview plays no
// part. With a photo 4000 pixels wide drawn 480 wide from x = 0, p.x = 1999.5 lands at 2000 * 480
// / 4000 = 240.
QPointF CalibrationPreview::widgetPoint(int i) const
{
    const QRectF rect = photoRect();
    const MarkPoint& p = points_.at(std::size_t(i));
    // A photo pixel's centre is at (x + 0.5, y + 0.5) of its area.
    return {rect.x() + (p.x + 0.5) * rect.width() / fullSize_.width(), rect.y() + (p.y + 0.5) * rect.height() / fullSize_.height()};
}

void CalibrationPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Dark));
    // Without a photo the widget shows the problem text or, if there is none, the hint.
    if (photo_.isNull()) {
        painter.setPen(palette().color(QPalette::BrightText));
        painter.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
                         problem_.isEmpty() ? QStringLiteral("Click a photo to see the pattern found in it.") : problem_);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The image is stretched to photoRect(), the same area widgetPoint() uses, so points and photo
    // stay aligned at any widget size.
    painter.drawImage(photoRect(), photo_);
    if (points_.empty())
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    // The points in their order, each row of the pattern in its own colour, as OpenCV draws them.
    const int count = int(points_.size());
    // The positions are worked out once, for the lines and the circles alike.
    QPolygonF line;
    for (int i = 0; i < count; ++i)
        line << widgetPoint(i);
    // Rounded up, so that an incomplete last row counts: 54 points in 9 columns make 6 rows, 55
    // make 7.
    const int rows = (count + columns_ - 1) / columns_;
    // The integer division i / columns_ gives the row, so a whole row shares one hue. Hues run
    // from 0 to 300 and stop short of 360, where the red of the first row would return; with 6
    // rows, row 2 gets 300 * 2 / 5 = 120. The max() keeps a single row from dividing by zero.
    const auto colourAt = [&](int i) { return QColor::fromHsv(int(300.0 * (i / columns_) / std::max(1, rows - 1)), 255, 230); };
    // The line from the end of one row to the start of the next takes the colour of the row it
    // leaves. A single point draws no line.
    for (int i = 0; i + 1 < count; ++i) {
        painter.setPen(QPen(colourAt(i), 2));
        painter.drawLine(line[i], line[i + 1]);
    }
    for (int i = 0; i < count; ++i) {
        painter.setPen(QPen(colourAt(i), 2));
        // Only the outline is drawn, so the photo under the point stays visible.
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(line[i], 5, 5);
    }
}

// --- CalibrationDialog

CalibrationDialog::CalibrationDialog(const QString& profileFolder, QWidget* parent)
    : QDialog(parent), profileFolder_(profileFolder)
{
    setObjectName(QStringLiteral("CalibrationDialog"));
    setWindowTitle(QStringLiteral("Calibrate Camera"));
    // Pixel sizes below are given unscaled and pass through scaled() to suit the dialog's screen.
    const double scale = layoutScaleFor(screen());
    const auto scaled = [scale](int pixels) { return scaledLayoutPixels(pixels, scale); };

    photoList = new QTreeWidget(this);
    photoList->setObjectName(QStringLiteral("photoList"));
    photoList->setHeaderLabels({QStringLiteral("Photo"), QStringLiteral("Pattern"), QStringLiteral("Error (px)")});
    photoList->setRootIsDecorated(false);
    // Several rows can be removed at once; the preview follows the current one.
    photoList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    photoList->setUniformRowHeights(true);
    photoList->header()->setStretchLastSection(false);
    photoList->header()->setSectionResizeMode(ColPhoto, QHeaderView::Stretch);
    photoList->header()->setSectionResizeMode(ColPattern, QHeaderView::ResizeToContents);
    photoList->header()->setSectionResizeMode(ColError, QHeaderView::ResizeToContents);
    photoList->setMinimumWidth(scaled(420));
    btnAddPhotos = new QPushButton(QStringLiteral("&Add Photos..."), this);
    btnAddPhotos->setObjectName(QStringLiteral("btnAddPhotos"));
    btnRemovePhotos = new QPushButton(QStringLiteral("&Remove"), this);
    btnRemovePhotos->setObjectName(QStringLiteral("btnRemovePhotos"));

    cbPattern = new QComboBox(this);
    cbPattern->setObjectName(QStringLiteral("cbPattern"));
    // The enum's value travels as item data: startCalibration() reads it back and
    // setSettingsPath() searches for it, so neither depends on the order of the entries.
    cbPattern->addItem(QStringLiteral("Chessboard"), int(CalibrationPattern::Chessboard));
    cbPattern->addItem(QStringLiteral("Circles"), int(CalibrationPattern::Circles));
    cbPattern->addItem(QStringLiteral("Asymmetric circles"), int(CalibrationPattern::AsymmetricCircles));
    const QString gridTip = QStringLiteral("Inner corners of the chessboard, or circles, along a row and down a column, "
                                           "as OpenCV counts them; an asymmetric grid counts the circles of one row and all its rows");
    spColumns = new QSpinBox(this);
    spColumns->setObjectName(QStringLiteral("spColumns"));
    spRows = new QSpinBox(this);
    spRows->setObjectName(QStringLiteral("spRows"));
    for (QSpinBox* box : {spColumns, spRows}) {
        // The lower limit of 2 suits the circle grids; the chessboard's larger minimum is tested
        // when a run starts, since it depends on the pattern chosen.
        box->setRange(2, 1000);
        box->setToolTip(gridTip);
    }
    // These defaults hold until setSettingsPath() finds stored settings.
    spColumns->setValue(9);
    spRows->setValue(6);
    spSpacing = new QDoubleSpinBox(this);
    spSpacing->setObjectName(QStringLiteral("spSpacing"));
    spSpacing->setRange(0.01, 1000);
    spSpacing->setDecimals(3);
    spSpacing->setSuffix(QStringLiteral(" cm"));
    spSpacing->setValue(2.5);
    spSpacing->setToolTip(QStringLiteral("Between neighbouring corners or circles of a row; "
                                         "for an asymmetric grid, between neighbouring rows"));

    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    // A range of 0 to 1 at value 0 draws an empty bar; 0 to 0 would draw Qt's busy indicator.
    progressBar->setRange(0, 1);
    progressBar->setValue(0);
    progressBar->setFormat(QStringLiteral("%v of %m photos"));
    progressBar->setTextVisible(false);  // until a run counts its photos
    btnCalibrate = new QPushButton(QStringLiteral("&Calibrate"), this);
    btnCalibrate->setObjectName(QStringLiteral("btnCalibrate"));
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setEnabled(false);
    btnRefit = new QPushButton(tr("Fit &Again"), this);
    btnRefit->setObjectName(QStringLiteral("btnRefit"));
    btnRefit->setToolTip(tr("Fits the camera again to the ticked photos, without searching them again"));
    btnRefit->setEnabled(false);
    lblResult = new QLabel(this);
    lblResult->setObjectName(QStringLiteral("lblResult"));
    // The label also shows messages from exceptions; plain text keeps Qt from reading markup in
    // them.
    lblResult->setTextFormat(Qt::PlainText);
    lblResult->setWordWrap(true);
    lblResult->setTextInteractionFlags(Qt::TextSelectableByMouse);

    edProfileName = new QLineEdit(this);
    edProfileName->setObjectName(QStringLiteral("edProfileName"));
    edProfileName->setPlaceholderText(QStringLiteral("site-cam"));
    edProfileName->setToolTip(QStringLiteral("The profile's name: its file in %1").arg(QDir::toNativeSeparators(profileFolder_)));
    btnSave = new QPushButton(QStringLiteral("&Save Profile"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setEnabled(false);
    lblSaved = new QLabel(this);
    lblSaved->setObjectName(QStringLiteral("lblSaved"));
    // Paths and names typed by the user appear here, so markup in them must stay text.
    lblSaved->setTextFormat(Qt::PlainText);
    lblSaved->setWordWrap(true);
    lblSaved->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* btnClose = new QPushButton(QStringLiteral("C&lose"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setAutoDefault(false);

    // Enter in the name saves (below); no button of the dialog takes Enter for itself, so that
    // typing a name never starts another run.
    for (QPushButton* button : {btnAddPhotos, btnRemovePhotos, btnCalibrate, btnRefit, btnCancel, btnSave})
        button->setAutoDefault(false);

    preview = new CalibrationPreview(this);
    preview->setObjectName(QStringLiteral("preview"));
    preview->setMinimumSize(scaled(400), scaled(300));

    // Photos and preview side by side; the settings, the run and the saving below.
    auto* photoButtons = new QHBoxLayout;
    photoButtons->addWidget(btnAddPhotos);
    photoButtons->addWidget(btnRemovePhotos);
    photoButtons->addStretch();
    auto* photoColumn = new QVBoxLayout;
    photoColumn->addWidget(photoList);
    photoColumn->addLayout(photoButtons);
    auto* top = new QHBoxLayout;
    top->addLayout(photoColumn, 1);
    top->addWidget(preview, 1);

    auto* grid = new QHBoxLayout;
    grid->addWidget(spColumns);
    grid->addWidget(new QLabel(QStringLiteral("×"), this));
    grid->addWidget(spRows);
    grid->addStretch();
    auto* form = new QFormLayout;
    // Keeps the combo and spin boxes at their own width instead of stretching them across the
    // dialog.
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    form->addRow(QStringLiteral("&Pattern:"), cbPattern);
    // The field of this row is a layout, for which the form sets no buddy; the label is made by
    // hand so that its shortcut reaches the columns box.
    auto* gridLabel = new QLabel(QStringLiteral("&Grid:"), this);
    gridLabel->setBuddy(spColumns);
    form->addRow(gridLabel, grid);
    form->addRow(QStringLiteral("S&pacing:"), spSpacing);
    auto* run = new QHBoxLayout;
    run->addWidget(progressBar, 1);
    run->addWidget(btnCalibrate);
    run->addWidget(btnRefit);
    run->addWidget(btnCancel);
    auto* save = new QHBoxLayout;
    save->addWidget(new QLabel(QStringLiteral("Profile &name:"), this));
    save->addWidget(edProfileName, 1);
    save->addWidget(btnSave);
    // Item 0 is the label added first above. Putting another widget in front of it would give the
    // buddy to the wrong one, or make the cast null.
    qobject_cast<QLabel*>(save->itemAt(0)->widget())->setBuddy(edProfileName);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblSaved, 1);
    bottom->addWidget(btnClose, 0, Qt::AlignBottom);

    auto* layout = new QVBoxLayout(this);
    // The stretch gives the list and preview the extra height; the rows below keep theirs.
    layout->addLayout(top, 1);
    layout->addLayout(form);
    layout->addLayout(run);
    layout->addWidget(lblResult);
    layout->addLayout(save);
    layout->addLayout(bottom);
    resize(scaled(1100), scaled(700));

    connect(btnAddPhotos, &QPushButton::clicked, this, [this] { addPhotos(choosePhotos()); });
    connect(btnRemovePhotos, &QPushButton::clicked, this, &CalibrationDialog::removeSelectedPhotos);
    connect(btnCalibrate, &QPushButton::clicked, this, &CalibrationDialog::startCalibration);
    connect(btnCancel, &QPushButton::clicked, this, &CalibrationDialog::cancelCalibration);
    connect(btnRefit, &QPushButton::clicked, this, &CalibrationDialog::startRefit);
    connect(btnSave, &QPushButton::clicked, this, &CalibrationDialog::saveProfile);
    connect(edProfileName, &QLineEdit::returnPressed, this, &CalibrationDialog::saveProfile);
    // Close takes the same way as Escape, through reject(), so a run in progress is stopped first.
    connect(btnClose, &QPushButton::clicked, this, &CalibrationDialog::reject);
    connect(photoList, &QTreeWidget::itemSelectionChanged, this, &CalibrationDialog::showSelectedPhoto);
    // Progress set on the worker arrives through the watcher on the window's thread, where the bar
    // may be touched.
    connect(&watcher_, &QFutureWatcher<CalibrationResult>::progressValueChanged, progressBar, &QProgressBar::setValue);
    // Both startCalibration() and startRefit() use this watcher, so either kind of run ends in
    // calibrationDone().
    connect(&watcher_, &QFutureWatcher<CalibrationResult>::finished, this, &CalibrationDialog::calibrationDone);
}

CalibrationDialog::~CalibrationDialog()
{
    // The worker holds nothing of the dialog's, but its photos should not go on being read
    // after the dialog is gone: it stops after the photo it is reading.
    if (running_) {
        // The flag goes first: without it the wait below would last through the remaining photos.
        cancel_->store(true);
        watcher_.waitForFinished();
    }
}

// Starts in the folder of the photos added last. Cancelling gives an empty list, which addPhotos()
// ignores.
QStringList CalibrationDialog::choosePhotos()
{
    return QFileDialog::getOpenFileNames(this, QStringLiteral("Choose Photos of the Pattern"), photoFolder_,
                                         QStringLiteral("Photos (%1);;All files (*)").arg(photoFilterPattern()));
}

bool CalibrationDialog::confirmReplace(const QString& name)
{
    QMessageBox box(QMessageBox::Question, windowTitle(),
                    QStringLiteral("A camera profile named \"%1\" exists already. Replace it?").arg(name),
                    QMessageBox::Yes | QMessageBox::No, this);
    // The name is the user's own text and could hold markup.
    box.setTextFormat(Qt::PlainText);
    // Enter therefore keeps the existing profile, and closing the box counts as No.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void CalibrationDialog::addPhotos(const QStringList& paths)
{
    if (paths.isEmpty() || running_)
        return;
    // Paths are compared as strings, and one already listed is skipped.
    for (const QString& path : paths)
        if (!photos_.contains(path))
            photos_ << path;
    // paths is not empty here, by the test above. The folder is remembered even if each of the
    // photos was listed before.
    photoFolder_ = QFileInfo(paths.back()).absolutePath();
    // The old result describes the old list. It has to go before listPhotos(), which reads it for
    // the status of each row.
    result_ = {};
    btnSave->setEnabled(false);
    lblResult->clear();
    listPhotos();
}

void CalibrationDialog::removeSelectedPhotos()
{
    if (running_)
        return;
    // The row numbers are collected first, because listPhotos() deletes the items.
    QList<int> rows;
    for (QTreeWidgetItem* item : photoList->selectedItems())
        rows << photoList->indexOfTopLevelItem(item);
    // Highest row first, so that a removal does not shift those still to come. Removing row 1
    // before row 3 would make 3 mean the photo that was in row 4.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : rows)
        photos_.removeAt(row);
    result_ = {};
    btnSave->setEnabled(false);
    lblResult->clear();
    listPhotos();
}

// The answer depends on running_ and result_, so setRunning() and listPhotos() each call this
// after a change.
void CalibrationDialog::updateRefit()
{
    // The photos listed are those the last run found the pattern in, until the list changes.
    btnRefit->setEnabled(!running_ && std::any_of(result_.photos.begin(), result_.photos.end(),
                                                  [](const PhotoCalibration& p) { return p.found; }));
}

// Rebuilds the rows from photos_ and result_. Selection and ticks are lost with the old items;
// ticks come back from leftOut, so one changed since the last fit returns to what that fit used.
void CalibrationDialog::listPhotos()
{
    photoList->clear();
    for (int i = 0; i < photos_.size(); ++i) {
        auto* item = new QTreeWidgetItem(photoList);
        item->setText(ColPhoto, QFileInfo(photos_[i]).fileName());
        item->setToolTip(ColPhoto, QDir::toNativeSeparators(photos_[i]));
        item->setTextAlignment(ColError, Qt::AlignRight | Qt::AlignVCenter);
        // There may be no result yet, or one with fewer photos than the list; such rows show the
        // file name alone.
        if (std::size_t(i) < result_.photos.size()) {
            const PhotoCalibration& photo = result_.photos[std::size_t(i)];
            item->setText(ColPattern, rowStatus(photo));
            item->setToolTip(ColPattern, rowStatus(photo));
            if (photo.found) {
                // Ticked: fitted. Unticking leaves the photo out of the next Fit Again.
                item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                // Setting a check state is what makes the box appear, so rows without the pattern
                // have none.
                item->setCheckState(ColPhoto, photo.leftOut ? Qt::Unchecked : Qt::Checked);
            }
            // A photo's error is shown if the camera was fitted or the photo was left out of the
            // fit. An rms of 0 leaves the column blank.
            if (photo.found && (result_.calibrated || photo.leftOut) && photo.rms > 0) {
                const QString error = QString::number(photo.rms, 'f', 3);
                // A photo left out can still be marked as an outlier; the tooltip then tells why
                // it is out instead of advising to untick it.
                if (photo.outlier) {
                    item->setText(ColError, tr("%1 outlier").arg(error));
                    item->setForeground(ColError, QColor(0xB0, 0, 0));
                    item->setToolTip(ColError, photo.leftOut ? tr("Left out: its error is well above the others'")
                                                             : tr("Its error is well above the others': untick it and "
                                                                  "Fit Again to leave it out"));
                } else {
                    item->setText(ColError, photo.leftOut ? tr("%1 left out").arg(error) : error);
                }
            }
        }
    }
    // The new rows have no selection, so the preview must not go on showing a photo from before.
    preview->clear();
    updateRefit();
}

void CalibrationDialog::setRunning(bool running)
{
    // Set before updateRefit(), which reads it.
    running_ = running;
    for (QWidget* w : std::initializer_list<QWidget*>{btnAddPhotos, btnRemovePhotos, cbPattern, spColumns, spRows, spSpacing, btnCalibrate})
        w->setEnabled(!running);
    updateRefit();
    btnCancel->setEnabled(running);
    // Reads result_, so calibrationDone() stores the new result before it calls this. The photo
    // list and the name field are not disabled: photos can be viewed and a name typed during a
    // run.
    btnSave->setEnabled(!running && result_.calibrated);
}

// Checks the input, drops the old result and hands a copy of the input to a worker. It returns
// while the run goes on; calibrationDone() picks up the end. An empty list or an unusable grid
// returns early and leaves the previous result in place.
void CalibrationDialog::startCalibration()
{
    if (running_)
        return;
    lblSaved->clear();
    if (photos_.isEmpty()) {
        lblResult->setText(QStringLiteral("Add the photos of the pattern first."));
        return;
    }
    CalibrationInput input;
    for (const QString& path : photos_)
        input.photos.push_back(path.toStdString());
    input.pattern = CalibrationPattern(cbPattern->currentData().toInt());
    input.columns = spColumns->value();
    input.rows = spRows->value();
    input.spacingCm = spSpacing->value();
    // OpenCV's search refuses such grids by an assertion of its own: ours comes first.
    if (!calibrationGridError(input.pattern, input.columns, input.rows).empty()) {
        lblResult->setText(input.pattern == CalibrationPattern::Chessboard
                               ? tr("A chessboard's grid needs at least 3 inner corners along a row and down a column.")
                               : tr("A circle grid needs at least 2 circles along a row and down a column."));
        return;
    }
    // The preview colours the points by the grid they were found with, and the boxes may be
    // changed after the run.
    runColumns_ = input.columns;
    // Kept for rememberGrid() and for a later refit, which must use the pattern and spacing of
    // this run.
    lastInput_ = input;
    // Comes after lastInput_ is set, which it writes, and after lblSaved was cleared, where it
    // reports a failure.
    rememberGrid();

    result_ = {};
    listPhotos();
    // Each run gets a flag of its own, so a cancel from an earlier run cannot stop this one.
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    progressBar->setRange(0, int(photos_.size()));
    progressBar->setTextVisible(true);
    progressBar->setValue(0);
    lblResult->setText(QStringLiteral("Looking for the pattern..."));
    setRunning(true);
    // The worker holds its own share of the flag. Capturing the member would capture the dialog
    // itself, which the worker must not depend on.
    const std::shared_ptr<std::atomic<bool>> cancel = cancel_;
    watcher_.setFuture(QtConcurrent::run([input, cancel](QPromise<CalibrationResult>& promise) mutable {
        // With its range known the future never drops the last photo's progress.
        promise.setProgressRange(0, int(input.photos.size()));
        CalibrationResult result;
        try {
            // Done on the worker and inside the try, so a failure here becomes the run's message
            // like one from the calibration.
            input.exif = sharedCameraInfo(input.photos);
            result = calibrateCamera(input, [&promise](int done, int) { promise.setProgressValue(done); }, cancel.get());
        } catch (const std::exception& e) {
            // Drops anything half filled, so a failed run lists no photos.
            result = {};
            result.message = std::string("The calibration failed: ") + e.what();
        }
        // Added after a failure too, so that calibrationDone() has a message to show.
        promise.addResult(std::move(result));
    }));
}

// Fits the camera again from the points of the last result, on a worker as startCalibration()
// does. result_ is not cleared, so the list keeps its errors until the new ones arrive.
void CalibrationDialog::startRefit()
{
    // The result is empty before the first run and after any change of the list, and then there is
    // nothing to fit.
    if (running_ || result_.photos.empty())
        return;
    lblSaved->clear();
    // One entry per row, so leaveOut[i] belongs to result_.photos[i].
    std::vector<bool> leaveOut;
    for (int i = 0; i < photoList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = photoList->topLevelItem(i);
        leaveOut.push_back((item->flags() & Qt::ItemIsUserCheckable) && item->checkState(ColPhoto) == Qt::Unchecked);
    }
    // Copies again, so that the worker shares nothing with the dialog.
    const CalibrationResult previous = result_;
    const CalibrationInput input = lastInput_;
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    progressBar->setRange(0, 0);  // no photos to count: the fit alone
    lblResult->setText(tr("Fitting the camera again..."));
    setRunning(true);
    watcher_.setFuture(QtConcurrent::run([previous, input, leaveOut] {
        try {
            return refitCalibration(previous, input, leaveOut);
        } catch (const std::exception& e) {
            CalibrationResult failed;
            // The photos are kept on failure, so the list still shows what was found and another
            // refit stays possible.
            failed.photos = previous.photos;
            failed.message = std::string("The calibration failed: ") + e.what();
            return failed;
        }
    }));
}

// Remembers where the settings are kept and fills the pattern's fields from them. The four fields
// change together or not at all.
void CalibrationDialog::setSettingsPath(const QString& path)
{
    settingsPath_ = path;
    try {
        const std::optional<CalibrationSettings> stored = readCalibrationSettings(path.toStdString());
        // An unknown pattern name counts as no settings: its grid and spacing would mean little
        // beside another pattern.
        const std::optional<CalibrationPattern> pattern = stored ? calibrationPatternFromName(stored->pattern) : std::nullopt;
        if (!stored || !pattern)
            return;
        // findData() gives -1 for a value not in the list, which would blank the combo; the max()
        // turns it into the first entry.
        cbPattern->setCurrentIndex(std::max(0, cbPattern->findData(int(*pattern))));
        // The spin boxes clamp what they are given, so a stored count of 1 becomes 2.
        spColumns->setValue(stored->columns);
        spRows->setValue(stored->rows);
        spSpacing->setValue(stored->spacingCm);
    } catch (const std::exception&) {
        // An unreadable settings file leaves the dialog's own defaults.
    }
}

void CalibrationDialog::rememberGrid()
{
    // Without a path nothing is remembered.
    if (settingsPath_.isEmpty())
        return;
    // Indexed by the pattern's number, so the order must be that of CalibrationPattern's values,
    // and a new pattern needs a name here. setSettingsPath() turns the names back through
    // calibrationPatternFromName().
    static constexpr const char* Names[] = {"chessboard", "circles", "asymmetric-circles"};
    try {
        writeCalibrationSettings(settingsPath_.toStdString(),
                                 {Names[int(lastInput_.pattern)], lastInput_.columns, lastInput_.rows, lastInput_.spacingCm});
    } catch (const std::exception& e) {
        // Only reported: the run that is about to start does not depend on it.
        lblSaved->setText(tr("The pattern's settings could not be remembered: %1").arg(QString::fromUtf8(e.what())));
    }
}

// Asks the worker to stop and returns at once. running_ stays set until calibrationDone() hears
// that the run has ended.
void CalibrationDialog::cancelCalibration()
{
    if (!running_)
        return;
    cancel_->store(true);
    // One request is enough; setRunning() enables the button again for the next run.
    btnCancel->setEnabled(false);
    lblResult->setText(QStringLiteral("Stopping after the photo being searched..."));
}

// The common end of a calibration and a refit, whether it succeeded, failed or was cancelled. The
// result is stored first, because the steps after it read result_.
void CalibrationDialog::calibrationDone()
{
    // A future can finish without a result, and result() may not be called on it then; an empty
    // result stands in.
    result_ = watcher_.future().resultCount() > 0 ? watcher_.result() : CalibrationResult{};
    // A message the run gave itself takes precedence.
    if (result_.cancelled && result_.message.empty())
        result_.message = "Calibration cancelled.";
    setRunning(false);
    // Ends the busy indicator a refit leaves. The max() is needed because an empty result would
    // give 0 to 0 and start the indicator again.
    progressBar->setRange(0, std::max(1, int(result_.photos.size())));
    progressBar->setValue(int(result_.photos.size()));
    listPhotos();
    if (result_.calibrated) {
        const CameraModel& camera = result_.profile.camera;
        // Counts the photos the fit used. With 12 photos, 10 of them found and 1 of those left
        // out, the text says "9 of 12".
        const int found = int(std::count_if(result_.photos.begin(), result_.photos.end(),
                                            [](const PhotoCalibration& p) { return p.found && !p.leftOut; }));
        lblResult->setText(QStringLiteral("rms %1 px over %2 of %3 photos; focal length %4 px, principal point (%5, %6)")
                               .arg(result_.rms, 0, 'f', 3)
                               .arg(found)
                               .arg(result_.photos.size())
                               .arg(camera.focalLength, 0, 'f', 1)
                               .arg(camera.principalX, 0, 'f', 1)
                               .arg(camera.principalY, 0, 'f', 1));
        // Only outliers still in the fit are counted, since the advice below is to untick them;
        // those already out are in the next count.
        const int outliers = int(std::count_if(result_.photos.begin(), result_.photos.end(),
                                               [](const PhotoCalibration& p) { return p.outlier && !p.leftOut; }));
        const int leftOut = int(std::count_if(result_.photos.begin(), result_.photos.end(),
                                              [](const PhotoCalibration& p) { return p.leftOut; }));
        QString text = lblResult->text();
        if (leftOut == 1)
            text += tr("; 1 photo left out");
        else if (leftOut > 1)
            text += tr("; %1 photos left out").arg(leftOut);
        // The median is that of the fit just shown, named so that the user can judge the errors in
        // the list against it.
        const QString median = QString::number(medianFittedRms(result_), 'f', 3);
        const QString factor = QString::number(OutlierFactor, 'f', 0);
        if (outliers == 1)
            text += tr(". 1 photo with an error over %1 times the median %2 px: untick it and Fit Again to leave it out.")
                        .arg(factor, median);
        else if (outliers > 1)
            text += tr(". %1 photos with an error over %2 times the median %3 px: untick them and Fit Again to leave "
                       "them out.")
                        .arg(QString::number(outliers), factor, median);
        lblResult->setText(text);
        // The camera's model is only a suggestion for an empty field and does not replace a typed
        // name. It meets the same name checks on saving, so a model with a slash in it is refused
        // then.
        if (edProfileName->text().trimmed().isEmpty() && !result_.profile.model.empty())
            edProfileName->setText(QString::fromStdString(result_.profile.model));
    } else {
        lblResult->setText(QString::fromStdString(result_.message));
    }
    // The first photo with the pattern, to show at once what was found.
    for (std::size_t i = 0; i < result_.photos.size(); ++i)
        if (result_.photos[i].found) {
            // Selecting the row emits itemSelectionChanged, and showSelectedPhoto() draws the
            // photo with its points. The rows must therefore have been rebuilt already.
            photoList->setCurrentItem(photoList->topLevelItem(int(i)));
            break;
        }
    // Sent once result_ and the widgets are up to date, and before the dialog may close.
    emit runFinished();
    // reject() was called during the run and left the closing to this place.
    if (closeWhenDone_)
        QDialog::reject();
}

// Shows the current photo with the points found in it. The photo is read anew at each change of
// selection and on the window's thread, which is why readPreview() reduces it while decoding.
void CalibrationDialog::showSelectedPhoto()
{
    QTreeWidgetItem* item = photoList->currentItem();
    // The current item can remain after it was deselected, so it has to be selected as well;
    // otherwise the hint is shown.
    const int row = item && item->isSelected() ? photoList->indexOfTopLevelItem(item) : -1;
    if (row < 0 || row >= photos_.size()) {
        preview->clear();
        return;
    }
    QSize fullSize;
    QString error;
    const QImage photo = readPreview(photos_[row], fullSize, error);
    if (photo.isNull()) {
        preview->showProblem(tr("Cannot show %1: %2").arg(QFileInfo(photos_[row]).fileName(), error));
        return;
    }
    std::vector<MarkPoint> points;
    // Before a run there are no points, and the photo appears without them.
    if (std::size_t(row) < result_.photos.size())
        points = result_.photos[std::size_t(row)].points;
    preview->showPhoto(photo, fullSize, std::move(points), runColumns_);
}

// Goes through the state, the name, the folder, the target and the question of replacing, in that
// order. A refusal after the first test puts its reason in lblSaved and leaves the disk's profile
// as it was.
void CalibrationDialog::saveProfile()
{
    // Enter in the name field comes here even while the Save button is disabled, so the button's
    // state is not enough.
    if (running_ || !result_.calibrated)
        return;
    const QString name = edProfileName->text().trimmed();
    const QString nameError = cameraProfileNameError(name);
    if (!nameError.isEmpty()) {
        lblSaved->setText(nameError);
        return;
    }
    // mkpath() also succeeds if the folder exists already.
    if (!QDir().mkpath(profileFolder_)) {
        lblSaved->setText(QStringLiteral("Cannot make the profiles folder \"%1\".").arg(QDir::toNativeSeparators(profileFolder_)));
        return;
    }
    const QString path = QDir(profileFolder_).filePath(name + QStringLiteral(".json"));
    // The photos go along so that the profile does not overwrite one of them: the file dialog's
    // "All files" filter lets any file into the list.
    std::vector<std::string> photos;
    for (const QString& photo : photos_)
        photos.push_back(photo.toStdString());
    const QString shown = QDir::toNativeSeparators(path);
    // Only Usable goes on to the writing; the other outcomes explain themselves and return.
    switch (checkProfileTarget(path.toStdString(), photos)) {
    case ProfileTarget::Usable:
        break;
    case ProfileTarget::NotRegularFile:
        lblSaved->setText(tr("Not saved: \"%1\" is not a regular file. Give the profile another name.").arg(shown));
        return;
    case ProfileTarget::NotAProfile:
        lblSaved->setText(tr("Not saved: \"%1\" exists and is not a camera profile. Give the profile another name.").arg(shown));
        return;
    case ProfileTarget::AmongPhotos:
        lblSaved->setText(tr("Not saved: \"%1\" is one of the calibration photos. Give the profile another name.").arg(shown));
        return;
    case ProfileTarget::NoFolder:
    case ProfileTarget::NotWritable:
        lblSaved->setText(tr("Not saved: \"%1\" cannot be written.").arg(shown));
        return;
    }
    // A usable target can be a profile that exists already, and that one is replaced only after a
    // Yes.
    if (QFileInfo::exists(path) && !confirmReplace(name)) {
        lblSaved->setText(QStringLiteral("Not saved: a profile named \"%1\" exists already.").arg(name));
        return;
    }
    try {
        // A failure to write is thrown; its text is shown and profileSaved() is not sent.
        writeCameraProfile(path.toStdString(), result_.profile);
    } catch (const std::exception& e) {
        lblSaved->setText(QString::fromUtf8(e.what()));
        return;
    }
    lblSaved->setText(QStringLiteral("Saved as %1").arg(QDir::toNativeSeparators(path)));
    // Sent only after the file was written. The path keeps Qt's forward slashes, unlike the one
    // shown to the user.
    emit profileSaved(path);
}

void CalibrationDialog::reject()
{
    // A running search first stops, then the dialog closes: nothing waits on the window's thread.
    if (running_) {
        // calibrationDone() reads this and closes the dialog. Asking to close again meanwhile only
        // repeats the request.
        closeWhenDone_ = true;
        cancelCalibration();
        return;
    }
    QDialog::reject();
}
