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
        setWindowTitle(QStringLiteral("Mirelta - ") + QFileInfo(path).fileName());
    } catch (const std::exception& e) {
        state.imageLoaded = false;
        setPhotoNotice(QString());
        // The view falls back to the hint; what it drew of the previous photo is stale now.
        paintBox->update();
        showMessage(this, QStringLiteral("Error loading image: ") + errorText(e));
    }
}

void TfrmMain::readRecordFile()
{
    RecordFields fields{edtK->text().toStdString(), edtDist->text().toStdString(),
                        edtVAngle->text().toStdString(), edtDesc->text().toStdString(),
                        state.marks, state.measureRect};
    ::readRecordFile(state.recordPath, fields, numberFormat);
    edtK->setText(QString::fromStdString(fields.kValueText));
    edtDist->setText(QString::fromStdString(fields.distanceText));
    edtVAngle->setText(QString::fromStdString(fields.vAngleText));
    edtDesc->setText(QString::fromStdString(fields.description));
    state.marks = fields.marks;
    state.measureRect = fields.measureRect;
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
    values.description = edtDesc->text().toStdString();
    ::writeRecordFile(state.recordPath, values);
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
    try {
        writeRecordFile();
    } catch (const std::exception& e) {
        showMessage(this, errorText(e));
        return;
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
