#pragma once

#include "app/photoopening.h"

#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

// The one loader of the open photo: reads it through the photo file in stages (a stand-in,
// then the photo, or why it failed), at once or on a worker, and hands each stage over in
// order on the thread it lives on. One read at a time: a new one gives up the one before.
class PhotoLoader : public QObject {
    Q_OBJECT

public:
    explicit PhotoLoader(QObject* parent = nullptr);
    ~PhotoLoader() override;

    // Reads path here; every stage reaches take before it returns. replaced, when given, is
    // a photo nobody shows any more: the decode may write over it, and on failure it stays.
    void open(const QString& path, QImage* replaced, const std::function<void(PhotoStage)>& take);

    // Reads path on a worker, a stand-in first when wanted; each stage comes as stageReady.
    // replacedSize is the size of the photo shown now, which a stand-in will replace.
    void beginOpen(const QString& path, QSize replacedSize);
    // The rest of a background read, at once.
    void waitForPhoto();
    // Gives up a background read; the worker stops at its next stage, nobody waits for it.
    void cancel();
    bool isOpening() const { return watcher_ != nullptr; }

    void setStandInWanted(bool on) { standInWanted_ = on; }
    // The photo a stand-in replaced, for the decode to write over (null when it is still
    // shown). Only the first call of a read counts.
    void giveReplaced(QImage photo);

signals:
    void stageReady(const PhotoStage& stage);

private:
    void takeStages();

    QFutureWatcher<PhotoStage>* watcher_ = nullptr;
    std::shared_ptr<std::atomic<bool>> stop_;
    std::shared_ptr<ReplacedPhoto> handover_;
    int stagesTaken_ = 0;
    bool standInWanted_ = true;
};
