// Reading a folder's lens choice from a settings file with many [LensCorrection] entries, as the
// window does at each opening of a photo: the time per entry of a reading after the file
// changed, for 100,000 entries against 1,000, which stays near 1 while the reading grows
// linearly with the entries; and the time of a reading while it stays as it is.
//   bench_files_settings [ENTRIES]   (default 100000)
#include "files/settingsfile.h"

#include "benchsupport.h"

#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The settings file with entries folders, each with its choice; the folder looked up is the last.
std::string settingsWith(const QTemporaryDir& dir, int entries)
{
    std::string text = "[LensCorrection]\r\n";
    for (int i = 1; i <= entries; ++i)
        text += "Folder" + std::to_string(i) + "=/photos/site" + std::to_string(i) + "\r\nChoice" + std::to_string(i)
                + "=profile:cam" + std::to_string(i % 7) + "\r\n";
    const std::string path = dir.filePath(QStringLiteral("s%1.ini").arg(entries)).toStdString();
    benchsupport::writeFile(QString::fromStdString(path), QByteArray::fromStdString(text));
    return path;
}

// The median time of one reading, ms, each after the file's time changed when changed.
double readingMs(const std::string& path, int entries, bool changed)
{
    const std::string folder = "/photos/site" + std::to_string(entries);
    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
        if (changed) {
            const timespec when[2] = {{1000000 + run, 0}, {1000000 + run, 0}};
            ::utimensat(AT_FDCWD, path.c_str(), when, 0);
        }
        const double start = benchsupport::nowMs();
        if (readFolderLensChoice(path, folder).empty())
            std::abort();
        times.push_back(benchsupport::nowMs() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    const int entries = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 100000;
    QTemporaryDir dir;
    const std::string smallFile = settingsWith(dir, 1000), largeFile = settingsWith(dir, entries);
    const double small = readingMs(smallFile, 1000, true);
    const double large = readingMs(largeFile, entries, true);
    const double unchanged = readingMs(largeFile, entries, false);
    std::printf("after a change: 1000 entries %.2f ms a reading, %d entries %.2f ms; unchanged: %.3f ms\n", small, entries,
                large, unchanged);
    std::printf("ratio per entry: %.2f (1 for linear)\n", (large / entries) / (small / 1000));
    std::printf("ratio unchanged to changed: %.4f\n", unchanged / large);
    return 0;
}
