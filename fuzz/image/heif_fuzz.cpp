// Reads arbitrary bytes as a HEIF container (HEIC, AVIF) the way the photo file does: its
// boxes, the primary image's size after the container's transforms (irot, imir, clap), the
// camera data of the Exif block inside (its 4-byte offset, then the TIFF data), the thumbnail
// item, and the primary image itself, decoded only when small. The same bytes go through the
// TIFF walk as well, which the Exif of WebP and TIFF files also takes.
#include "image/exifwalk.h"
#include "image/heifphoto.h"
#include "image/photoerror.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace {

// Decoding is for photos of at most 1 MP, so runs do not spend their time filling memory.
constexpr qint64 MaxImageBytes = qint64(4) << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    (void)parseTiffFacts(data, size);
    const PhotoContent content = sniffContent(data, size);
    try {
        HeifPhoto photo(
            [data, size](std::uint64_t offset, unsigned char* out, std::size_t count) -> std::size_t {
                if (offset >= size)
                    return 0;
                const std::size_t n = std::min<std::size_t>(count, size - std::size_t(offset));
                std::memcpy(out, data + offset, n);
                return n;
            },
            std::int64_t(size), content == PhotoContent::Avif ? PhotoContent::Avif : PhotoContent::Heif);
        if (photo.size().isEmpty())
            std::abort();  // the reader promises a size or an exception
        const QImage thumb = photo.thumbnail();
        if (!thumb.isNull() && thumb.format() != QImage::Format_RGB32)
            std::abort();
        if (qint64(photo.size().width()) * photo.size().height() * 4 <= MaxImageBytes) {
            // The coded image may disagree with the size the container tells (the window then
            // shows it as decoded, as for a JPEG), but it is a whole opaque picture.
            const QImage image = photo.decode(MaxImageBytes);
            if (image.isNull() || image.format() != QImage::Format_RGB32)
                std::abort();
        }
    } catch (const std::exception&) {
    }
    return 0;
}
