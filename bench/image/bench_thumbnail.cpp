// One browser thumbnail of a 12 MP camera-like JPEG (3:2, orientation 6, a 160 x 120 Exif
// preview padded to 4:3) by each of its three sources, against what a user gets elsewhere
// for the same file in the same run: djpeg decoding it in full, and vipsthumbnail making a
// thumbnail of the cell's size. Wall and CPU time; the tools' CPU time is that of the child
// processes (their start-up included, which is small against a 12 MP decode).
//
// Allocates: the source picture and its JPEG once (about 48 MB + the file); per reduced
// decode an image of 1/8 of the photo each way (about 0.7 MB) and the cell's picture; per
// preview call the 160 x 120 preview and the cell's picture; per cache hit the 256 x 171
// entry and the cell's picture. The cache is a temporary folder.
#include "benchsupport.h"
#include "exifpreview.h"

#include "image/thumbcache.h"
#include "image/thumbnail.h"

#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <time.h>

using namespace benchsupport;

namespace {

struct Timing {
    double wall = 0;
    double cpu = 0;
};

// Median wall and CPU time of f over rounds; child says whether f's work runs in a child.
template <typename F>
Timing measure(int rounds, bool child, F&& f)
{
    std::vector<double> wall, cpu;
    for (int i = 0; i < rounds; ++i) {
        const double c0 = child ? childCpuMs() : cpuMs();
        wall.push_back(timeMs(f));
        cpu.push_back((child ? childCpuMs() : cpuMs()) - c0);
    }
    return {median(wall), median(cpu)};
}

bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

}  // namespace

int main()
{
    QTemporaryDir dir;
    const ThumbnailCache cache(dir.filePath("cache/thumbnails/large"));
    const QImage picture = photoLike(4240, 2832);
    const QString file = dir.filePath("camera.jpg");
    if (!writeFile(file, exifpreview::cameraJpeg(picture, 6)))
        return 1;
    const std::string path = file.toStdString();
    const QString vipsOut = dir.filePath("vips.jpg");

    // Warm up each path and check what it gives.
    const Thumbnail preview = quickThumbnail(path, 1.0, ThumbnailCache());
    const Thumbnail decoded = decodeThumbnail(path, 1.0);
    decodeAndCacheThumbnail(path, 1.0, cache);
    const Thumbnail cached = quickThumbnail(path, 1.0, cache);
    if (preview.source != ThumbSource::ExifPreview || cached.source != ThumbSource::Cache ||
        !run("djpeg", {"-outfile", "/dev/null", file}) || !run("vipsthumbnail", {file, "-s", "152x147", "-o", vipsOut})) {
        std::printf("a path did not do what it should\n");
        return 1;
    }
    std::printf("4240 x 2832 JPEG, orientation 6, 160 x 120 Exif preview: cell %d x %d\n", decoded.fitted.width,
                decoded.fitted.height);

    constexpr int Rounds = 9;
    const Timing djpeg = measure(Rounds, true, [&] { run("djpeg", {"-outfile", "/dev/null", file}); });
    const Timing vips = measure(Rounds, true, [&] { run("vipsthumbnail", {file, "-s", "152x147", "-o", vipsOut}); });
    const Timing fromPreview = measure(Rounds, false, [&] { quickThumbnail(path, 1.0, ThumbnailCache()); });
    const Timing fromCache = measure(Rounds, false, [&] { quickThumbnail(path, 1.0, cache); });
    const Timing reduced = measure(Rounds, false, [&] { decodeThumbnail(path, 1.0); });
    const Timing reducedCached = measure(Rounds, false, [&] { decodeAndCacheThumbnail(path, 1.0, cache); });

    std::printf("%-44s %8s %8s %14s %14s\n", "(median of 9)", "wall ms", "CPU ms", "CPU / djpeg", "wall / vips");
    auto row = [&](const char* what, const Timing& t) {
        std::printf("%-44s %8.2f %8.2f %14.4f %14.4f\n", what, t.wall, t.cpu, t.cpu / djpeg.cpu, t.wall / vips.wall);
    };
    row("djpeg, full decode", djpeg);
    row("vipsthumbnail to 152 x 147", vips);
    row("Exif preview (cache empty)", fromPreview);
    row("cache hit", fromCache);
    row("reduced decode", reduced);
    row("reduced decode + cache write", reducedCached);
    return 0;
}
