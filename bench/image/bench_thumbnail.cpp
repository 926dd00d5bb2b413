// A browser thumbnail of a 12 MP JPEG (orientation 6) through decodeThumbnail against a
// full decode of the same file.
//
// Allocates: the source picture and its JPEG once (about 48 MB + the file); each thumbnail
// call a reduced image (the IDCT-scaled decode, about 1/64 of the photo, then the ~110 x 147
// result); each fresh full decode a new 48 MB buffer (and the turn a second one); the reused
// full decode none.
#include "benchsupport.h"

#include "image/photo.h"
#include "image/thumbnail.h"

#include <QTemporaryDir>

using namespace benchsupport;

int main()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("12mp_orientation6.jpg");
    if (!writeTurnedPhoto(file, 4000, 3000))
        return 1;
    const std::string path = file.toStdString();

    PhotoDecoder reused;
    QImage reusedPhoto;
    reused.decode(path, reusedPhoto);
    reused.decode(path, reusedPhoto);
    Thumbnail thumb = decodeThumbnail(path, 1.0);
    std::printf("thumbnail: fitted %d x %d, image %d x %d (ratio 1), ", thumb.fitted.width, thumb.fitted.height,
                thumb.image.width(), thumb.image.height());
    thumb = decodeThumbnail(path, 2.0);
    std::printf("%d x %d (ratio 2)\n", thumb.image.width(), thumb.image.height());

    std::vector<double> thumbMs, thumb2Ms, freshMs, freshTurnMs, reusedMs, unscaledMs;
    for (int round = 0; round < 9; ++round) {
        thumbMs.push_back(timeMs([&] { decodeThumbnail(path, 1.0); }));
        thumb2Ms.push_back(timeMs([&] { decodeThumbnail(path, 2.0); }));
        freshMs.push_back(timeMs([&] {
            PhotoDecoder fresh;
            QImage photo;
            fresh.decode(path, photo);
        }));
        freshTurnMs.push_back(timeMs([&] {
            QImage photo;
            PhotoDecoder().decode(path, photo);
            correctOrientation(photo, path);
        }));
        reusedMs.push_back(timeMs([&] { reused.decode(path, reusedPhoto); }));
        // The same reduction without the decoder's IDCT scaling: full decode, then smooth scaling.
        unscaledMs.push_back(timeMs([&] {
            reused.decode(path, reusedPhoto);
            const QImage small = reusedPhoto.scaled(147, 110, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }));
    }
    const double t1 = median(thumbMs);
    const double t2 = median(thumb2Ms);
    const double fresh = median(freshMs);
    const double freshTurn = median(freshTurnMs);
    const double reuse = median(reusedMs);
    std::printf("thumbnail, ratio 1:                  %7.1f ms (median of 9)\n", t1);
    std::printf("thumbnail, ratio 2:                  %7.1f ms\n", t2);
    std::printf("full decode, fresh buffer:           %7.1f ms\n", fresh);
    std::printf("full decode + turn, fresh buffers:   %7.1f ms\n", freshTurn);
    std::printf("full decode, reused buffer:          %7.1f ms\n", reuse);
    std::printf("full decode (reused) + smooth scale: %7.1f ms (the reduction without IDCT scaling)\n",
                median(unscaledMs));
    std::printf("ratio thumbnail / full decode (fresh buffer):  %.3f at ratio 1, %.3f at ratio 2 (target <= 0.15)\n",
                t1 / fresh, t2 / fresh);
    std::printf("ratio thumbnail / full decode (reused buffer): %.3f at ratio 1, %.3f at ratio 2\n", t1 / reuse,
                t2 / reuse);
    std::printf("ratio thumbnail / full decode + turn (fresh):  %.3f at ratio 1\n", t1 / freshTurn);
    return 0;
}
