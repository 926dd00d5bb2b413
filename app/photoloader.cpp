/*
 * Runs readPhotoStages either directly for the caller or in a QtConcurrent worker, whose stages a
 * QFutureWatcher brings back to the loader's thread. A background read has a watcher, a stop flag
 * and a handover, set up together when it begins and dropped together when it is cancelled. A null
 * watcher_ means no background read, and comparing watcher_ with a remembered pointer tells
 * whether the same read is still current.
 */
#include "app/photoloader.h"

#include "image/photofile.h"

#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

PhotoLoader::PhotoLoader(QObject* parent)
    : QObject(parent)
{
}

PhotoLoader::~PhotoLoader() { cancel(); }

void PhotoLoader::open(const QString& path, QImage* replaced, const std::function<void(PhotoStage)>& take)
{
    cancel();
    PhotoReadOptions options;
    options.maxBytes = DefaultMaxImageBytes;
    options.replaced = replaced;
    readPhotoStages(path, options, take);
}

void PhotoLoader::beginOpen(const QString& path, QSize replacedSize)
{
    cancel();
    stagesTaken_ = 0;
    // The worker's options hold this flag too, so it stays valid after cancel() resets stop_ or
    // the loader is destroyed.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    stop_ = stop;
    handover_ = std::make_shared<ReplacedPhoto>();
    PhotoReadOptions options;
    options.maxBytes = DefaultMaxImageBytes;
    options.standIn = standInWanted_;
    options.stop = [stop] { return stop->load(std::memory_order_relaxed); };
    options.handover = handover_;
    options.handoverSize = replacedSize;
    auto* watcher = new QFutureWatcher<PhotoStage>(this);
    watcher_ = watcher;
    connect(watcher, &QFutureWatcherBase::resultsReadyAt, this, &PhotoLoader::takeStages);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        takeStages();
        // A slot run by takeStages() may have begun another read, whose watcher must be left
        // alone.
        if (watcher_ == watcher)
            cancel();
    });
    watcher->setFuture(QtConcurrent::run([path, options](QPromise<PhotoStage>& promise) {
        readPhotoStages(path, options, [&promise](PhotoStage stage) { promise.addResult(std::move(stage)); });
    }));
}

void PhotoLoader::waitForPhoto()
{
    QFutureWatcher<PhotoStage>* watcher = watcher_;
    if (!watcher)
        return;
    // The stand-in will not show before the end: the decode need not wait for its pages.
    handover_->give(QImage());
    watcher->waitForFinished();
    // The watcher's signals need the event loop, which has not run during the wait, so the stages
    // are fetched directly.
    takeStages();
    if (watcher_ == watcher)
        cancel();
}

void PhotoLoader::takeStages()
{
    QFutureWatcher<PhotoStage>* watcher = watcher_;
    if (!watcher)
        return;
    // This copy keeps the results alive if a slot cancels the read. stagesTaken_ is raised before
    // the signal goes out, so a nested call continues with the next stage instead of repeating
    // one.
    const QFuture<PhotoStage> future = watcher->future();
    // A receiver may begin another read, which ends this one.
    while (watcher_ == watcher && stagesTaken_ < future.resultCount())
        emit stageReady(future.resultAt(stagesTaken_++));
}

void PhotoLoader::cancel()
{
    if (!watcher_)
        return;
    // The worker sees the stop between stages and inside the decode; nothing waits for it.
    stop_->store(true, std::memory_order_relaxed);
    // Without the disconnect, notices already queued for the old read could still reach
    // takeStages(). Deletion is deferred because cancel() may be running inside a signal of this
    // very watcher.
    watcher_->disconnect(this);
    watcher_->deleteLater();
    watcher_ = nullptr;
    stop_.reset();
    handover_.reset();
}

void PhotoLoader::giveReplaced(QImage photo)
{
    if (handover_)
        handover_->give(std::move(photo));
}
