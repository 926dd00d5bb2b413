// What a user sees while a 24 MP photo opens in the main window, against djpeg decoding the
// same file in the same run, its runs taking turns with the opens: the open command to the
// first photo pixels painted (a stand-in: the Exif preview, or without one the first rows of
// the eighth-size copy the decode keeps as it comes), to the full photo painted in the fitted
// view, the longest stall of the window's event loop meanwhile and while the zoom levels are
// made (a 2 ms timer on its thread; also for the window's first photo naming its camera, for
// which the lens database is read), the longest zoom step from the fit to 3200 % (at a user's
// pace, and back to back) against the fitted repaint, and start-up from a process's launch to
// the first painted window against a program of Qt Widgets alone (minimal-window) showing an
// empty 640 x 480 window, an empty one of our window's size, one line of text, and a window
// holding the widgets ours holds.
//
// A portrait photo beside a landscape one: the same 24 MP JPEG tagged orientation 6 (turned
// upright as it decodes) against it untagged, both without a preview: djpeg on each, our
// decode of the portrait photo turned upright against the same decode in stored order (in
// this process, taking turns), and the open to the full photo painted of each. `--portrait`
// runs this part alone.
//
// Allocates per open the full photo (96 MB: fresh pages, faulted in from the end on a second
// thread while the decode writes from the start, when the photo replaced is smaller or no
// preview took its place first, else the replaced photo's pages are written over), its
// stand-in (at most 750 x 500), the fitted copy (made on a worker), the zoom levels (32 MB)
// and the zoomed view's picture of the area's size (once); each zoom step at a user's pace, the
// two pictures of the next steps in and out, drawn ahead on a worker (4 MB each here).
// The portrait decodes allocate, each, the 96 MB photo: over fresh pages, or over the pages
// of the photo decoded before it, which is of the same size; a quarter turn besides keeps
// three strips of 16 rows (1.2 MB) from one decode to the next, once.
// Painted through the platform given (offscreen unless set): "on screen" means in the
// window's backing store. The offscreen platform paints no window that is merely shown, so
// the start-up figure needs a display: run under Xvfb with QT_QPA_PLATFORM=xcb.
#include "benchsupport.h"
#include "paintwatch.h"
#include "cameraexif.h"
#include "exifpreview.h"
#include "firstpaint.h"

#include "image/photo.h"

#include "ui/startup.h"
#include "ui/uMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <functional>
#include <thread>

using namespace benchsupport;

namespace {

// One djpeg run decoding file to nowhere: ms, or -1 when it failed.
double djpegOnce(const QString& file)
{
    QProcess djpeg;
    const double start = nowMs();
    djpeg.start(QStringLiteral("djpeg"), {QStringLiteral("-outfile"), QStringLiteral("/dev/null"), file});
    if (!djpeg.waitForFinished(-1) || djpeg.exitCode() != 0)
        return -1;
    return nowMs() - start;
}

struct OpenTimes {
    double firstPixels = 0;  // ms from the command to the first photo pixels painted
    double full = 0;         // to the full photo painted
    double longestStall = 0; // the event loop's longest gap meanwhile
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
        if (t.firstPixels == 0)
            t.firstPixels = nowMs() - start;
        if (window.showsFittedPhoto() && !window.paintBox->view().zoomed) {
            t.full = nowMs() - start;
            done = true;
        }
    };
    double lastTick = nowMs();
    QTimer ticker;
    ticker.setInterval(2);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double now = nowMs();
        t.longestStall = std::max(t.longestStall, now - lastTick);
        lastTick = now;
    });
    ticker.start();
    window.loadPhoto(path);
    t.longestStall = std::max(t.longestStall, nowMs() - lastTick);
    lastTick = nowMs();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    watch.painted = nullptr;
    // The window stays live while the zoom levels are made, after the photo shows.
    while (QThreadPool::globalInstance()->activeThreadCount() > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
    ticker.stop();
    t.longestStall = std::max(t.longestStall, nowMs() - lastTick);
    return t;
}

struct OpenAndDjpeg {
    OpenTimes open;     // medians, and the longest stall
    double djpeg = -1;  // djpeg's median on the same file, its runs taking turns with the opens
};

// Opens of path, each replacing other as a user's would, taking turns with djpeg decoding
// path, so that the machine's other load falls on both alike.
OpenAndDjpeg medianOpen(TfrmMain& window, PaintWatch& watch, const QString& path, const QString& other)
{
    std::vector<double> first, full, djpeg;
    double stall = 0;
    for (int i = 0; i < 7; ++i) {
        djpeg.push_back(djpegOnce(path));
        if (djpeg.back() < 0)
            return {};
        timeOpen(window, watch, other);  // a photo to replace, as a user has
        const OpenTimes t = timeOpen(window, watch, path);
        first.push_back(t.firstPixels);
        full.push_back(t.full);
        stall = std::max(stall, t.longestStall);
    }
    return {{median(first), median(full), stall}, median(djpeg)};
}

struct DecodeTimes {
    double unturned = 0;  // ms, medians
    double turned = 0;
};

// Our decode of path in stored order and turned upright, taking turns: over fresh pages each
// time when fresh, else over the pages of the photo decoded before.
DecodeTimes medianDecodes(const std::string& path, bool fresh)
{
    PhotoDecoder decoder;
    QImage photo;
    decoder.decode(path, photo);  // the file into the page cache, and a photo to write over
    std::vector<double> unturned, turned;
    for (int i = 0; i < 9; ++i) {
        if (fresh)
            photo = QImage();
        unturned.push_back(timeMs([&] { decoder.decode(path, photo); }));
        if (fresh)
            photo = QImage();
        turned.push_back(timeMs([&] { decoder.load(path, photo); }));
    }
    return {median(unturned), median(turned)};
}

// The portrait part: djpeg on both photos, our decodes and the opens, in one run.
int portraitAgainstLandscape(TfrmMain& window, PaintWatch& watch, const QString& portrait, const QString& landscape,
                             const QString& other)
{
    const DecodeTimes written = medianDecodes(portrait.toStdString(), false);
    const DecodeTimes fresh = medianDecodes(portrait.toStdString(), true);
    const OpenAndDjpeg portraitOpen = medianOpen(window, watch, portrait, other);
    const OpenAndDjpeg landscapeOpen = medianOpen(window, watch, landscape, other);
    if (portraitOpen.djpeg <= 0 || landscapeOpen.djpeg <= 0) {
        std::printf("djpeg failed\n");
        return 1;
    }
    std::printf("portrait (orientation 6) against landscape, the same 24 MP JPEG without a preview:\n");
    std::printf("  djpeg (median of 7, taking turns with the opens): portrait %.1f ms, landscape %.1f ms\n",
                portraitOpen.djpeg, landscapeOpen.djpeg);
    std::printf("  decode turned upright, over the last photo's pages: %6.1f ms = %.2f x the same decode in stored "
                "order (%.1f ms) (target <= 1.2)\n",
                written.turned, written.turned / written.unturned, written.unturned);
    std::printf("  decode turned upright, over fresh pages:            %6.1f ms = %.2f x the same decode in stored "
                "order (%.1f ms) (target <= 1.2)\n",
                fresh.turned, fresh.turned / fresh.unturned, fresh.unturned);
    std::printf("  open to the full photo painted, portrait:           %6.1f ms = %.2f x djpeg\n",
                portraitOpen.open.full, portraitOpen.open.full / portraitOpen.djpeg);
    std::printf("  open to the full photo painted, landscape:          %6.1f ms = %.2f x djpeg\n",
                landscapeOpen.open.full, landscapeOpen.open.full / landscapeOpen.djpeg);
    return 0;
}

// Window construction to its first paint, as the platform delivers it (on X11 the expose
// of the mapped window), median of five.
template <typename Make>
double startUpMs(Make make)
{
    firstpaint::Watch watch;
    qApp->installEventFilter(&watch);
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        watch.seen = false;
        const double start = nowMs();
        auto window = make();
        watch.window = window.get();
        window->show();
        while (!watch.seen && nowMs() - start < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::processEvents();  // the paint that was seen ends
        runs.push_back(nowMs() - start);
        watch.window = nullptr;
    }
    qApp->removeEventFilter(&watch);
    return median(runs);
}

// Our window as the program starts it, in a process of its own, which prints the time from its
// launch (the parent's clock reading in argv[3]) to the window's first paint, and its size.
int startUpChild(int argc, char** argv)
{
    const double launched = std::atof(argv[3]);
    StartupWarmUp warmUp;
    QApplication app(argc, argv);
    QTemporaryDir settings;
    TfrmMain window(settings.filePath(QStringLiteral("s.ini")));
    return firstpaint::showAndReport(app, window, launched, [&] { warmUp.show(window); });
}

struct ProcessStart {
    double ms = -1;  // launch to first paint
    QString size;    // the window's, as "WxH"
};

// program is this one (our window) or the minimal window's, with its kind.
ProcessStart launchOnce(const QString& program, const QStringList& arguments)
{
    QProcess child;
    const QString launched = QString::number(nowMs(), 'f', 3);
    child.start(program, arguments + QStringList{launched});
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        return {};
    const QStringList out = QString::fromLatin1(child.readAllStandardOutput()).split(QLatin1Char(' '));
    if (out.size() != 2)
        return {};
    return {out[0].toDouble(), out[1].trimmed()};
}

// The median of rounds launches of each program, the programs taking turns within a round so
// that the machine's other load falls on all of them alike.
std::vector<double> interleavedStartUps(const std::vector<std::pair<QString, QStringList>>& programs, int rounds)
{
    std::vector<std::vector<double>> runs(programs.size());
    for (int round = 0; round < rounds; ++round)
        for (std::size_t i = 0; i < programs.size(); ++i)
            runs[i].push_back(launchOnce(programs[i].first, programs[i].second).ms);
    std::vector<double> medians;
    for (const std::vector<double>& r : runs)
        medians.push_back(median(r));
    return medians;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 4 && std::strcmp(argv[1], "--start-up") == 0)
        return startUpChild(argc, argv);
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString withPreview = dir.filePath(QStringLiteral("preview.jpg"));
    const QString plain = dir.filePath(QStringLiteral("plain.jpg"));
    const QString other = dir.filePath(QStringLiteral("other.jpg"));
    const QString portrait = dir.filePath(QStringLiteral("portrait.jpg"));
    {
        const QImage photo = photoLike(6000, 4000);
        const QByteArray jpeg = encodeJpeg(photo, 90);
        // A camera's preview of the photo's own shape.
        const QByteArray preview = encodeJpeg(photo.scaled(480, 320, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), 85);
        if (!writeFile(withPreview, jpegbytes::spliceAfterSoi(jpeg, exifpreview::exifWithPreview(0, preview)))
            || !writeFile(plain, jpeg) || !writeFile(portrait, withOrientation(jpeg, 6))
            || !writeFile(other, encodeJpeg(photoLike(600, 400, 12, 3), 90)))
            return 1;
        std::printf("24 MP JPEG 6000 x 4000, quality 90: %.1f MB\n", jpeg.size() / 1e6);
    }

    const bool portraitOnly = argc == 2 && std::strcmp(argv[1], "--portrait") == 0;
    const auto openWindow = [](TfrmMain& window) {
        window.setOpensInBackground(true);
        window.show();
        window.resize(1250, 900);
        QCoreApplication::processEvents();
    };
    if (portraitOnly) {
        QTemporaryDir settings;
        TfrmMain window(settings.filePath(QStringLiteral("p.ini")));
        openWindow(window);
        PaintWatch watch(window);
        return portraitAgainstLandscape(window, watch, portrait, plain, other);
    }

    // Start-up first, before anything else has warmed the fonts and styles for the window.
    startUpMs([] { return std::make_unique<QWidget>(); });  // warms up what both share
    const double minimalStart = startUpMs([] {
        auto w = std::make_unique<QWidget>();
        w->resize(640, 480);
        return w;
    });
    const QString minimal = QStringLiteral(MIRELTA_MINIMAL_WINDOW);
    const QString self = QCoreApplication::applicationFilePath();
    const QStringList ours{QStringLiteral("--start-up"), QStringLiteral("ours")};
    launchOnce(minimal, {QStringLiteral("empty")});  // the libraries into the page cache
    const ProcessStart ourProcess = launchOnce(self, ours);
    const std::vector<double> starts = interleavedStartUps(
        {{self, ours},
         {minimal, {QStringLiteral("empty")}},
         {minimal, {ourProcess.size}},
         {minimal, {QStringLiteral("label")}},
         {minimal, {QStringLiteral("like:") + ourProcess.size}}},
        9);
    const double ourStartUp = starts[0];
    const double minimalProcess = starts[1];
    const double sizedProcess = starts[2];
    const double labelProcess = starts[3];
    const double likeProcess = starts[4];
    QTemporaryDir settings;
    const double ourStart = startUpMs([&] { return std::make_unique<TfrmMain>(settings.filePath(QStringLiteral("a.ini"))); });

    TfrmMain window(settings.filePath(QStringLiteral("b.ini")));
    openWindow(window);
    PaintWatch watch(window);
    // The window's first photo names its camera and lens: the lens database is read for it.
    const QString camera = dir.filePath(QStringLiteral("camera.jpg"));
    if (!writeFile(camera, cameraexif::cameraJpeg(photoLike(600, 400, 12, 3), "Canon", "Canon EOS 5D Mark II",
                                                  "Canon EF 24-105mm f/4L IS USM", 24)))
        return 1;
    const OpenTimes first = timeOpen(window, watch, camera);
    const OpenAndDjpeg withPreviewOpen = medianOpen(window, watch, withPreview, other);
    const OpenAndDjpeg plainOpen = medianOpen(window, watch, plain, other);
    // Paging through one camera's photos: the photo replaced has the same size, and the decode
    // writes over its pages once the preview has taken its place.
    const OpenAndDjpeg pagingOpen = medianOpen(window, watch, withPreview, plain);
    const double djpegPreview = withPreviewOpen.djpeg;
    const double djpegPlain = plainOpen.djpeg;
    const double djpegPaging = pagingOpen.djpeg;
    if (djpegPreview <= 0 || djpegPlain <= 0 || djpegPaging <= 0) {
        std::printf("djpeg failed\n");
        return 1;
    }
    const OpenTimes& a = withPreviewOpen.open;
    const OpenTimes& b = plainOpen.open;
    const OpenTimes& c = pagingOpen.open;

    // Zoom steps from the fit to 3200 %, each timed to its paint; levels are made by now.
    timeOpen(window, watch, plain);
    // The fitted view's repaints at the same pace as the steps below, as many: the steps are
    // compared with them, median with median and longest with longest.
    const auto timedSteps = [&](double pauseMs, int count, const std::function<void()>& step) {
        std::vector<double> runs;
        for (int i = 0; i < count; ++i) {
            const double until = nowMs() + pauseMs;
            while (nowMs() < until)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            runs.push_back(timeMs(step));
        }
        return runs;
    };
    // Zoom steps from the fit to 3200 %: at a user's pace (a key press or a wheel notch at a
    // time: the window is idle between steps for 100 ms), then as fast as they can be made (a
    // held key's repeats coming quicker than the window).
    int steps = 0;
    while (zoomPercent(window.paintBox->view()) < 3200 && steps < 60) {
        window.miZoomInClick();
        ++steps;
    }
    const auto zoomSteps = [&](double pauseMs) {
        window.miZoomFitClick();
        QCoreApplication::processEvents();
        return timedSteps(pauseMs, steps, [&] {
            window.miZoomInClick();
            window.paintBox->repaint();
        });
    };
    const auto longest = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    // Passes of the fitted repaints and of the steps take turns. A pass's longest is one
    // moment, which the machine's other load can spoil: the median over the passes is
    // compared, and the longest of all told beside it.
    constexpr int Passes = 5;
    std::vector<double> fitted, paced, fittedLongest, pacedLongest;
    for (int pass = 0; pass < Passes; ++pass) {
        window.miZoomFitClick();
        const std::vector<double> f = timedSteps(100, steps, [&] { window.paintBox->repaint(); });
        const std::vector<double> p = zoomSteps(100);
        fitted.insert(fitted.end(), f.begin(), f.end());
        paced.insert(paced.end(), p.begin(), p.end());
        fittedLongest.push_back(longest(f));
        pacedLongest.push_back(longest(p));
    }
    const std::vector<double> burst = zoomSteps(0);
    // The fitted picture made anew from the full photo, as after a resize.
    const QSize fittedSize = window.paintBox->size();
    const double fittedAfresh = median(timedSteps(0, 3, [&] {
        const QImage scaled = window.document().photo().scaled(fittedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }));

    std::printf("djpeg, its runs taking turns with the opens (median of 7): %.1f ms (with preview), %.1f ms "
                "(without), %.1f ms (beside the paging)\n",
                djpegPreview, djpegPlain, djpegPaging);
    std::printf("open to first photo pixels, with an Exif preview:    %7.1f ms = %.3f x djpeg (target <= 0.05)\n",
                a.firstPixels, a.firstPixels / djpegPreview);
    std::printf("open to first photo pixels, without a preview:       %7.1f ms = %.3f x djpeg (target <= 0.25)\n",
                b.firstPixels, b.firstPixels / djpegPlain);
    std::printf("open to the full photo painted (with preview):       %7.1f ms = %.2f x djpeg (target <= 1.1)\n", a.full,
                a.full / djpegPreview);
    std::printf("open to the full photo painted (without):            %7.1f ms = %.2f x djpeg (target <= 1.1)\n", b.full,
                b.full / djpegPlain);
    std::printf("  the same, replacing a photo of its size:            %7.1f ms = %.2f x djpeg (target <= 1.1)\n", c.full,
                c.full / djpegPaging);
    std::printf("event loop's longest stall while opening:            %7.1f ms (target <= 50)\n",
                std::max({a.longestStall, b.longestStall, c.longestStall, first.longestStall}));
    std::printf("  the first camera photo's, the lens database read:  %7.1f ms\n", first.longestStall);
    std::printf("zoom steps, fit to 3200 %% (%d), at a user's pace, %d passes: longest %.1f ms (target <= 16 ms), a "
                "pass's longest %.1f ms (median of the passes), median %.2f ms\n",
                steps, Passes, longest(paced), median(pacedLongest), median(paced));
    std::printf("  = %.2f x the fitted repaint's pass's longest (%.2f ms) (target <= 1.2 x), %.2f x its longest of all "
                "(%.2f ms), %.2f x its median (%.2f ms)\n",
                median(pacedLongest) / median(fittedLongest), median(fittedLongest), longest(paced) / longest(fitted),
                longest(fitted), median(paced) / median(fitted), median(fitted));
    std::printf("  back to back, none drawn ahead: longest %.1f ms, median %.2f ms; %.2f x the fitted picture made "
                "anew (%.1f ms)\n",
                longest(burst), median(burst), longest(burst) / fittedAfresh, fittedAfresh);
    std::printf("start-up, from the process's launch to the first painted window (median of 9, taking turns): %.1f ms\n",
                ourStartUp);
    std::printf("  = %.2f x an empty 640 x 480 Qt Widgets window's %.1f ms (target <= 1.2)\n",
                ourStartUp / minimalProcess, minimalProcess);
    std::printf("  = %.2f x an empty window of our window's size (%s), %.1f ms\n", ourStartUp / sizedProcess,
                qPrintable(ourProcess.size), sizedProcess);
    std::printf("  = %.2f x a window showing one line of text (its fonts loaded), %.1f ms\n",
                ourStartUp / labelProcess, labelProcess);
    std::printf("  = %.2f x a main window of our window's size holding the kinds and numbers of widgets ours holds, "
                "%.1f ms\n",
                ourStartUp / likeProcess, likeProcess);
    std::printf("  (ours: this program, which loads what mirelta loads; the others: a program of Qt Widgets alone)\n");
    std::printf("  in this process, already started: the window built and painted in %.1f ms = %.2f x an empty "
                "640 x 480 window's %.1f ms\n",
                ourStart, ourStart / minimalStart, minimalStart);
    return portraitAgainstLandscape(window, watch, portrait, plain, other);
}
