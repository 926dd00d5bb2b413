#include "ui/uMain.h"

#include "files/paths.h"
#include "files/recordfile.h"
#include "files/settingsfile.h"
#include "ui/busycursor.h"
#include "ui/messagebox.h"
#include "ui/uBrowser.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <exception>

namespace {

const QStringList ImageFilters = {
    QStringLiteral("Image Files (*.jpg *.jpeg *.png)"),
    // "*" rather than "*.*": on this platform a file need not have an extension.
    QStringLiteral("All Files (*)"),
};

QString errorText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// The folder path up to and including its last separator: "/survey/site1" -> "/survey/".
QString leadingPart(const QString& folder)
{
    const qsizetype i = folder.lastIndexOf(QLatin1Char('/'));
    return i < 0 ? QString() : folder.left(i + 1);
}

}  // namespace

void TfrmMain::loadPhoto(const QString& path)
{
    resetViewAndHistory();
    setRecordNotice({});  // it told of the record of the photo being replaced
    state.imagePath = path.toStdString();
    state.recordPath = changeExtension(state.imagePath, ".json");
    try {
        PhotoLoad loaded;
        {
            const BusyCursor busy;
            loaded = photoDecoder_.load(state.imagePath, photo);
        }
        // A cut or damaged file still opens, its missing part grey: say so before anyone
        // measures it.
        setPhotoNotice(loaded.incomplete()
                           ? QStringLiteral("This photo is incomplete or damaged: part of it may show as grey.")
                           : QString());
        state.imageWidth = photo.width();
        state.imageHeight = photo.height();
        state.imageLoaded = true;
        clearMarks(state);
        placeDefaultMarks(state);
        readRecordFile();
        paintBox->update();
        setWindowTitle(exactWindowTitle(QStringLiteral("Mirelta - ") + QFileInfo(path).fileName()));
    } catch (const std::exception& e) {
        state.imageLoaded = false;
        setPhotoNotice(QString());
        // The view falls back to the hint; what it drew of the previous photo is stale now.
        paintBox->update();
        showMessage(this, QStringLiteral("Error loading image: ") + errorText(e));
    }
    updatePerspective();
}

void TfrmMain::readRecordFile()
{
    unreadableRecordPath_.clear();
    const QString recordName = QFileInfo(QString::fromStdString(state.recordPath)).fileName();
    if (recordClashesWithPhoto(state.imagePath, state.recordPath)) {
        setRecordNotice(QStringLiteral("The photo %1 is named like a record file: no record is read or saved for it.")
                            .arg(QFileInfo(QString::fromStdString(state.imagePath)).fileName()));
        return;
    }
    const std::string shownDescription = descriptionBytes();
    RecordFields fields{edtK->text().toStdString(), edtDist->text().toStdString(),
                        edtVAngle->text().toStdString(), shownDescription,
                        state.marks, state.measureRect};
    const RecordReadResult result = ::readRecordFile(state.recordPath, fields, numberFormat);
    edtK->setText(QString::fromStdString(fields.kValueText));
    edtDist->setText(QString::fromStdString(fields.distanceText));
    edtVAngle->setText(QString::fromStdString(fields.vAngleText));
    if (fields.description != shownDescription) {
        // The box may not hold every byte as read (invalid UTF-8); the bytes are what a save
        // writes back as long as the box still shows them.
        descriptionRead_ = fields.description;
        edtDesc->setText(QString::fromStdString(fields.description));
        descriptionShown_ = edtDesc->text();
    }
    state.marks = fields.marks;
    state.measureRect = fields.measureRect;

    const QString keptAs = QFileInfo(QString::fromStdString(unreadableCopyPath(state.recordPath))).fileName();
    const QString reason = QString::fromStdString(result.reason);
    switch (result.status) {
    case RecordReadStatus::Missing:
    case RecordReadStatus::Complete:
        setRecordNotice({});
        break;
    case RecordReadStatus::Partial:
        unreadableRecordPath_ = state.recordPath;
        setRecordNotice(QStringLiteral("The record %1 was read only in part (%2); saving keeps its old content as %3.")
                            .arg(recordName, reason, keptAs));
        break;
    case RecordReadStatus::Unreadable:
        unreadableRecordPath_ = state.recordPath;
        setRecordNotice(QStringLiteral("The record %1 could not be read (%2); saving keeps its old content as %3.")
                            .arg(recordName, reason, keptAs));
        break;
    }
}

void TfrmMain::writeRecordFile()
{
    RecordValues values;
    values.kValue = textToNumber(edtK->text().toStdString(), numberFormat);
    values.width = resultLabelNumber(lblWidthVal->text().toStdString(), numberFormat);
    values.height = resultLabelNumber(lblHeightVal->text().toStdString(), numberFormat);
    values.distance = textToNumber(edtDist->text().toStdString(), numberFormat);
    values.vAngle = textToNumber(edtVAngle->text().toStdString(), numberFormat);
    values.marks = state.marks;
    values.measureRect = state.measureRect;
    values.description = descriptionBytes();
    ::writeRecordFile(state.recordPath, values);
}

std::string TfrmMain::descriptionBytes() const
{
    return edtDesc->text() == descriptionShown_ ? descriptionRead_ : edtDesc->text().toStdString();
}

void TfrmMain::readSettings()
{
    selectDirStart_ = QString::fromStdString(::readSettings(state.settingsPath));
}

void TfrmMain::writeSettings()
{
    const std::string folder = state.imagePath.empty() ? selectDirStart_.toStdString()
                                                       : folderOfPath(state.imagePath);
    ::writeSettings(state.settingsPath, folder);
}

QString TfrmMain::chooseImageFile()
{
    OpenDlg->setNameFilters(ImageFilters);
    OpenDlg->selectNameFilter(ImageFilters.first());
    return execDialog(*OpenDlg);
}

QString TfrmMain::chooseDataFolder()
{
    if (!selectDirStart_.isEmpty())
        SelectDirDlg->setDirectory(selectDirStart_);
    const QString chosen = execDialog(*SelectDirDlg);
    if (!chosen.isEmpty())
        lastChosenFolder_ = chosen;
    // Next time the dialog starts one level up, among the chosen folder's siblings.
    if (!lastChosenFolder_.isEmpty())
        selectDirStart_ = leadingPart(lastChosenFolder_);
    return chosen;
}

QString TfrmMain::execDialog(QFileDialog& dialog)
{
    const int result = dialog.exec();
    // The file-name box's suggestion list can outlive the dialog and swallow the next click.
    for (QCompleter* completer : dialog.findChildren<QCompleter*>())
        if (completer->popup())
            completer->popup()->hide();
    if (result != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

bool TfrmMain::runBrowser(TfrmBrowser& browser, const QString& folder)
{
    return browser.browseFolder(folder);
}

void TfrmMain::miOpenClick()
{
    const QString path = chooseImageFile();
    if (!path.isEmpty())
        loadPhoto(path);
}

void TfrmMain::miOpenFolderClick()
{
    const QString folder = chooseDataFolder();
    if (folder.isEmpty())
        return;
    try {
        TfrmBrowser browser(this);
        if (runBrowser(browser, folder))
            loadPhoto(browser.selectedPath);
    } catch (const std::exception& e) {
        showMessage(this, errorText(e));
    }
}

void TfrmMain::save()
{
    if (!state.imageLoaded) {
        showMessage(this, QStringLiteral("No image loaded"));
        return;
    }
    if (recordClashesWithPhoto(state.imagePath, state.recordPath)) {
        showMessage(this, QStringLiteral("Cannot save: the record file \"%1\" clashes with the photo \"%2\" itself; "
                                         "saving would replace the photo.")
                              .arg(QString::fromStdString(state.recordPath), QString::fromStdString(state.imagePath)));
        return;
    }
    try {
        // What the user wrote in a record this tool could not read survives beside it.
        if (unreadableRecordPath_ == state.recordPath)
            keepUnreadableRecord(state.recordPath);
        writeRecordFile();
    } catch (const std::exception& e) {
        showMessage(this, errorText(e));
        return;
    }
    if (unreadableRecordPath_ == state.recordPath) {
        unreadableRecordPath_.clear();
        setRecordNotice(QStringLiteral("Saved; the record's old content is kept as %1.")
                            .arg(QFileInfo(QString::fromStdString(unreadableCopyPath(state.recordPath))).fileName()));
    }
    showMessage(this, QStringLiteral("Saved: ") + QString::fromStdString(state.recordPath));
}

void TfrmMain::miSaveClick()
{
    save();
}

void TfrmMain::btnSaveClick()
{
    save();
}

void TfrmMain::miExitClick()
{
    close();
}
