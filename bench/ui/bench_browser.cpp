// The image browser over a folder of camera-like photos (12 MP, 3:2, an Exif segment with a
// 160 x 120 preview padded to 4:3 with black bars, every fourth photo taken turned), timed
// against djpeg decoding the same files in full, one after another, in the same run:
//   - the dialog shown with its grid (scanFolder + buildThumbnails + show),
//   - every cell showing a picture (first visit, empty thumbnail cache),
//   - the same with the previews stripped (reduced decodes only),
//   - a second visit, the cache filled by the first,
// and the peak memory each visit adds.
//
//   bench_browser [count [folder]]   count defaults to 1000; the folder (default
//   /tmp/mirelta-bench-<count>) and its "-stripped" twin are generated once and reused.
//   bench_browser --memory [count...]  the memory a visit adds for folders of each count
//   (default 5000 and 20000) of smaller camera-like photos (1620 x 1080 with the same
//   preview), generated once in /tmp/mirelta-bench-memory-<count>; the grid's memory
//   depends on the number of cells, not on the photos' size.
//
// Allocates: while generating, five 4240 x 2832 pictures (48 MB each, one at a time) and
// their JPEGs (about 3 MB each; 2 x count files on disk). Each visit: per cell a row of the
// model (a file name, a fitted size, a record state: about 100 bytes), and pictures of about
// 152 x 101 x 4 bytes (60 kB) for the cells near the view only, in a cache of at most 32 MB;
// per busy worker one reduced decode (1/8 of the photo each way) at a time, and one picture
// per result on its way to the dialog. The thumbnail cache goes to a temporary folder.
#include "benchsupport.h"
#include "exifpreview.h"

#include "ui/uBrowser.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <thread>

#include <sys/resource.h>
#include <time.h>

using namespace benchsupport;

namespace {

// A field of /proc/self/status in kB, or -1.
long statusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Lets VmHWM start again from the current RSS; false where the kernel refuses.
bool resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

int PhotoWidth = 4240;   // 12.0 MP at 3:2
int PhotoHeight = 2832;

// Writes count photos into folder and the same without their previews into stripped (when
// given), unless
// an earlier run left them there complete.
bool generate(const QString& folder, const QString& stripped, int count)
{
    const QString done = QStringLiteral("/.generated-%1").arg(count);
    const bool twin = !stripped.isEmpty();
    if (QFile::exists(folder + done) && (!twin || QFile::exists(stripped + done)))
        return true;
    QDir().mkpath(folder);
    if (twin)
        QDir().mkpath(stripped);
    std::printf("generating %d photos of %d x %d in %s (once)...\n", count, PhotoWidth, PhotoHeight,
                qPrintable(folder));
    std::fflush(stdout);
    struct Base {
        QByteArray jpeg;
        QByteArray preview;
    };
    std::vector<Base> bases;
    for (std::uint32_t seed = 1; seed <= 5; ++seed) {
        const QImage picture = photoLike(PhotoWidth, PhotoHeight, 12, seed);
        bases.push_back({encodeJpeg(picture, 90),
                         jpegbytes::encodedImage(exifpreview::paddedPreview(picture), "JPEG", 85)});
    }
    for (int i = 0; i < count; ++i) {
        const Base& base = bases[std::size_t(i) % bases.size()];
        const int orientation = i % 4 == 0 ? 6 : 1;
        const QString name = QStringLiteral("/IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0'));
        const QByteArray camera =
            jpegbytes::spliceAfterSoi(base.jpeg, exifpreview::exifWithPreview(orientation, base.preview));
        const QByteArray plain = withOrientation(base.jpeg, orientation);
        if (!writeFile(folder + name, camera) || (twin && !writeFile(stripped + name, plain)))
            return false;
    }
    return writeFile(folder + done, "") && (!twin || writeFile(stripped + done, ""));
}

// djpeg decoding every file in full, one after another, output discarded; wall ms, and the
// CPU ms it used in cpu.
double djpegMs(const QStringList& files, double& cpu)
{
    const double cpuBefore = childCpuMs();
    QElapsedTimer clock;
    clock.start();
    for (const QString& file : files) {
        QProcess djpeg;
        djpeg.start(QStringLiteral("djpeg"), {QStringLiteral("-outfile"), QStringLiteral("/dev/null"), file});
        if (!djpeg.waitForFinished(-1) || djpeg.exitCode() != 0) {
            std::printf("djpeg failed on %s\n", qPrintable(file));
            return -1;
        }
    }
    cpu = childCpuMs() - cpuBefore;
    return double(clock.nsecsElapsed()) / 1e6;
}

struct Visit {
    double gridMs = 0;      // the dialog shown with every cell placed
    double picturesMs = 0;  // every cell showing a picture
    double idleMs = 0;      // the background pass done as well
    double picturesCpuMs = 0;  // CPU time of all threads until every cell shows a picture
    double peakGrowthMb = 0;
    double endGrowthMb = 0;  // VmRSS with every cell done, the dialog still open
    int cells = 0;
    int held = 0;  // cells holding a picture at the end
};

Visit visit(const QString& folder, int count)
{
    resetPeak();
    const long before = statusKb("VmRSS");
    Visit v;
    const double cpuBefore = cpuMs();
    QElapsedTimer clock;
    clock.start();
    TfrmBrowser browser(nullptr);
    browser.scanFolder(folder);
    browser.buildThumbnails();
    browser.show();
    QCoreApplication::processEvents();
    v.gridMs = double(clock.nsecsElapsed()) / 1e6;
    while (browser.thumbnailsPending() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    v.picturesMs = double(clock.nsecsElapsed()) / 1e6;
    v.picturesCpuMs = cpuMs() - cpuBefore;
    while (!browser.thumbnailsIdle())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QCoreApplication::processEvents();
    v.idleMs = double(clock.nsecsElapsed()) / 1e6;
    v.peakGrowthMb = (statusKb("VmHWM") - before) / 1024.0;
    v.endGrowthMb = (statusKb("VmRSS") - before) / 1024.0;
    for (int i = 0; i < count; ++i)
        v.cells += !browser.cellRect(i).isNull();
    v.held = browser.heldPictures();
    return v;
}

// The memory a first visit adds for folders of many photos, against the targets.
int memoryRuns(int argc, char** argv)
{
    PhotoWidth = 1620;
    PhotoHeight = 1080;
    QList<int> counts;
    for (int i = 2; i < argc; ++i)
        counts << std::max(1, QString::fromLocal8Bit(argv[i]).toInt());
    if (counts.isEmpty())
        counts = {5000, 20000};
    {
        // Fonts, style and decoders load once per process.
        const QString warm = QStringLiteral("/tmp/mirelta-bench-memory-1");
        if (!generate(warm, QString(), 1))
            return 1;
        visit(warm, 1);
    }
    for (const int count : counts) {
        const QString folder = QStringLiteral("/tmp/mirelta-bench-memory-%1").arg(count);
        if (!generate(folder, QString(), count))
            return 1;
        const Visit v = visit(folder, count);
        const double target = count <= 5000 ? 100 : 150;
        std::printf("%6d photos: every cell done in %.0f ms; memory growth peak %.0f MB, at the end %.0f MB "
                    "(target <= %.0f MB); %d cells hold a picture; %d of %d cells shown\n",
                    count, v.idleMs, v.peakGrowthMb, v.endGrowthMb, target, v.held, v.cells, count);
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir cacheHome;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome.path()));
    QApplication app(argc, argv);

    if (argc > 1 && QByteArray(argv[1]) == "--memory")
        return memoryRuns(argc, argv);
    const int count = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 1000;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("/tmp/mirelta-bench-%1").arg(count);
    const QString stripped = folder + QStringLiteral("-stripped");
    if (!generate(folder, stripped, count))
        return 1;
    QStringList files;
    double diskMb = 0;
    for (const QFileInfo& info : QDir(folder).entryInfoList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name)) {
        files << info.filePath();
        diskMb += info.size() / 1e6;
    }
    std::printf("%lld JPEGs of %d x %d (3:2, quality 90, 160 x 120 Exif preview, every 4th orientation 6): %.0f MB; "
                "%u cores\n",
                static_cast<long long>(files.size()), PhotoWidth, PhotoHeight, diskMb,
                std::thread::hardware_concurrency());

    // Fonts, style and decoders load once per process: a one-photo visit first keeps them
    // out of the figures. Reading every file once puts both folders in the page cache for
    // both sides alike.
    {
        QTemporaryDir warm;
        QFile::copy(files.first(), warm.filePath(QStringLiteral("one.jpg")));
        visit(warm.path(), 1);
        for (const QString& dirPath : {folder, stripped}) {
            for (const QFileInfo& info : QDir(dirPath).entryInfoList({QStringLiteral("*.jpg")}, QDir::Files)) {
                QFile file(info.filePath());
                if (file.open(QIODevice::ReadOnly))
                    file.readAll();
            }
        }
    }

    double djpegCpu = 0;
    const double djpeg = djpegMs(files, djpegCpu);
    const Visit first = visit(folder, count);
    const Visit second = visit(folder, count);
    const Visit plain = visit(stripped, count);
    if (djpeg <= 0)
        return 1;

    std::printf("load average at the end: %s", qPrintable(QString::fromLatin1([] {
        QFile f(QStringLiteral("/proc/loadavg"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("?\n");
    }())));
    std::printf("djpeg, full decode of every file, one after another: %9.0f ms wall, %9.0f ms CPU\n", djpeg,
                djpegCpu);
    auto row = [&](const char* what, double ms, double target) {
        std::printf("%-58s %9.0f ms  ratio %.4f (target <= %.2f)\n", what, ms, ms / djpeg, target);
    };
    row("dialog shown with its grid (first visit)", first.gridMs, 0.01);
    row("every cell showing a picture (first visit, previews)", first.picturesMs, 0.05);
    row("  ... and the background decodes for the cache done", first.idleMs, 1.0);
    row("every cell showing a picture (previews stripped)", plain.picturesMs, 0.35);
    row("every cell showing a picture (second visit, cache filled)", second.picturesMs, 0.02);
    row("dialog shown with its grid (second visit)", second.gridMs, 0.01);
    // On a shared machine the workers may find no free core; CPU time shows the work itself,
    // which two free cores would share.
    std::printf("CPU time until every cell shows a picture, against djpeg's: previews %.4f, stripped %.4f, "
                "second visit %.4f\n",
                first.picturesCpuMs / djpegCpu, plain.picturesCpuMs / djpegCpu, second.picturesCpuMs / djpegCpu);
    std::printf("peak memory growth: first visit %.0f MB, stripped %.0f MB, second visit %.0f MB "
                "(VmHWM after - VmRSS before; target < 200 MB)\n",
                first.peakGrowthMb, plain.peakGrowthMb, second.peakGrowthMb);
    if (first.cells != count || second.cells != count || plain.cells != count)
        std::printf("cells with a picture: %d, %d, %d of %d\n", first.cells, second.cells, plain.cells, count);
    return 0;
}
