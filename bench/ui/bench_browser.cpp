// The image browser's whole thumbnail build (scanFolder + buildThumbnails) for a folder of
// 50 photos of 12 MP against decoding the same 50 photos in full with QImageReader, and the
// peak memory the build adds.
//
// Allocates: five photo-like 4000 x 3000 pictures (48 MB each, one at a time) and their
// JPEGs, written once into a temporary folder; the full decode a 48 MB image per photo, one
// at a time; each build one reduced decode per busy core at a time and a ~152 x 114 image
// per cell, kept by the dialog until it is destroyed.
#include "benchsupport.h"

#include "ui/uBrowser.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <thread>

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

// CPU time of all the process's threads, in ms.
double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Phase {
    double ms = 0;
    double cpuMs = 0;
    double peakGrowthMb = 0;  // VmHWM after less VmRSS before
};

template <typename F>
Phase measure(F&& f)
{
    resetPeak();
    const long before = statusKb("VmRSS");
    Phase phase;
    const double cpuBefore = cpuMs();
    phase.ms = timeMs(f);
    phase.cpuMs = cpuMs() - cpuBefore;
    phase.peakGrowthMb = (statusKb("VmHWM") - before) / 1024.0;
    return phase;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    constexpr int Photos = 50;
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("photos"));
    QDir().mkpath(folder);
    QStringList paths;
    double diskMb = 0;
    int turned = 0;
    {
        std::vector<QByteArray> bases;
        for (std::uint32_t seed = 1; seed <= 5; ++seed)
            bases.push_back(encodeJpeg(photoLike(4000, 3000, 12, seed), 90));
        for (int i = 0; i < Photos; ++i) {
            const bool portrait = i % 4 == 0;
            const QByteArray& base = bases[std::size_t(i) % bases.size()];
            const QByteArray jpeg = portrait ? withOrientation(base, 6) : base;
            const QString path = folder + QStringLiteral("/photo_%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
            if (!writeFile(path, jpeg))
                return 1;
            paths << path;
            diskMb += jpeg.size() / 1e6;
            turned += portrait;
        }
    }
    std::printf("%d JPEGs of 4000 x 3000 (quality 90, %d with orientation 6): %.1f MB; %u cores\n", Photos, turned,
                diskMb, std::thread::hardware_concurrency());

    // Decoders, fonts and style are loaded once per process; a one-photo build and a full
    // decode before measuring keep them out of the figures. Reading the files puts them in
    // the page cache for both sides alike.
    {
        const QString warm = dir.filePath(QStringLiteral("warm"));
        QDir().mkpath(warm);
        QFile::copy(paths.first(), warm + QStringLiteral("/one.jpg"));
        TfrmBrowser browser(nullptr);
        browser.scanFolder(warm);
        browser.buildThumbnails();
        QImageReader(paths.first()).read();
        for (const QString& path : paths) {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            file.readAll();
        }
    }
    const bool peakResets = resetPeak();

    std::vector<double> buildMs, fullMs, buildCpuMs, fullCpuMs;
    Phase firstBuild, firstFull;
    int cells = 0;
    for (int round = 0; round < 3; ++round) {
        // The dialog lives on after the build, as it does while the user looks at it.
        TfrmBrowser browser(nullptr);
        const Phase build = measure([&] {
            browser.scanFolder(folder);
            browser.buildThumbnails();
        });
        for (int i = 0; i < Photos; ++i)
            cells += browser.cellAt(i) != nullptr;
        const Phase full = measure([&] {
            for (const QString& path : paths) {
                QImageReader reader(path);
                reader.setAutoTransform(false);
                if (reader.read().isNull())
                    std::printf("full decode failed: %s\n", qPrintable(path));
            }
        });
        if (round == 0) {
            firstBuild = build;
            firstFull = full;
        }
        buildMs.push_back(build.ms);
        fullMs.push_back(full.ms);
        buildCpuMs.push_back(build.cpuMs);
        fullCpuMs.push_back(full.cpuMs);
    }
    if (cells != 3 * Photos)
        std::printf("only %d of %d cells were built\n", cells, 3 * Photos);

    const double build = median(buildMs);
    const double full = median(fullMs);
    std::printf("thumbnail build (scanFolder + buildThumbnails): %8.1f ms (median of 3)\n", build);
    std::printf("full decode of the 50 with QImageReader:        %8.1f ms (median of 3)\n", full);
    std::printf("ratio build / full decode: %.3f (target <= 0.15)\n", build / full);
    // On a busy machine the helper threads find no free core; the CPU time shows the work
    // itself, which the cores of an idle machine share.
    std::printf("ratio of CPU time, all threads: %.3f (build %.0f ms, full decode %.0f ms)\n",
                median(buildCpuMs) / median(fullCpuMs), median(buildCpuMs), median(fullCpuMs));
    std::printf("peak memory growth during the build:       %6.1f MB (VmHWM after - VmRSS before; target < 150 MB)\n",
                firstBuild.peakGrowthMb);
    std::printf("peak memory growth during the full decode: %6.1f MB (for comparison)\n", firstFull.peakGrowthMb);
    if (!peakResets)
        std::printf("note: /proc/self/clear_refs refused; peaks are since process start\n");
    return 0;
}
