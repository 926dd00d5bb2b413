/*
 * Reads a photo in a HEIF container through libheif and hands out its pixels as QImages that own
 * libheif's buffers. The constructor drives libheif over four callbacks that turn its
 * seek-and-read style into positional reads, then gathers the size, the Exif data and the largest
 * thumbnail's id without decoding pixels. Decoding happens later, in decode() and thumbnail(),
 * which share decodeHandle(). The context, the primary handle and the reader state live as long as
 * the object, since libheif goes back to the reader for coded data. libheif errors that must not
 * be ignored go through check(), which throws them as PhotoError.
 */
#include "image/heifphoto.h"

#include "image/photoerror.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// libheif's plugins are loaded once for the process and kept.
void initLibheif()
{
    // Initialising a static local runs once even when several threads arrive together; the later
    // ones wait until heif_init has returned.
    static const bool done = [] {
        heif_init(nullptr);
        return true;
    }();
    (void)done;
}

// Any content but Avif is named as HEVC, and as HEIF below.
const char* codecOf(PhotoContent content) { return content == PhotoContent::Avif ? "AV1" : "HEVC"; }

const char* formatOf(PhotoContent content) { return content == PhotoContent::Avif ? "AVIF" : "HEIF"; }

// libheif's error as the reader's kind of failure, with its own words after ours.
PhotoError heifFailure(const heif_error& error, PhotoContent content)
{
    const std::string detail = error.message && *error.message ? std::string(" (") + error.message + ")" : std::string();
    // The two codec cases come before the general unsupported-feature test further down, which
    // shares their code and would otherwise swallow them.
    if (error.code == heif_error_Unsupported_feature && error.subcode == heif_suberror_Unsupported_codec)
        return PhotoError(PhotoFault::NoDecoder, codecOf(content),
                          std::string("No decoder for this file's codec (") + codecOf(content) + ") is installed");
    // An image item of a codec libheif has no decoder for at all (VVC, EVC in this version).
    if (error.code == heif_error_Unsupported_feature && error.subcode == heif_suberror_Unsupported_image_type)
        return PhotoError(PhotoFault::NoDecoder, {}, "No decoder for this file's codec is installed" + detail);
    if (error.code == heif_error_Memory_allocation_error)
        return PhotoError(PhotoFault::Other, {}, "Not enough memory to decode the photo" + detail);
    if (error.code == heif_error_Unsupported_feature || error.code == heif_error_Unsupported_filetype)
        return PhotoError(PhotoFault::Other, {},
                          std::string("The ") + formatOf(content) + " file uses a feature that cannot be read" + detail);
    // Every error code not picked out above ends here and counts as damage.
    return PhotoError(PhotoFault::Damaged, formatOf(content),
                      std::string("The ") + formatOf(content) + " file is damaged" + detail);
}

void check(const heif_error& error, PhotoContent content)
{
    if (error.code != heif_error_Ok)
        throw heifFailure(error, content);
}

// The TIFF data of the first Exif block: it starts with the offset of the TIFF header from
// the byte after it (4 bytes, big-endian).
std::vector<unsigned char> exifTiffOf(const heif_image_handle* handle)
{
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) < 1)
        return {};
    const std::size_t size = heif_image_handle_get_metadata_size(handle, id);
    // The least useful block is the 4-byte offset and an 8-byte TIFF header; over 64 MiB it is
    // ignored rather than allocated.
    if (size < 4 + 8 || size > (std::size_t(64) << 20))
        return {};
    std::vector<unsigned char> block(size);
    if (heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok)
        return {};
    const std::uint32_t offset = std::uint32_t(block[0]) << 24 | std::uint32_t(block[1]) << 16
                               | std::uint32_t(block[2]) << 8 | block[3];
    // size is at least 12 here, so the subtraction cannot wrap. An offset of exactly size - 4
    // passes and leaves an empty result.
    if (offset > size - 4)
        return {};
    // With an offset of 6, as when "Exif\0\0" precedes the TIFF header, 10 bytes go and the data
    // starts at "II" or "MM".
    block.erase(block.begin(), block.begin() + 4 + std::ptrdiff_t(offset));
    return block;
}

// RGBA bytes rewritten in place as opaque 0xAARRGGBB words: the layout every photo here has.
void toRgb32InPlace(uchar* bits, int width, int height, qsizetype stride)
{
    for (int y = 0; y < height; ++y) {
        // row and bytes are the same memory: each pixel's bytes are all read before its word is
        // stored. Bytes 10 20 30 80 (hex) become 0xFF102030, the stored alpha being dropped.
        auto* row = reinterpret_cast<quint32*>(bits + y * stride);
        const uchar* bytes = bits + y * stride;
        for (int x = 0; x < width; ++x) {
            const uchar* p = bytes + 4 * x;
            row[x] = 0xFF000000u | quint32(p[0]) << 16 | quint32(p[1]) << 8 | p[2];
        }
    }
}

// Has the signature QImage wants for its cleanup function.
void releaseImage(void* image) { heif_image_release(static_cast<heif_image*>(image)); }

}  // namespace

// The state behind libheif's callbacks, reached through their userdata pointer. It keeps the read
// position itself, because read takes an explicit offset. libheif holds pointers to this object
// and to api, so it must stay at one address until the context is freed.
struct HeifPhoto::Reader {
    ReadAtFn read;
    std::int64_t size = 0;
    std::int64_t position = 0;
    heif_reader api{};

    static Reader& of(void* userdata) { return *static_cast<Reader*>(userdata); }
};

HeifPhoto::HeifPhoto(ReadAtFn read, std::int64_t size, PhotoContent content)
    : reader_(std::make_unique<Reader>())
    , content_(content)
{
    initLibheif();
    reader_->read = std::move(read);
    reader_->size = size;
    heif_reader& api = reader_->api;
    api.reader_api_version = 1;
    api.get_position = [](void* userdata) { return Reader::of(userdata).position; };
    api.read = [](void* data, size_t count, void* userdata) {
        Reader& r = Reader::of(userdata);
        // The sign is tested first, as the cast would turn a negative position into a huge one. A
        // read past the end fails whole: at position 96 of 100 bytes, a count of 8 reads nothing
        // and moves nothing.
        if (r.position < 0 || std::uint64_t(r.position) + count > std::uint64_t(r.size))
            return 1;
        if (count == 0)
            return 0;  // an empty box's read, with no buffer behind it
        const std::size_t got = r.read(std::uint64_t(r.position), static_cast<unsigned char*>(data), count);
        // A short read still moves the position by what arrived, though it is reported as failed.
        r.position += std::int64_t(got);
        return got == count ? 0 : 1;
    };
    api.seek = [](int64_t position, void* userdata) {
        Reader& r = Reader::of(userdata);
        // The end itself is a valid position; only going beyond it fails.
        if (position < 0 || position > r.size)
            return 1;
        r.position = position;
        return 0;
    };
    // The file does not grow, so the answer is immediate and never a request to wait.
    api.wait_for_file_size = [](int64_t target, void* userdata) {
        return target <= Reader::of(userdata).size ? heif_reader_grow_status_size_reached
                                                   : heif_reader_grow_status_size_beyond_eof;
    };
    context_ = heif_context_alloc();
    if (!context_)
        throw std::runtime_error("Not enough memory to read the photo");
    // A constructor that throws gets no destructor call, so the catch below has to free the
    // context and, if it was obtained, the primary handle.
    try {
        check(heif_context_read_from_reader(context_, &reader_->api, reader_.get(), nullptr), content_);
        check(heif_context_get_primary_image_handle(context_, &primary_), content_);
        size_ = QSize(heif_image_handle_get_width(primary_), heif_image_handle_get_height(primary_));
        if (size_.isEmpty())
            throw PhotoError(PhotoFault::Damaged, formatOf(content_),
                             std::string("The ") + formatOf(content_) + " file is damaged (its image has no size)");
        exifTiff_ = exifTiffOf(primary_);
        // Only the camera data is kept; the orientation found with it is dropped.
        camera_ = parseTiffFacts(exifTiff_.data(), exifTiff_.size()).camera;
        const int count = heif_image_handle_get_number_of_thumbnails(primary_);
        // At most 16 thumbnails are looked at, and a negative count becomes none.
        std::vector<heif_item_id> ids(std::size_t(std::clamp(count, 0, 16)));
        if (!ids.empty())
            ids.resize(std::size_t(heif_image_handle_get_list_of_thumbnail_IDs(primary_, ids.data(), int(ids.size()))));
        for (heif_item_id id : ids) {
            heif_image_handle* thumb = nullptr;
            // An unreadable thumbnail is skipped and does not fail the photo.
            if (heif_image_handle_get_thumbnail(primary_, id, &thumb).code != heif_error_Ok)
                continue;
            const QSize s(heif_image_handle_get_width(thumb), heif_image_handle_get_height(thumb));
            heif_image_handle_release(thumb);
            // Areas are compared in 64 bits, and the first of two equal ones stays: 320 x 240
            // (76800) replaces 160 x 120 (19200).
            if (!s.isEmpty() && qint64(s.width()) * s.height() > qint64(thumbnailSize_.width()) * thumbnailSize_.height()) {
                thumbnailSize_ = s;
                thumbnailId_ = id;
            }
        }
    } catch (...) {
        if (primary_)
            heif_image_handle_release(primary_);
        heif_context_free(context_);
        throw;
    }
}

HeifPhoto::~HeifPhoto()
{
    // The body runs before the members are destroyed, so reader_ is still there while the context
    // is freed.
    heif_image_handle_release(primary_);
    heif_context_free(context_);
}

const char* HeifPhoto::codecName() const { return codecOf(content_); }

QImage HeifPhoto::decodeHandle(heif_image_handle* handle) const
{
    heif_decoding_options* options = heif_decoding_options_alloc();
    options->convert_hdr_to_8bit = 1;  // 10-bit photos are shown and measured in 8 bits
    heif_image* image = nullptr;
    const heif_error error = heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, options);
    // Freed before check, which may throw.
    heif_decoding_options_free(options);
    check(error, content_);
    int stride = 0;
    uchar* bits = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    const int width = heif_image_get_primary_width(image);
    const int height = heif_image_get_primary_height(image);
    // No QImage owns the decoded image yet, so it is released by hand before the throw.
    if (!bits || width <= 0 || height <= 0) {
        heif_image_release(image);
        throw PhotoError(PhotoFault::Damaged, formatOf(content_),
                         std::string("The ") + formatOf(content_) + " file is damaged (its image has no pixels)");
    }
    toRgb32InPlace(bits, width, height, stride);
    // The decoded buffer becomes the photo's, freed by libheif when the last copy goes.
    return QImage(bits, width, height, stride, QImage::Format_RGB32, releaseImage, image);
}

QImage HeifPhoto::thumbnail()
{
    // The id stays 0 when the constructor chose no thumbnail.
    if (thumbnailId_ == 0)
        return {};
    heif_image_handle* thumb = nullptr;
    if (heif_image_handle_get_thumbnail(primary_, thumbnailId_, &thumb).code != heif_error_Ok)
        return {};
    QImage image;
    // A failed decode becomes a null image here, so the handle is released on this path too.
    try {
        image = decodeHandle(thumb);
    } catch (const std::exception&) {
        image = QImage();
    }
    heif_image_handle_release(thumb);
    return image;
}

QImage HeifPhoto::decode(qint64 maxBytes, const std::function<bool()>* stop)
{
    // Counted at 4 bytes a pixel in 64 bits: 6000 x 4000 needs 96,000,000 bytes, and exactly
    // maxBytes is still allowed. The message gets the limit in pixels.
    if (qint64(size_.width()) * size_.height() * 4 > maxBytes)
        throw std::runtime_error(tooLargeText(size_.width(), size_.height(), maxBytes / 4));
    // Both the pointer and the function it points to may be empty; calling an empty std::function
    // would throw.
    if (stop && *stop && (*stop)())
        throw std::runtime_error("The decode was stopped");
    return decodeHandle(primary_);
}
