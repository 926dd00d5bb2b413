#pragma once

// Shared pieces of the benchmarks: photo-like test pictures written as JPEG into a
// temporary folder, an Exif orientation spliced in, and a clock with medians.

#include "jpegbytes.h"
#include "testfiles.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <sys/resource.h>
#include <time.h>

namespace benchsupport {

// Smooth gradients with some sensor-like noise: compresses at quality 90 to roughly what a
// camera writes (a few bits per pixel), so decoding costs what it costs on real photos.
inline QImage photoLike(int width, int height, int noise = 12, std::uint32_t seed = 1)
{
    QImage image(width, height, QImage::Format_RGB32);
    std::uint32_t state = seed;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const double fy = double(y) / height;
        for (int x = 0; x < width; ++x) {
            const double fx = double(x) / width;
            const int n = noise > 0 ? int(next() % unsigned(2 * noise + 1)) - noise : 0;
            const int r = int(128 + 100 * std::sin(6.0 * fx + 2.0 * fy)) + n;
            const int g = int(128 + 90 * std::cos(4.0 * fy - 3.0 * fx)) + n;
            const int b = int(128 + 80 * std::sin(9.0 * fx * fy + 1.0)) + n;
            row[x] = qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
        }
    }
    return image;
}

// Random bytes in every pixel: the least compressible picture, for a file of a given size.
inline QImage noise(int width, int height, std::uint32_t seed = 7)
{
    QImage image(width, height, QImage::Format_RGB32);
    std::uint32_t state = seed;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            row[x] = 0xFF000000u | (state & 0xFFFFFFu);
        }
    }
    return image;
}

using testsupport::writeFile;

// image as a JPEG of the given quality.
inline QByteArray encodeJpeg(const QImage& image, int quality)
{
    return jpegbytes::encodedImage(image, "JPEG", quality);
}

// Splices a big-endian Exif APP1 with IFD0 holding width, height (both 0) and orientation
// after SOI, as cameras tag a photo taken turned.
inline QByteArray withOrientation(const QByteArray& jpeg, int orientation)
{
    using namespace jpegbytes;
    const bool le = false;
    const QByteArray exif =
        exifSegment({shortEntry(0x0100, 0, le), shortEntry(0x0101, 0, le), shortEntry(0x0112, orientation, le)}, le);
    return spliceAfterSoi(jpeg, exif);
}

// Writes a photo-like width x height JPEG (quality 90, orientation 6) as file and prints its
// size; false when it cannot be written.
inline bool writeTurnedPhoto(const QString& file, int width, int height)
{
    const QByteArray jpeg = withOrientation(encodeJpeg(photoLike(width, height), 90), 6);
    if (!writeFile(file, jpeg))
        return false;
    std::printf("%.0f MP JPEG (%d x %d, orientation 6, quality 90): %.1f MB\n", double(width) * height / 1e6, width,
                height, jpeg.size() / 1e6);
    return true;
}

inline double nowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

template <typename F>
double timeMs(F&& f)
{
    const double start = nowMs();
    f();
    return nowMs() - start;
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// CPU time of all the process's threads, in ms.
inline double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// CPU time of the finished child processes, in ms.
inline double childCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

}  // namespace benchsupport
