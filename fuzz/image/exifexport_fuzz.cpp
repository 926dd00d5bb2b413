// Feeds arbitrary bytes to what an export does with a photo's Exif: find the block in a JPEG,
// make it fit the export and read its date, make one of a TIFF file's tags; any read or write outside the block shows under
// the sanitizers.
#include "image/exifexport.h"
#include "image/exifwalk.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The input as a JPEG, and as an Exif payload itself.
    for (const std::string& payload : {exifPayloadOf(bytes), std::string(bytes)}) {
        const std::string edited = exifForExport(payload, 1234, 5678);
        // Edited in place: never longer or shorter than the block it came from.
        if (!edited.empty() && edited.size() != payload.size())
            std::abort();
        if (exifDateTimeOriginal(payload).size() > 64)
            std::abort();
        // What goes into the export is found there again.
        if (!edited.empty() && edited.size() <= 65533 &&
            exifPayloadOf(withExifSegment("\xFF\xD8\xFF\xD9", edited)) != edited)
            std::abort();
    }
    // The input as a TIFF file: the block made of its tags holds together as an export wants it.
    const std::string made = tiffFileExifPayload(
        [&](std::uint64_t offset, unsigned char* out, std::size_t count) {
            if (offset >= size)
                return std::size_t(0);
            const std::size_t n = std::min<std::size_t>(count, size - std::size_t(offset));
            std::memcpy(out, data + offset, n);
            return n;
        },
        size);
    if (!made.empty() && (made.size() > 65533 || exifForExport(made, 1234, 5678).empty()))
        std::abort();
    return 0;
}
