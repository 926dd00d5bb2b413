// Loading a 24 MP photo with orientation 6 as the main window does on repeated loads
// (decode, then turn upright, with the decoder's buffers reused) against decoding alone.
//
// Allocates: the source picture and its JPEG once (about 96 MB + the file); per decoder two
// 96 MB pixel buffers (the photo and its spare) that are reused round after round; the
// fresh-buffer line allocates and touches a new 96 MB buffer each round.
#include "benchsupport.h"

#include "image/photo.h"

#include <QTemporaryDir>

#include <set>

using namespace benchsupport;

int main()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("24mp_orientation6.jpg");
    if (!writeTurnedPhoto(file, 6000, 4000))
        return 1;
    const std::string path = file.toStdString();

    PhotoDecoder decodeOnly;
    QImage storedPhoto;
    PhotoDecoder loader;
    QImage uprightPhoto;
    // Two warm-up rounds each, so both decoders hold their buffers in the steady state.
    for (int i = 0; i < 2; ++i) {
        decodeOnly.decode(path, storedPhoto);
        loader.decode(path, uprightPhoto);
        loader.correctOrientation(uprightPhoto, path);
    }

    std::vector<double> decodeMs, loadMs;
    std::set<const uchar*> loadBuffers;
    for (int round = 0; round < 9; ++round) {
        decodeMs.push_back(timeMs([&] { decodeOnly.decode(path, storedPhoto); }));
        loadMs.push_back(timeMs([&] {
            loader.decode(path, uprightPhoto);
            loader.correctOrientation(uprightPhoto, path);
        }));
        loadBuffers.insert(uprightPhoto.constBits());
    }
    std::vector<double> freshMs;
    for (int round = 0; round < 3; ++round) {
        freshMs.push_back(timeMs([&] {
            PhotoDecoder fresh;
            QImage photo;
            fresh.decode(path, photo);
        }));
    }

    const double decode = median(decodeMs);
    const double load = median(loadMs);
    std::printf("upright size %d x %d, %zu distinct photo buffers over 9 loads\n", uprightPhoto.width(),
                uprightPhoto.height(), loadBuffers.size());
    std::printf("decode alone, buffers reused:      %8.1f ms (median of 9)\n", decode);
    std::printf("decode + turn upright, reused:     %8.1f ms (median of 9)\n", load);
    std::printf("decode alone into a fresh buffer:  %8.1f ms (median of 3, for comparison)\n", median(freshMs));
    std::printf("ratio load / decode alone: %.2f (target <= 1.3)\n", load / decode);
    return 0;
}
