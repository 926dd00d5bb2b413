// Feeds arbitrary bytes to the JPEG orientation walk. The walk reads a file by path, so the
// input goes into one anonymous in-memory file per process, reached through /proc.
#include "fuzz/memfile.h"
#include "image/jpegorientation.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct InputFile {
    int fd = -1;
    std::string path;

    InputFile()
    {
        fd = memfd_create("fuzz_orientation", MFD_CLOEXEC);
        if (fd < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        path = "/proc/self/fd/" + std::to_string(fd);
    }

    void set(const std::uint8_t* data, std::size_t size) { replaceMemFileContents(fd, data, size); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static InputFile file;
    file.set(data, size);
    const std::int32_t result = readJpegOrientation(file.path);
    if (result < 0 || result > 0xFFFF)
        std::abort();  // the tag is a 16-bit value
    return 0;
}
