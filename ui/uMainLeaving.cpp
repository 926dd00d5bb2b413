// The main window's care for the open measurement: the title's modified marker, the question
// before the photo goes, and calculations that do not stop a burst of keys.

#include "ui/uMain.h"

#include "ui/messagebox.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QStatusBar>

int TfrmMain::askSaveChanges()
{
    QMessageBox box(QMessageBox::Question, exactWindowTitle(QStringLiteral("Mirelta")),
                    QStringLiteral("The measurement of %1 has changed. Save it before leaving the photo?")
                        .arg(QFileInfo(document_->imagePath()).fileName()),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Save);
    return box.exec();
}

bool TfrmMain::maySwitchPhoto()
{
    if (!document_->hasPhoto() || !document_->isModified())
        return true;
    switch (askSaveChanges()) {
    case QMessageBox::Save:
        return save();
    case QMessageBox::Discard:
        return true;
    default:
        return false;
    }
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    if (maySwitchPhoto())
        event->accept();
    else
        event->ignore();
}

void TfrmMain::autoCalculateQuietly()
{
    const std::optional<SizeResult> result = document_->autoCalculate();
    if (!result)
        return;
    if (result->ok)
        StatusBar1->clearMessage();
    else
        StatusBar1->showMessage(QString::fromUtf8(result->message.data(), qsizetype(result->message.size())));
}
