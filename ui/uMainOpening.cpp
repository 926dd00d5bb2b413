// The main window's side of opening a photo in the background, and the reduced copies of the
// open photo that zoomed views are drawn from.
#include "ui/uMain.h"

#include "ui/messagebox.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <vector>

void TfrmMain::connectOpening()
{
    connect(document_, &MeasurementDocument::photoOpened, this, [this](const QString& path) {
        setWindowTitle(exactWindowTitle(QStringLiteral("Mirelta - ") + QFileInfo(path).fileName()));
    });
    connect(document_, &MeasurementDocument::openFailed, this, [this](const QString&, const QString& error) {
        showMessage(this, QStringLiteral("Error loading image: ") + error);
    });
    connect(document_, &MeasurementDocument::photoChanged, this, &TfrmMain::buildZoomLevels);
}

void TfrmMain::buildZoomLevels()
{
    if (!document_->hasPhoto() || document_->showsStandIn())
        return;
    const QImage photo = document_->photo();
    const qint64 key = photo.cacheKey();
    auto* watcher = new QFutureWatcher<std::vector<QImage>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, key] {
        watcher->deleteLater();
        // Levels of a photo no longer shown are dropped.
        if (document_->photo().cacheKey() != key)
            return;
        zoomedPhoto_.setLevels(key, watcher->result());
        if (document_->state().zoomed)
            paintBox->update();
    });
    watcher->setFuture(QtConcurrent::run([photo] { return ZoomedPhotoCache::makeLevels(photo); }));
}

void TfrmMain::setOpenDirectory(const QString& folder)
{
    openDirectory_ = folder;
    if (OpenDlg)
        OpenDlg->setDirectory(folder);
}
