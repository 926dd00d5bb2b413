// Opens arbitrary bytes as the window opens a photo: the decoder chosen by the file's name
// (.jpg for bytes that start like a JPEG, .png for the rest), the orientation read from the
// file, the photo decoded upright. Each input is opened twice, the second time replacing the
// first photo as the window replaces it, so the reuse of its pages is exercised too; both
// openings must agree. Photos over 4 MP are refused before decoding, so runs do not spend
// their time filling memory.
#include "fuzz/memfile.h"
#include "image/photo.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

constexpr qint64 MaxImageBytes = qint64(16) << 20;

// The input as a file, in memory, under a name with each extension.
struct InputFile {
    int fd = -1;
    std::string dir;
    std::string jpg;
    std::string png;

    InputFile()
    {
        fd = memfd_create("fuzz_photo", MFD_CLOEXEC);
        char pattern[] = "/tmp/fuzz_photo.XXXXXX";
        if (fd < 0 || !mkdtemp(pattern)) {
            std::perror("fuzz_photo set-up");
            std::abort();
        }
        dir = pattern;
        const std::string target = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd);
        jpg = dir + "/photo.jpg";
        png = dir + "/photo.png";
        if (symlink(target.c_str(), jpg.c_str()) != 0 || symlink(target.c_str(), png.c_str()) != 0)
            std::abort();
    }

    ~InputFile()
    {
        unlink(jpg.c_str());
        unlink(png.c_str());
        rmdir(dir.c_str());
    }

    void set(const std::uint8_t* data, std::size_t size) { replaceMemFileContents(fd, data, size); }
};

// Opens path into photo; true when it opened. A failure must give a reason.
bool open(PhotoDecoder& decoder, const std::string& path, QImage& photo, PhotoLoad& load)
{
    try {
        load = decoder.load(path, photo);
    } catch (const std::runtime_error& e) {
        if (std::strlen(e.what()) == 0)
            std::abort();
        return false;
    }
    if (photo.isNull() || photo.width() <= 0 || photo.height() <= 0
        || photo.sizeInBytes() > MaxImageBytes + photo.bytesPerLine())
        std::abort();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static InputFile file;
    file.set(data, size);
    const bool jpeg = size >= 2 && data[0] == 0xFF && data[1] == 0xD8;
    const std::string& path = jpeg ? file.jpg : file.png;

    PhotoDecoder decoder(MaxImageBytes);
    QImage photo;
    PhotoLoad first;
    if (!open(decoder, path, photo, first))
        return 0;
    if (jpeg && photo.format() != QImage::Format_RGB32 && photo.format() != QImage::Format_Grayscale8)
        std::abort();
    const QImage firstPhoto = photo.copy();
    PhotoLoad second;
    if (!open(decoder, path, photo, second) || photo != firstPhoto || second.damage != first.damage)
        std::abort();  // the same bytes opened over the earlier photo must give the same photo
    return 0;
}
