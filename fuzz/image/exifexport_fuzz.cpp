// Feeds arbitrary bytes to what an export does with a photo's Exif: find the block in a JPEG,
// make it fit the export and read its date; any read or write outside the block shows under
// the sanitizers.
#include "image/exifexport.h"

#include <cstdint>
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
    return 0;
}
