/*
 * Carries the menu and button commands from the user's choice to the document: choosing a photo or
 * folder, opening, saving and leaving. A chosen path comes out of execDialog, empty when
 * cancelled, and goes on to openPhoto or the browser; loadPhoto then starts the document's opening
 * and waits for it unless opening in the background is on. Saving passes through a row of checks
 * and questions, where a refusal or Cancel ends it before anything is written. The start folder of
 * the folder dialog is shared with the settings, which are read into it and written from it when
 * no photo is open.
 */
#include "ui/uMain.h"

#include "ui/photocanvas.h"

#include "files/paths.h"
#include "files/photofolder.h"
#include "files/settingsfile.h"
#include "ui/busycursor.h"
#include "ui/messagebox.h"
#include "ui/noticewords.h"
#include "ui/uBrowser.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QCompleter>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QWidget>

#include <exception>

namespace {

// The order matters: chooseImageFile preselects the first entry.
QStringList imageFilters()
{
    // "*" rather than "*.*": on this platform a file need not have an extension.
    return {QStringLiteral("Image Files (%1)").arg(photoFilterPattern()), QStringLiteral("All Files (*)")};
}

QString errorText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// The folder path up to and including its last separator: "/survey/site1" -> "/survey/".
QString leadingPart(const QString& folder)
{
    // Without a separator the result is empty, which leaves the start folder to the dialog.
    // "/site1" gives "/", and a path that already ends in a separator comes back unchanged.
    const qsizetype i = folder.lastIndexOf(QLatin1Char('/'));
    return i < 0 ? QString() : folder.left(i + 1);
}

}  // namespace

// Does not ask about unsaved changes itself, so a caller must have had maySwitchPhoto's consent
// before the open measurement is replaced.
void TfrmMain::loadPhoto(const QString& path)
{
    paintBox->resetView();
    // The title and any error come with the document's signals (uMainOpening.cpp).
    // A stand-in is worth its decode only while the window stays live.
    document_->setOpensWithStandIn(opensInBackground_);
    document_->beginOpen(path);
    if (!opensInBackground_) {
        {
            // The inner block ends the busy cursor's life before the queued events below are
            // delivered; otherwise a failure box would come up while it still exists.
            const BusyCursor busy;
            document_->waitForPhoto();
        }
        // The failure's box is queued (uMainOpening.cpp); an open that waits shows it here.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    }
}

void TfrmMain::showTitle()
{
    // Qt shows its modified mark where the title holds "[*]". The placeholder is added after
    // exactWindowTitle has treated the file name, and must be in the title before
    // setWindowModified is called.
    setWindowTitle(exactWindowTitle(QStringLiteral("Mirelta - ") + QFileInfo(document_->imagePath()).fileName())
                   + QStringLiteral("[*]"));
    setWindowModified(document_->isModified());
}

void TfrmMain::readSettings()
{
    // The leading :: is needed: without it the name would find this method, not the settings
    // file's function.
    selectDirStart_ = QString::fromStdString(::readSettings(settingsPath_));
}

void TfrmMain::writeSettings()
{
    // The open photo's folder takes precedence over the folder dialog's start, so opening a photo
    // by any route changes what is stored.
    const std::string& imagePath = document_->state().imagePath;
    const std::string folder = imagePath.empty() ? selectDirStart_.toStdString() : folderOfPath(imagePath);
    ::writeSettings(settingsPath_, folder);
}

QString TfrmMain::chooseImageFile()
{
    buildDialogs();
    // Set on each call, so a choice of "All Files" does not carry over to the next opening.
    OpenDlg->setNameFilters(imageFilters());
    OpenDlg->selectNameFilter(imageFilters().first());
    return execDialog(*OpenDlg);
}

QString TfrmMain::chooseDataFolder()
{
    buildDialogs();
    if (!selectDirStart_.isEmpty())
        SelectDirDlg->setDirectory(selectDirStart_);
    // A cancelled dialog leaves lastChosenFolder_ alone. After "/survey/site1" the next start is
    // "/survey/", and cancelling there keeps it; cancelling before any choice keeps the start read
    // from the settings.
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
    // value(0) gives an empty string for an empty list, which callers treat like a cancel.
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
        openPhoto(path);
}

void TfrmMain::miOpenFolderClick()
{
    const QString folder = chooseDataFolder();
    if (!folder.isEmpty())
        openFolderInBrowser(folder);
}

// Returns true only once the record is written. The checks run from those that rule saving out to
// those the user can answer, so no question is asked about a save that could not go ahead.
bool TfrmMain::save()
{
    if (!document_->hasPhoto()) {
        showMessage(this, QStringLiteral("No image loaded"));
        return false;
    }
    if (document_->recordClashesWithPhoto()) {
        showMessage(this, QStringLiteral("Cannot save: the record file \"%1\" clashes with the photo \"%2\" itself; "
                                         "saving would replace the photo.")
                              .arg(document_->recordPath(), document_->imagePath()));
        return false;
    }
    // A typed number the box refuses is not saved over the record's.
    for (const auto& [input, name] : {std::pair{MeasurementInput::KValue, tr("K value")},
                                      std::pair{MeasurementInput::Distance, tr("distance")},
                                      std::pair{MeasurementInput::VAngle, tr("vertical angle")}}) {
        if (const TypedRefusal refusal = document_->inputRefusal(input); refusal != TypedRefusal::None) {
            // The two-argument arg fills both places in one pass, so a "%1" or "%2" inside an
            // inserted text is not replaced in turn.
            showMessage(this, tr("Not saved: the %1 cannot be used. %2").arg(name, inputRefusalWords(refusal, true)));
            return false;
        }
    }
    // Numbers carried over from another photo become this photo's own only when the user says so.
    CarriedOnSave carried = CarriedOnSave::AsOwn;
    if (!document_->carriedInputs().empty()) {
        const int answer = askSaveCarried();
        if (answer != QMessageBox::Yes && answer != QMessageBox::No)
            return false;  // nothing written, everything still unsaved
        carried = answer == QMessageBox::Yes ? CarriedOnSave::AsOwn : CarriedOnSave::LeaveOut;
    }
    try {
        // The first attempt never replaces another program's changes but reports them; only after
        // the user agrees does the second one overwrite, with the same answer about carried
        // numbers. An exception from either attempt ends in the message below.
        if (document_->save(SaveOverwrite::KeepOtherChanges, carried) == SaveOutcome::RecordChangedOnDisk) {
            if (!askReplaceChangedRecord())
                return false;  // the other program's record stays, the measurement unsaved
            document_->save(SaveOverwrite::ReplaceOtherChanges, carried);
        }
    } catch (const std::exception& e) {
        showMessage(this, errorText(e));
        return false;
    }
    showMessage(this, QStringLiteral("Saved: ") + document_->recordPath());
    return true;
}

bool TfrmMain::askReplaceChangedRecord()
{
    const QString name = QFileInfo(document_->recordPath()).fileName();
    QString text;
    switch (document_->recordOnDisk()) {
    case RecordOnDisk::Deleted:
        text = tr("The record %1 has been deleted since the photo was opened or last saved. Save the "
                  "measurement as a new record?");
        break;
    case RecordOnDisk::Created:
        text = tr("Another program has created the record %1 since the photo was opened. Replace it with "
                  "this measurement?");
        break;
    case RecordOnDisk::Replaced:
        text = tr("The record %1 has been replaced by another file since the photo was opened or last saved. "
                  "Replace it with this measurement?");
        break;
    case RecordOnDisk::Changed:
    case RecordOnDisk::AsRead:  // changed back meanwhile: still asked, as the save found it changed
        text = tr("Another program has changed the record %1 since the photo was opened or last saved. "
                  "Replace it with this measurement?");
        break;
    }
    QMessageBox box(QMessageBox::Question, exactWindowTitle(QStringLiteral("Mirelta")), text.arg(name),
                    QMessageBox::NoButton, this);
    // Plain text keeps a file name with markup characters from being rendered as rich text.
    box.setTextFormat(Qt::PlainText);
    QPushButton* replace = box.addButton(tr("&Replace"), QMessageBox::AcceptRole);
    replace->setObjectName(QStringLiteral("btnReplaceRecord"));
    QPushButton* keep = box.addButton(tr("&Keep the Other Record"), QMessageBox::RejectRole);
    keep->setObjectName(QStringLiteral("btnKeepRecord"));
    // Nothing is lost by keeping: the measurement stays open, unsaved.
    box.setDefaultButton(keep);
    // Escape and closing the box count as keeping, so only a press of Replace returns true.
    box.setEscapeButton(keep);
    box.exec();
    return box.clickedButton() == replace;
}

// Expects at least one carried input, which save checks first.
int TfrmMain::askSaveCarried()
{
    QStringList names;
    QStringList from;
    for (const MeasurementInput input : document_->carriedInputs()) {
        names << NoticeWords::inputName(input);
        // Each source photo is named once: K and distance both carried from one photo give two
        // names but a single origin.
        const QString origin = document_->inputSource(input).carriedFrom;
        if (!from.contains(origin))
            from << origin;
    }
    const QString what = NoticeWords::inputList(names);
    const QString photo = QFileInfo(document_->imagePath()).fileName();
    const QString text = names.size() == 1
        ? tr("%1 was carried over from %2: save it for %3?").arg(what, from.join(tr(", ")), photo)
        : tr("%1 were carried over from %2: save them for %3?").arg(what, from.join(tr(", ")), photo);
    QMessageBox box(QMessageBox::Question, exactWindowTitle(QStringLiteral("Mirelta")), text,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(tr("Yes saves them as this photo's own. No saves the record without them, and without "
                              "the sizes made with them."));
    box.button(QMessageBox::Yes)->setObjectName(QStringLiteral("btnSaveCarried"));
    box.button(QMessageBox::No)->setObjectName(QStringLiteral("btnLeaveOutCarried"));
    box.button(QMessageBox::Cancel)->setObjectName(QStringLiteral("btnCancelSave"));
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::Cancel);
    const int answer = box.exec();
    // Anything but a clear Yes or No becomes Cancel, so save stops without writing.
    return answer == QMessageBox::Yes || answer == QMessageBox::No ? answer : int(QMessageBox::Cancel);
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
    // Goes through closeEvent like the window's own close button, rather than ending the
    // application directly.
    close();
}
