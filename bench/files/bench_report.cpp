// The folder report over 1000 photos of 24 MP (orientation 6) with their records, against
// what a user could run instead to learn the photos' sizes: vipsheader on the same files, and
// exiftool's CSV of width, height and orientation. All three read headers only.
//
// Allocates: one 24 MP source picture and its JPEG once, in a child process (about 96 MB +
// 7 MB); the photos
// are hard links to that one file, so the page cache holds it once. Per report row: the
// record's bytes and its JSON tree (a few KB, freed at once) and one CSV line; never a pixel
// buffer. The peak resident size of `mirelta --report` run as its own process shows it.
#include "benchsupport.h"

#include "app/folderreportjob.h"
#include "files/csvreport.h"
#include "files/folderreport.h"
#include "files/paths.h"
#include "files/recordfile.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace benchsupport;

namespace {

constexpr int Photos = 1000;

// Runs program with arguments, its output thrown away; the milliseconds it took, or -1 when
// it cannot be run or fails. posix_spawn starts the child without copying this process's
// pages, so the child's peak resident size (in peakKb) is its own.
double runMs(const QString& program, const QStringList& arguments, long* peakKb = nullptr)
{
    std::vector<QByteArray> args{program.toLocal8Bit()};
    for (const QString& a : arguments)
        args.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const double start = nowMs();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    if (peakKb)
        *peakKb = usage.ru_maxrss;
    return nowMs() - start;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string_view(argv[1]) == "--make-photo")
        return writeTurnedPhoto(QString::fromLocal8Bit(argv[2]), 6000, 4000) ? 0 : 1;

    QTemporaryDir dir;
    const QString folder = dir.filePath("site");
    QDir(dir.path()).mkdir("site");
    const QString source = dir.filePath("source.jpg");
    // Made by a child process: a spawned child's peak size starts from this process's, which
    // must stay small for the report's own peak to show.
    if (runMs(QStringLiteral("/proc/self/exe"), {"--make-photo", source}) < 0)
        return 1;
    std::printf("24 MP JPEG (6000 x 4000, orientation 6, quality 90): %.1f MB\n", QFileInfo(source).size() / 1e6);

    // A tilted target's marks in the upright 4000 x 6000 photo.
    RecordValues record;
    record.kValue = 0.0002;
    record.distance = 3;
    record.vAngle = 30;
    record.marks = {MarkPoint{1500, 2200}, MarkPoint{2600, 2250}, MarkPoint{2650, 3100}, MarkPoint{1450, 3050}};
    record.description = "North wall, bay 3";
    QStringList files;
    for (int i = 0; i < Photos; ++i) {
        const QString photo = QStringLiteral("%1/p%2.jpg").arg(folder).arg(i, 4, 10, QLatin1Char('0'));
        if (::link(source.toLocal8Bit().constData(), photo.toLocal8Bit().constData()) != 0)
            return 1;
        writeRecordFile(changeExtension(photo.toStdString(), ".json"), record);
        files << photo;
    }
    std::printf("%d photos (hard links to one 24 MP JPEG), each with a record\n", Photos);

    const PhotoSizeReader photoSize = readPhotoSize;
    std::size_t csvBytes = 0;
    int solved = 0;
    std::vector<double> oursMs;
    for (int round = 0; round < 5; ++round) {
        oursMs.push_back(timeMs([&] {
            QStringList missing;
            std::string csv = csvHeader();
            solved = 0;
            for (const QString& photo : reportPhotoPaths({folder}, missing)) {
                const ReportRow row = reportRow(photo.toStdString(), photoSize);
                solved += row.solved;
                csv += csvRow(row);
            }
            csvBytes = csv.size();
        }));
    }

    // The command a user runs.
    std::vector<double> commandMs;
    long commandPeakKb = 0;
    for (int round = 0; round < 3; ++round)
        commandMs.push_back(runMs(QStringLiteral(MIRELTA_EXE), {"--report", folder}, &commandPeakKb));

    std::vector<double> vipsMs;
    for (int round = 0; round < 3; ++round)
        vipsMs.push_back(runMs(QStringLiteral("vipsheader"), files));
    const double exifMs = runMs(QStringLiteral("exiftool"), {"-fast2", "-q", "-csv", "-ImageWidth", "-ImageHeight",
                                                              "-Orientation", folder});

    const double ours = median(oursMs);
    const double vips = median(vipsMs);
    const double command = median(commandMs);
    std::printf("report, in process:         %8.1f ms, %6.1f us per photo (median of 5); %d of %d solved, %zu bytes of CSV\n",
                ours, ours * 1000 / Photos, solved, Photos, csvBytes);
    std::printf("mirelta --report, process:  %8.1f ms (median of 3), peak resident size %.1f MB\n", command,
                commandPeakKb / 1024.0);
    std::printf("vipsheader on all files:    %8.1f ms (median of 3)\n", vips);
    std::printf("exiftool -fast2 -csv:       %8.1f ms (one run)\n", exifMs);
    if (vips > 0)
        std::printf("ratio mirelta --report / vipsheader: %.2f (in process: %.2f)\n", command / vips, ours / vips);
    if (exifMs > 0)
        std::printf("ratio mirelta --report / exiftool:   %.3f\n", command / exifMs);
    std::printf("(one decoded 24 MP photo alone would take 96 MB)\n");
    return 0;
}
