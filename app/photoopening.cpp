#include "app/photoopening.h"

#include "image/photoerror.h"
#include "image/photofile.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace {

std::mutex hookMutex;
std::function<void(const QString&)>& beforeDecodeHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

void runBeforeDecodeHook(const QString& path)
{
    std::function<void(const QString&)> hook;
    {
        const std::lock_guard<std::mutex> lock(hookMutex);
        hook = beforeDecodeHook();
    }
    if (hook)
        hook(path);
}

// A stand-in still coming with the decode shows what it has after this long, and again at
// this pace: a small photo comes whole before the first.
std::atomic<std::chrono::milliseconds::rep> revealAfterMs{2};
std::atomic<std::chrono::milliseconds::rep> revealEveryMs{40};

}  // namespace

void setStandInRevealPace(std::chrono::milliseconds after, std::chrono::milliseconds every)
{
    revealAfterMs = after.count();
    revealEveryMs = every.count();
}

void setBeforeDecodeHook(std::function<void(const QString& path)> hook)
{
    const std::lock_guard<std::mutex> lock(hookMutex);
    beforeDecodeHook() = std::move(hook);
}

void ReplacedPhoto::give(QImage photo)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (hasGiven_)
            return;
        photo_ = std::move(photo);
        hasGiven_ = true;
    }
    given_.notify_all();
}

QImage ReplacedPhoto::take(std::chrono::milliseconds wait)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!given_.wait_for(lock, wait, [this] { return hasGiven_; }))
        return {};
    return std::exchange(photo_, QImage());
}

bool previewMatchesPhoto(QSize previewSize, QSize photoSize)
{
    if (previewSize.isEmpty() || photoSize.isEmpty())
        return false;
    // The preview's height for its width, at the photo's shape, within one pixel.
    const double expected = double(previewSize.width()) * photoSize.height() / photoSize.width();
    return std::abs(expected - previewSize.height()) <= 1.0;
}

void readPhotoStages(const QString& path, const PhotoReadOptions& options,
                     const std::function<void(PhotoStage)>& deliver)
{
    const auto stopped = [&options] { return options.stop && options.stop(); };
    PhotoStage stage;
    try {
        PhotoFile file(path.toStdString());
        const PhotoInfo info = file.info();
        stage.size = info.upright();
        stage.camera = info.camera;
        // A photo the decode will refuse gets no stand-in: the refusal comes at once.
        const bool fits = qint64(stage.size.width()) * stage.size.height() * 4 <= options.maxBytes;
        bool previewShown = false;
        // Without a preview, the stand-in is an eighth-size copy the decode keeps of what it
        // has decoded, shown as it comes: the first rows soon after the start, then at a pace.
        std::function<void(const QImage&)> reveal;
        if (options.standIn && fits && (info.content == PhotoContent::Jpeg || !info.thumbnailSize.isEmpty())) {
            PhotoStage standIn;
            standIn.kind = PhotoStage::Kind::StandIn;
            standIn.size = stage.size;
            standIn.camera = stage.camera;
            standIn.image = file.preview();
            if (previewMatchesPhoto(standIn.image.size(), stage.size)) {
                if (stopped())
                    return;
                deliver(std::move(standIn));
                previewShown = true;
            } else {
                using Clock = std::chrono::steady_clock;
                const std::chrono::milliseconds after(revealAfterMs.load());
                const std::chrono::milliseconds every(revealEveryMs.load());
                reveal = [&, standIn = std::move(standIn), began = Clock::now(), after, every,
                          shown = std::optional<Clock::time_point>()](const QImage& sofar) mutable {
                    const Clock::time_point now = Clock::now();
                    if (now - began < after || (shown && now - *shown < every) || stopped())
                        return;
                    shown = now;
                    PhotoStage part = standIn;
                    part.image = sofar.copy();
                    deliver(std::move(part));
                };
            }
        }
        runBeforeDecodeHook(path);
        if (stopped())
            return;
        QImage photo;
        if (options.replaced)
            photo = std::exchange(*options.replaced, QImage());
        else if (previewShown && options.handover && options.handoverSize == stage.size
                 && info.content == PhotoContent::Jpeg)  // only libjpeg writes over a photo
            photo = options.handover->take(std::chrono::milliseconds(100));
        const PhotoLoad load = [&] {
            try {
                return file.decode(photo, options.maxBytes, true, options.stop, reveal);
            } catch (...) {
                // The photo it would replace is still wanted when the decode left it whole.
                if (options.replaced)
                    *options.replaced = std::move(photo);
                throw;
            }
        }();
        if (stopped())
            return;
        stage.kind = PhotoStage::Kind::Full;
        stage.image = std::move(photo);
        stage.incomplete = load.incomplete();
        // The size as decoded: a file whose header and pixels disagree is shown as decoded.
        stage.size = stage.image.size();
        deliver(std::move(stage));
        return;
    } catch (const PhotoError& e) {
        if (stopped())
            return;
        stage = PhotoStage{};
        stage.error = QString::fromUtf8(e.what());
        stage.failure = e.failure();
    } catch (const std::exception& e) {
        if (stopped())
            return;
        stage = PhotoStage{};
        stage.error = QString::fromUtf8(e.what());
    }
    deliver(std::move(stage));
}
