// What a user sees while a 12 MP HEIC opens in the main window, against heif-convert decoding
// the same file in the same run, its runs taking turns with the opens: the open command to
// the file's thumbnail item painted as the stand-in, and to the full photo painted in the
// fitted view. heif-convert writes raw YUV (y4m) to a file in the run's folder, its least work
// beyond the decode; its JPEG output is timed too, for scale. The photo is stored portrait and
// turned by the container's irot, as a phone held upright saves it, with a 320-pixel thumbnail.
//
// Allocates per open the decoded photo in libheif's buffer (48 MB), its fitted copy and the
// zoom levels. Painted through the platform given (offscreen unless set).
#include "benchsupport.h"
#include "paintwatch.h"
#include "photoencode.h"

#include "ui/uMain.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cstdio>
#include <functional>

using namespace benchsupport;

namespace {

// One heif-convert run decoding file into out: ms, or -1 when it failed.
double heifConvertOnce(const QString& file, const QString& out)
{
    QProcess convert;
    const double start = nowMs();
    convert.start(QStringLiteral("heif-convert"), {QStringLiteral("--quiet"), file, out});
    if (!convert.waitForFinished(-1) || convert.exitCode() != 0)
        return -1;
    return nowMs() - start;
}

struct OpenTimes {
    double standIn = 0;  // ms from the command to the thumbnail painted in the photo's place
    double full = 0;     // to the full photo painted
};

OpenTimes timeOpen(TfrmMain& window, PaintWatch& watch, const QString& path)
{
    OpenTimes t;
    const double start = nowMs();
    bool done = false;
    watch.painted = [&] {
        const MeasurementDocument& doc = window.document();
        if (!doc.hasPhoto() || doc.imagePath() != path)
            return;
        if (t.standIn == 0 && doc.showsStandIn())
            t.standIn = nowMs() - start;
        if (window.showsFittedPhoto() && !doc.showsStandIn() && !window.paintBox->view().zoomed) {
            t.full = nowMs() - start;
            done = true;
        }
    };
    window.loadPhoto(path);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    watch.painted = nullptr;
    // The zoom levels are made after the photo shows; the next run starts on an idle machine.
    while (QThreadPool::globalInstance()->activeThreadCount() > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
    return t;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString heic = dir.filePath(QStringLiteral("phone.heic"));
    const QString other = dir.filePath(QStringLiteral("other.heic"));
    {
        // 3024 x 4032 upright: stored 4032 x 3024 and turned a quarter clockwise.
        photoencode::HeifOptions options;
        options.orientation = 6;
        options.thumbnailSide = 320;
        options.quality = 80;
        QString error;
        const QByteArray bytes = photoencode::heifOf(photoLike(4032, 3024), options, &error);
        if (bytes.isEmpty()) {
            std::fprintf(stderr, "libheif could not encode: %s\n", qPrintable(error));
            return 1;
        }
        if (!writeFile(heic, bytes) || !writeFile(other, photoencode::heifOf(photoLike(800, 600, 12, 3), options)))
            return 1;
        std::printf("12 MP HEIC 4032 x 3024 turned by irot, 320-pixel thumbnail: %.1f MB\n", bytes.size() / 1e6);
    }
    if (heifConvertOnce(heic, dir.filePath(QStringLiteral("warm.y4m"))) < 0) {
        std::fprintf(stderr, "heif-convert is not installed (libheif-examples)\n");
        return 1;
    }

    QTemporaryDir settings;
    TfrmMain window(settings.filePath(QStringLiteral("s.ini")));
    window.setOpensInBackground(true);  // as the program opens photos
    window.show();
    window.resize(1250, 900);
    QCoreApplication::processEvents();
    PaintWatch watch(window);
    timeOpen(window, watch, other);  // warms the decoder and the window
    std::vector<double> standIn, full, y4m, jpeg;
    for (int i = 0; i < 7; ++i) {
        y4m.push_back(heifConvertOnce(heic, dir.filePath(QStringLiteral("out.y4m"))));
        jpeg.push_back(heifConvertOnce(heic, dir.filePath(QStringLiteral("out.jpg"))));
        timeOpen(window, watch, other);  // a photo to replace, as a user has
        const OpenTimes t = timeOpen(window, watch, heic);
        standIn.push_back(t.standIn);
        full.push_back(t.full);
    }
    const double convert = median(y4m);
    std::printf("heif-convert to y4m: %.1f ms (to JPEG: %.1f ms)\n", convert, median(jpeg));
    std::printf("open to the thumbnail painted as stand-in: %.1f ms = %.3f x heif-convert (at most 0.1 x)\n",
                median(standIn), median(standIn) / convert);
    std::printf("open to the full photo painted: %.1f ms = %.3f x heif-convert (at most 1.1 x)\n", median(full),
                median(full) / convert);
    return 0;
}
