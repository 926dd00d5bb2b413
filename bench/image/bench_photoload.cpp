// Opening a 24 MP photo with orientation 6 as the window does (decode straight into the
// upright photo), each time in a fresh process so that the cost of fresh memory is real,
// against djpeg decoding the same file in the same run (djpeg run as a process, writing its
// PPM to /dev/null; default settings). A second anchor: libjpeg linked here, default
// settings, RGB rows into one reused 16-row buffer, timed in this process.
//
// Each round runs, in this order: djpeg on photo A, our loader in a new process opening A
// then B (another 24 MP photo of the same size) then a 0.3 MP photo, djpeg on photo B.
// The loader reports its own times and its resident memory from /proc/self/status.
//
// Allocates: in this process the source pictures while the files are written (about
// 100 MB, released before the rounds); in each loader process one 96 MB photo buffer (the
// second photo of the same size is decoded into the same pages), libjpeg's working memory
// (under 1 MB for a baseline file), the three 16-row strips of the quarter turn (1.2 MB, kept
// from the first photo on), then the 1.2 MB of the small photo. The last line
// opens a 10 KB file claiming 16383 x 16384 pixels: 1 GiB of pixels, once.
#include "benchsupport.h"

#include "image/photo.h"

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

extern "C" {
#include <jpeglib.h>
}

extern char** environ;

using namespace benchsupport;

namespace {

// A field of /proc/self/status in KiB (VmRSS, VmHWM); -1 when missing.
long statusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(key.size()));
    }
    return -1;
}

// The loader: opens each path in turn and prints one line: the milliseconds of each
// opening, then resident KiB before the first, the peak after each, and resident after
// the last.
int runLoader(int count, char** paths)
{
    const long idle = statusKiB("VmRSS");
    PhotoDecoder decoder;
    QImage photo;
    std::string line;
    std::vector<long> peaks;
    for (int i = 0; i < count; ++i) {
        try {
            const double ms = timeMs([&] { decoder.load(paths[i], photo); });
            line += std::to_string(ms) + " ";
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", paths[i], e.what());
            return 1;
        }
        peaks.push_back(statusKiB("VmHWM"));
    }
    line += std::to_string(idle);
    for (long peak : peaks)
        line += " " + std::to_string(peak);
    line += " " + std::to_string(statusKiB("VmRSS"));
    std::printf("%s\n", line.c_str());
    return 0;
}

// Runs argv as a process with its output into outFile ("" for /dev/null); its wall time
// in ms, or -1 when it fails.
double runProcess(const std::vector<std::string>& args, const std::string& outFile = {})
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.empty() ? "/dev/null" : outFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const double start = nowMs();
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double ms = nowMs() - start;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

// libjpeg with its default settings decoding path into rows of buffer, reused from call to
// call; its time in ms. The fixtures are valid, so libjpeg's default error exit never runs.
double libjpegDecodeMs(const std::string& path, std::vector<JSAMPLE>& buffer)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return -1;
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    const double start = nowMs();
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    const std::size_t rowBytes = std::size_t(cinfo.output_width) * std::size_t(cinfo.output_components);
    buffer.resize(rowBytes * 16);
    JSAMPROW rows[16];
    for (int i = 0; i < 16; ++i)
        rows[i] = buffer.data() + rowBytes * std::size_t(i);
    while (cinfo.output_scanline < cinfo.output_height)
        jpeg_read_scanlines(&cinfo, rows, 16);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    const double ms = nowMs() - start;
    std::fclose(file);
    return ms;
}

std::vector<double> readNumbers(const std::string& file)
{
    std::ifstream in(file);
    std::vector<double> numbers;
    double v = 0;
    while (in >> v)
        numbers.push_back(v);
    return numbers;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && std::string(argv[1]) == "--load")
        return runLoader(argc - 2, argv + 2);

    QTemporaryDir dir;
    const std::string a = dir.filePath("24mp_a.jpg").toStdString();
    const std::string b = dir.filePath("24mp_b.jpg").toStdString();
    const std::string small = dir.filePath("vga.jpg").toStdString();
    const std::string claimed = dir.filePath("claims_16383x16384.jpg").toStdString();
    if (!writeTurnedPhoto(QString::fromStdString(a), 6000, 4000))
        return 1;
    if (!writeFile(QString::fromStdString(b), withOrientation(encodeJpeg(photoLike(6000, 4000, 12, 99), 90), 6)))
        return 1;
    if (!writeFile(QString::fromStdString(small), withOrientation(encodeJpeg(photoLike(640, 480), 90), 6)))
        return 1;
    // A few KB whose header claims 16383 x 16384: libjpeg fills all but the first blocks
    // with grey.
    qsizetype claimedBytes = 0;
    {
        QByteArray jpeg = encodeJpeg(photoLike(64, 64), 90);
        claimedBytes = jpeg.size();
        const qsizetype sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
        jpeg.replace(sof + 5, 4, jpegbytes::be16(16384) + jpegbytes::be16(16383));
        if (!writeFile(QString::fromStdString(claimed), jpeg))
            return 1;
    }

    const std::string exe = QFile::symLinkTarget(QStringLiteral("/proc/self/exe")).toStdString();
    const std::string report = dir.filePath("loader.txt").toStdString();
    constexpr int Rounds = 9;
    std::vector<double> djpegA, djpegB, linkedA, linkedB, first, second, loaderProcess;
    std::vector<JSAMPLE> rowBuffer;
    std::vector<double> idle, peakFirst, peakSecond, afterSmall;
    for (int round = 0; round < Rounds; ++round) {
        djpegA.push_back(runProcess({"djpeg", "-outfile", "/dev/null", a}));
        loaderProcess.push_back(runProcess({exe, "--load", a, b, small}, report));
        djpegB.push_back(runProcess({"djpeg", "-outfile", "/dev/null", b}));
        linkedA.push_back(libjpegDecodeMs(a, rowBuffer));
        linkedB.push_back(libjpegDecodeMs(b, rowBuffer));
        const std::vector<double> n = readNumbers(report);
        if (n.size() != 8 || djpegA.back() < 0 || djpegB.back() < 0 || loaderProcess.back() < 0) {
            std::fprintf(stderr, "a run failed (is djpeg installed?)\n");
            return 1;
        }
        first.push_back(n[0]);
        second.push_back(n[1]);
        idle.push_back(n[3]);
        peakFirst.push_back(n[4]);
        peakSecond.push_back(n[5]);
        afterSmall.push_back(n[7]);
    }

    const double photoMiB = 6000.0 * 4000 * 4 / (1 << 20);
    const double smallMiB = 640.0 * 480 * 4 / (1 << 20);
    const double dA = median(djpegA);
    const double dB = median(djpegB);
    std::printf("medians of %d rounds, each photo opened in a fresh process\n", Rounds);
    std::printf("djpeg photo A (process, to /dev/null):   %8.1f ms\n", dA);
    std::printf("djpeg photo B (process, to /dev/null):   %8.1f ms\n", dB);
    std::printf("first opening, A, until ready to paint:  %8.1f ms  ratio %.2f to djpeg (target <= 1.5)\n",
                median(first), median(first) / dA);
    std::printf("next opening, B, same size:              %8.1f ms  ratio %.2f to djpeg (target <= 1.1)\n",
                median(second), median(second) / dB);
    std::printf("linked libjpeg, reused buffer: A %.1f ms, B %.1f ms; first opening %.2f x, next %.2f x\n",
                median(linkedA), median(linkedB), median(first) / median(linkedA), median(second) / median(linkedB));
    std::printf("whole loader process (start, 3 photos):  %8.1f ms\n", median(loaderProcess));
    const double idleMiB = median(idle) / 1024;
    std::printf("idle resident %.1f MiB; peak with A open %.1f MiB = idle + %.2f x the %.1f MiB photo (target <= 1.15)\n",
                idleMiB, median(peakFirst) / 1024, (median(peakFirst) / 1024 - idleMiB) / photoMiB, photoMiB);
    std::printf("peak after B %.1f MiB = idle + %.2f x the photo\n", median(peakSecond) / 1024,
                (median(peakSecond) / 1024 - idleMiB) / photoMiB);
    std::printf("resident after the 0.3 MP photo: %.1f MiB = idle + small photo (%.1f MiB) + %.1f MiB (target <= 10)\n",
                median(afterSmall) / 1024, smallMiB, median(afterSmall) / 1024 - idleMiB - smallMiB);

    const std::string claimedReport = dir.filePath("claimed.txt").toStdString();
    const double claimedProcess = runProcess({exe, "--load", claimed}, claimedReport);
    const std::vector<double> c = readNumbers(claimedReport);
    if (claimedProcess >= 0 && c.size() == 4)
        std::printf("%.0f KB file claiming 16383 x 16384 (1024 MiB of grey): %.0f ms, peak idle + %.0f MiB\n",
                    claimedBytes / 1024.0, c[0], (c[2] - c[1]) / 1024);
    return 0;
}
