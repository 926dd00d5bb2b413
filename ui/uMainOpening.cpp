// The main window's side of opening a photo in the background, and the reduced copies of the
// open photo that zoomed views are drawn from.
#include "ui/uMain.h"
#include "ui/noticewords.h"

#include "ui/messagebox.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QStatusBar>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <vector>

namespace {

// Up to this size a photo is scaled to the fit on the window's thread, in a few ms.
constexpr qint64 QuickFitPixels = 4'000'000;

}  // namespace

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
                                  + NoticeWords::openFailure(document_->openFault(), document_->openFaultCodec(), error));
        },
        Qt::QueuedConnection);
    connect(document_, &MeasurementDocument::photoChanged, this, &TfrmMain::buildZoomLevels);
}

void TfrmMain::buildZoomLevels()
{
    levelsWanted_ = false;
    if (!document_->hasPhoto() || document_->showsStandIn())
        return;
    const QImage photo = document_->photo();
    // In the fitted view the photo's fitted picture comes first: the levels would take the
    // cores it is made on. Its worker starts them when done.
    if (opensInBackground_ && qint64(photo.width()) * photo.height() > QuickFitPixels
        && !document_->state().zoomed) {
        levelsWanted_ = true;
        return;
    }
    zoomLevelsNow();
}

void TfrmMain::zoomLevelsNow()
{
    const QImage photo = document_->photo();
    const qint64 key = photo.cacheKey();
    // The zoomed view's picture, of the area's size, is made there too, its pages touched.
    const qreal ratio = paintBox->devicePixelRatioF();
    const QSize deviceArea(int(std::ceil(paintBox->width() * ratio)), int(std::ceil(paintBox->height() * ratio)));
    struct Made {
        std::vector<QImage> levels;
        QImage canvas;
    };
    auto* watcher = new QFutureWatcher<Made>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, key] {
        watcher->deleteLater();
        // Levels of a photo no longer shown are dropped.
        if (document_->photo().cacheKey() != key)
            return;
        Made made = watcher->result();
        zoomedPhoto_.setLevels(key, std::move(made.levels), std::move(made.canvas));
        if (document_->state().zoomed)
            paintBox->update();
        drawZoomStepsAhead();
    });
    watcher->setFuture(QtConcurrent::run([photo, deviceArea] {
        Made made{ZoomedPhotoCache::makeLevels(photo), QImage(deviceArea, QImage::Format_RGB32)};
        made.canvas.fill(0);
        return made;
    }));
}

void TfrmMain::setOpenDirectory(const QString& folder)
{
    openDirectory_ = folder;
    if (OpenDlg)
        OpenDlg->setDirectory(folder);
}

bool TfrmMain::scalePhotoInBackground(const QRect& deviceRect, qreal ratio)
{
    // Scaling 24 MP takes 30 to 60 ms, more than a frame: while the window opens photos in the
    // background it is done on a worker, with the same scaling, so the pixels are the same.
    const QImage& photo = document_->photo();
    if (!opensInBackground_ || qint64(photo.width()) * photo.height() <= QuickFitPixels)
        return false;
    const qint64 key = photo.cacheKey();
    if (fitting_ && fittingKey_ == key && fittingRect_ == deviceRect && fittingRatio_ == ratio)
        return true;
    if (fitting_) {
        fitting_->disconnect(this);
        fitting_->deleteLater();  // its result is not wanted; the worker ends on its own
    }
    fitting_ = new QFutureWatcher<QImage>(this);
    fittingKey_ = key;
    fittingRect_ = deviceRect;
    fittingRatio_ = ratio;
    QFutureWatcher<QImage>* watcher = fitting_;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        fitting_ = nullptr;
        if (document_->photo().cacheKey() != fittingKey_)
            return;  // another photo came in meanwhile
        scaledPhoto_ = watcher->result();
        scaledPhoto_.setDevicePixelRatio(fittingRatio_);
        scaledPhotoRect_ = fittingRect_;
        scaledPhotoKey_ = fittingKey_;
        paintBox->update();
        if (levelsWanted_) {
            levelsWanted_ = false;
            zoomLevelsNow();
        }
    });
    const QSize size = deviceRect.size();
    watcher->setFuture(QtConcurrent::run(&fitPool_,
        [photo, size] { return photo.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation); }));
    return true;
}

bool TfrmMain::showsFittedPhoto() const
{
    return document_->hasPhoto() && !document_->showsStandIn() && scaledPhotoKey_ == document_->photo().cacheKey();
}
