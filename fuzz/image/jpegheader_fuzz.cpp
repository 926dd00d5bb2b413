// Feeds arbitrary bytes to the JPEG header walk that finds a photo's size and its Exif
// preview; any read outside the input shows under the sanitizers.
#include "image/jpegheader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const JpegHeader header = parseJpegHeader(data, size);
    if (header.width < 0 || header.width > 0xFFFF || header.height < 0 || header.height > 0xFFFF)
        std::abort();  // sizes are 16-bit fields
    // A preview is a JPEG lying wholly inside the input.
    if (!header.preview.empty() && (header.preview.size() > size || header.preview[0] != '\xFF'))
        std::abort();
    return 0;
}
