// The main window's side of opening a photo in the background.
#include "ui/uMain.h"
#include "ui/noticewords.h"

#include "ui/messagebox.h"
#include "ui/photocanvas.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStatusBar>
#include <QWidget>

void TfrmMain::connectOpening()
{
    connect(document_, &MeasurementDocument::photoOpened, this, [this] {
        StatusBar1->clearMessage();
        showTitle();
    });
    // The failure arrives inside the opening's watcher: a modal box's event loop there would
    // let the watcher be deleted under its own signal. The box waits until the watcher is done.
    connect(
        document_, &MeasurementDocument::openFailed, this,
        [this](const QString&, const QString& error) {
            showMessage(this, QStringLiteral("Error loading image: ")
                                  + NoticeWords::openFailure(document_->openFailure(), error));
        },
        Qt::QueuedConnection);
    connect(document_, &MeasurementDocument::photoChanged, paintBox, &PhotoCanvas::buildZoomLevels);
}

void TfrmMain::setOpenDirectory(const QString& folder)
{
    openDirectory_ = folder;
    if (OpenDlg)
        OpenDlg->setDirectory(folder);
}
