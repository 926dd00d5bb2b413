#pragma once

#include "core/camerainfo.h"
#include "image/photoerror.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// What reading a photo hands over, in turn: a quick stand-in, then the photo itself, or the
// reason it could not be read.
struct PhotoStage {
    enum class Kind { StandIn, Full, Failed };
    Kind kind = Kind::Failed;
    QImage image;     // upright; for a stand-in, a reduced picture of the whole photo
    QSize size;       // the photo's upright size, in which the marks are placed
    bool incomplete = false;  // the decoder filled a damaged part with grey
    QString error;    // the decoder's or the file system's reason, for Failed
    PhotoFailure failure;  // its kind and what the kind names, for the window's own words
    CameraInfo camera;  // what the Exif data says of the camera and lens
};

// The photo a stand-in has just taken the place of on screen, handed from the window's thread
// to the reading thread: the full decode then writes over its pages instead of fresh ones,
// which cost more here than the decode's wait for them.
class ReplacedPhoto {
public:
    // From the window's thread; only the first call counts.
    void give(QImage photo);
    // From the reading thread: the photo given, waiting at most wait for it; null when it did
    // not come in time.
    QImage take(std::chrono::milliseconds wait);

private:
    std::mutex mutex_;
    std::condition_variable given_;
    bool hasGiven_ = false;
    QImage photo_;
};

struct PhotoReadOptions {
    qint64 maxBytes = 0;
    // Hand over a stand-in first: the Exif preview when its shape is the photo's, else an
    // eighth-size copy of the photo, again and again as it decodes (JPEG), or a HEIF file's
    // thumbnail item.
    bool standIn = false;
    // The photo the full decode may write over (only when nobody shows it any more), or null.
    QImage* replaced = nullptr;
    // Asked between the stages and while decoding: true ends the read without a last stage.
    std::function<bool()> stop;
    // Where the photo replaced by an Exif preview stand-in comes from, or null, and that
    // photo's size: the decode waits for it only when it can write over it.
    std::shared_ptr<ReplacedPhoto> handover;
    QSize handoverSize;
};

// Whether an Exif preview of previewSize pictures a photo of photoSize: the same shape, up to
// a pixel of rounding. A camera's 4:3 thumbnail of a 3:2 photo has bars and is not one.
bool previewMatchesPhoto(QSize previewSize, QSize photoSize);

// For tests: how soon and how often a stand-in decoded without a preview shows the part
// decoded so far (2 ms, then every 40 ms).
void setStandInRevealPace(std::chrono::milliseconds after, std::chrono::milliseconds every);

// For tests: called on the reading thread before each full decode, with the photo's path; it
// may hold the decode back, as a slow disk or a huge photo would. Empty to stop.
void setBeforeDecodeHook(std::function<void(const QString& path)> hook);

// Reads the photo at path through one opening of the file, handing each stage to deliver as
// it is ready: a stand-in (when asked for and possible), then Full or Failed.
void readPhotoStages(const QString& path, const PhotoReadOptions& options,
                     const std::function<void(PhotoStage)>& deliver);
