// Reading the orientation of a 50 MB JPEG against a 1 MB one: the walk reads marker headers
// and the Exif segment only, so the file's size must not matter.
//
// Allocates: two noise pictures and their JPEGs once (about 200 MB at peak while the large
// one is encoded); the timed calls allocate nothing beyond the open file.
#include "benchsupport.h"

#include "image/jpegorientation.h"

#include <QTemporaryDir>

using namespace benchsupport;

namespace {

// A quality-100 JPEG of random pixels close to the wanted size in bytes.
QByteArray jpegOfSize(double wantedBytes)
{
    const QByteArray sample = encodeJpeg(noise(512, 512), 100);
    const double bytesPerPixel = double(sample.size()) / (512.0 * 512.0);
    const int side = int(std::sqrt(wantedBytes / bytesPerPixel));
    return withOrientation(encodeJpeg(noise(side, side), 100), 6);
}

}  // namespace

int main()
{
    QTemporaryDir dir;
    const QString smallFile = dir.filePath("small.jpg");
    const QString largeFile = dir.filePath("large.jpg");
    const QByteArray small = jpegOfSize(1e6);
    const QByteArray large = jpegOfSize(50e6);
    if (!writeFile(smallFile, small) || !writeFile(largeFile, large))
        return 1;
    std::printf("JPEG files: %.1f MB and %.1f MB, orientation 6\n", small.size() / 1e6, large.size() / 1e6);
    const std::string smallPath = smallFile.toStdString();
    const std::string largePath = largeFile.toStdString();
    if (readJpegOrientation(smallPath) != 6 || readJpegOrientation(largePath) != 6)
        return 1;

    constexpr int Calls = 500;
    std::vector<double> smallUs, largeUs;
    for (int batch = 0; batch < 15; ++batch) {
        smallUs.push_back(timeMs([&] {
            for (int i = 0; i < Calls; ++i)
                readJpegOrientation(smallPath);
        }) * 1000.0 / Calls);
        largeUs.push_back(timeMs([&] {
            for (int i = 0; i < Calls; ++i)
                readJpegOrientation(largePath);
        }) * 1000.0 / Calls);
    }
    const double s = median(smallUs);
    const double l = median(largeUs);
    std::printf("1 MB file:  %7.2f us per call (median of 15 batches of %d)\n", s, Calls);
    std::printf("50 MB file: %7.2f us per call\n", l);
    std::printf("ratio 50 MB / 1 MB: %.2f (target <= 1.2)\n", l / s);
    return 0;
}
