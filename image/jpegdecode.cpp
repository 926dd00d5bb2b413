#include "image/jpegdecode.h"

#include "image/jpegio.h"
#include "image/pagebuffer.h"
#include "image/turnpixels.h"

#include <QColorSpace>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>

extern "C" {
#include <jpeglib.h>
#include <jerror.h>
}

namespace {

using namespace jpegio;

// Rows handed to libjpeg per call and turned together: a quarter turn writes runs of this
// many pixels, one whole cache line, into each destination row, and a strip of a 6000-pixel
// row width (384 KB) stays in the cache beside libjpeg's own buffers.
constexpr int StripRows = 16;

// From this size of photo on, a quarter turn is done on a thread of its own while libjpeg
// decodes the next strips: its writes across the whole photo would otherwise add a good
// fifth to the decode. Below it a thread costs more than it saves.
constexpr qint64 TurnerMinBytes = qint64(8) << 20;

struct Job;
using Step = bool (*)(Job&) noexcept;

// Everything one decode needs, in one trivially destructible block: libjpeg may jump out
// of any call, so nothing it reaches may own resources.
struct Job {
    jpeg_decompress_struct cinfo;
    ErrorState err;
    InputState input;
    jpeg_progress_mgr progress;

    // From the caller.
    int angle;
    int scaleDenom;
    qint64 maxImageBytes;
    const std::function<bool()>* stop;  // asked between strips; true stops the decode
    Step prepare;  // makes the target once nothing but the pixels can fail; false: stop
    Step revealed;  // after each strip, or null
    void* target;  // the caller's state, for prepare

    // Stored size and the layout of rows as they arrive.
    int width;
    int height;
    int components;  // 1 grey, 4 otherwise (BGRA or inverted CMYK)
    bool cmyk;

    // The upright image, from prepare.
    uchar* dest;
    qsizetype destStride;
    // Rows of a quarter turn wait here until the strip is full: in the turner's strips when
    // it runs, else in one strip turned here.
    JSAMPLE* strip;
    qsizetype stripStride;
    StripTurner* turner;
    // The reduced copy for reveal, upright, or null: every reduceDenom-th row and column of
    // the stored photo from the middle of each block.
    int reduceDenom;
    uchar* reduced;
    qsizetype reducedStride;

    // What the caller copies onto the image.
    int densityUnit;
    int densityX;
    int densityY;
    JOCTET* icc;  // malloc'd by libjpeg; the caller frees it
    unsigned int iccLength;
};

// --- Steps of the decode in our own code. They never call libjpeg, so no jump passes
// through them.

// Picks the colour space libjpeg delivers: 32-bit pixels laid out as Qt's RGB32 with the
// alpha byte set, grey bytes for a grey photo left as stored, or inverted CMYK that
// deliverRows converts as Qt does.
bool chooseOutput(Job& job) noexcept
{
    jpeg_decompress_struct& cinfo = job.cinfo;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    constexpr J_COLOR_SPACE Rgb32 = JCS_EXT_BGRA;
#else
    constexpr J_COLOR_SPACE Rgb32 = JCS_EXT_ARGB;
#endif
    job.components = 4;
    job.cmyk = false;
    switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
        // Qt gives a grey photo as Grayscale8; a turn made it RGB32 with grey in every channel.
        if (job.angle == 0) {
            cinfo.out_color_space = JCS_GRAYSCALE;
            job.components = 1;
        } else {
            cinfo.out_color_space = Rgb32;
        }
        return true;
    case JCS_YCbCr:
    case JCS_RGB:
        cinfo.out_color_space = Rgb32;
        return true;
    case JCS_CMYK:
    case JCS_YCCK:
        cinfo.out_color_space = JCS_CMYK;
        job.cmyk = true;
        return true;
    default:
        job.err.failure = Failure::UnsupportedLayout;
        return false;
    }
}

bool checkSize(Job& job) noexcept
{
    job.width = static_cast<int>(job.cinfo.output_width);
    job.height = static_cast<int>(job.cinfo.output_height);
    if (qint64(job.width) * job.height * job.components > job.maxImageBytes) {
        job.err.failure = Failure::TooLarge;
        return false;
    }
    return true;
}

// Where libjpeg writes rows [first, first + count): straight into their upright rows for
// no turn and a half turn, into the strip for a quarter turn.
void landingRows(const Job& job, int first, int count, JSAMPROW* rows) noexcept
{
    for (int i = 0; i < count; ++i) {
        const int y = first + i;
        switch (job.angle) {
        case 0: rows[i] = job.dest + qsizetype(y) * job.destStride; break;
        case 180: rows[i] = job.dest + qsizetype(job.height - 1 - y) * job.destStride; break;
        default: rows[i] = job.strip + qsizetype(i) * job.stripStride; break;
        }
    }
}

// Inverted CMYK (as Adobe writes it) to RGB32 in place, with Qt's arithmetic.
void cmykToRgb32(JSAMPLE* row, int width) noexcept
{
    for (int x = 0; x < width; ++x, row += 4) {
        const int k = row[3];
        const QRgb rgb = qRgb(k * row[0] / 255, k * row[1] / 255, k * row[2] / 255);
        std::memcpy(row, &rgb, sizeof rgb);
    }
}

// The middle of block i of a side of length pixels, cut by denom: the last block, cut short
// by the edge, has its middle nearer the edge.
int blockMiddle(int i, int denom, int length) noexcept
{
    return std::min(i * denom + denom / 2, length - 1);
}

// Copies the block middles among stored rows [first, first + count) into the reduced copy,
// at the places the turn puts them.
void reduceRows(Job& job, int first, int count, JSAMPROW* rows) noexcept
{
    const int d = job.reduceDenom;
    const int blocksAcross = (job.width + d - 1) / d;
    const int blocksDown = (job.height + d - 1) / d;
    const int bytes = job.components;
    for (int i = 0; i < count; ++i) {
        const int y = first + i;
        const int j = y / d;
        if (y != blockMiddle(j, d, job.height))
            continue;
        for (int b = 0; b < blocksAcross; ++b) {
            int u = b, v = j;  // the block's place in the upright copy
            switch (job.angle) {
            case 90: u = blocksDown - 1 - j; v = b; break;
            case 180: u = blocksAcross - 1 - b; v = blocksDown - 1 - j; break;
            case 270: u = j; v = blocksAcross - 1 - b; break;
            default: break;
            }
            std::memcpy(job.reduced + qsizetype(v) * job.reducedStride + qsizetype(u) * bytes,
                        rows[i] + qsizetype(blockMiddle(b, d, job.width)) * bytes, std::size_t(bytes));
        }
    }
}

void deliverRows(Job& job, int first, int count, JSAMPROW* rows) noexcept
{
    if (job.cmyk)
        for (int i = 0; i < count; ++i)
            cmykToRgb32(rows[i], job.width);
    // Before the half turn reverses the rows in place.
    if (job.reduced)
        reduceRows(job, first, count, rows);
    if (job.angle == 180) {
        for (int i = 0; i < count; ++i)
            reverseRowOpaque(rows[i], job.width);
    } else if (job.angle == 90 || job.angle == 270) {
        // libjpeg sets the alpha byte of BGRA, and the CMYK conversion sets it too.
        if (job.turner) {
            job.turner->submit(first, count, true);
        } else {
            const PixelRows strip{job.strip, job.stripStride, job.width, count, true};
            placeQuarterTurned(strip, first, job.height, job.angle == 90, job.dest, job.destStride);
        }
    }
}

// Every call into libjpeg is made here. Its error exit jumps back to the setjmp below,
// across libjpeg's own frames and our callbacks only: this function holds no object with
// a destructor, and the steps it calls into our code never call libjpeg.
bool runDecode(Job* job)
{
    j_decompress_ptr cinfo = &job->cinfo;
    useErrorState(*cinfo, job->err);
    if (setjmp(job->err.jump)) {
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    jpeg_create_decompress(cinfo);
    cinfo->src = &job->input.pub;
    cinfo->progress = &job->progress;
    // A progressive photo keeps all its coefficients while decoding; beyond this libjpeg
    // stops with "backing store not supported" instead of taking more.
    cinfo->mem->max_memory_to_use = static_cast<long>(job->maxImageBytes);
    jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF);  // the ICC profile
    jpeg_read_header(cinfo, TRUE);
    if (!chooseOutput(*job)) {
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    cinfo->scale_num = 1;
    cinfo->scale_denom = static_cast<unsigned int>(job->scaleDenom);
    jpeg_calc_output_dimensions(cinfo);
    if (!checkSize(*job)) {
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    jpeg_read_icc_profile(cinfo, &job->icc, &job->iccLength);
    job->densityUnit = cinfo->density_unit;
    job->densityX = cinfo->X_density;
    job->densityY = cinfo->Y_density;
    // Reads every scan of a progressive photo: after this, nothing but reading the file
    // can go wrong, and a failed read only ends the data early.
    jpeg_start_decompress(cinfo);
    if (!job->prepare(*job)) {
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    if ((job->angle == 90 || job->angle == 270) && !job->turner) {
        job->stripStride = qsizetype(job->width) * 4;
        job->strip = static_cast<JSAMPLE*>((*cinfo->mem->alloc_large)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, std::size_t(StripRows) * std::size_t(job->stripStride)));
    }
    JSAMPROW rows[StripRows];
    while (cinfo->output_scanline < cinfo->output_height) {
        const int first = static_cast<int>(cinfo->output_scanline);
        const int count = std::min(StripRows, job->height - first);
        if (job->turner)
            job->strip = job->turner->nextStrip();
        landingRows(*job, first, count, rows);
        int got = 0;
        while (got < count) {
            const JDIMENSION n = jpeg_read_scanlines(cinfo, rows + got, static_cast<JDIMENSION>(count - got));
            if (n == 0)
                break;
            got += static_cast<int>(n);
        }
        deliverRows(*job, first, got, rows);
        if (job->revealed)
            job->revealed(*job);
        if (got < count || (job->stop && (*job->stop)())) {
            job->err.failure = Failure::Stopped;
            jpeg_destroy_decompress(cinfo);
            return false;
        }
    }
    // jpeg_finish_decompress is left out: it would only read on to the end marker.
    jpeg_destroy_decompress(cinfo);
    return true;
}

// --- The C++ side.

struct Target {
    QImage* replaced = nullptr;
    bool reused = false;
    QImage image;
    std::exception_ptr error;
    const std::function<void(const QImage&)>* reveal = nullptr;
    int revealDenom = 1;
    QImage reduced;  // what reveal is given when revealDenom is above 1
    PageFaulter faulter;  // for fresh pages; finished before the image goes anywhere
    StripTurner turner;  // for a large quarter turn; finished before the image goes anywhere
};

bool prepareTarget(Job& job) noexcept
{
    auto& target = *static_cast<Target*>(job.target);
    try {
        const bool quarter = job.angle == 90 || job.angle == 270;
        const int width = quarter ? job.height : job.width;
        const int height = quarter ? job.width : job.height;
        const QImage::Format format = job.components == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB32;
        if (target.replaced) {
            // Past jpeg_start_decompress the decode cannot fail, so the photo it replaces
            // may be written over.
            target.image = reusePageImage(*target.replaced, width, height, format);
            target.reused = !target.image.isNull();
            if (!target.reused)
                releaseIfMemoryShort(*target.replaced, pageImageBytes(width, height, format));
        }
        if (target.image.isNull()) {
            target.image = newPageImage(width, height, format);
            target.faulter.start(target.image);
        }
        // libjpeg's grey for what is not there yet.
        if (target.reveal && target.revealDenom == 1) {
            target.image.fill(qRgb(128, 128, 128));
        } else if (target.reveal) {
            const int d = target.revealDenom;
            target.reduced = QImage((width + d - 1) / d, (height + d - 1) / d, format);
            if (target.reduced.isNull())
                throw std::bad_alloc();
            target.reduced.fill(qRgb(128, 128, 128));
            job.reduceDenom = d;
            job.reduced = target.reduced.bits();
            job.reducedStride = target.reduced.bytesPerLine();
        }
        job.dest = target.image.bits();
        job.destStride = target.image.bytesPerLine();
        if (quarter && target.image.sizeInBytes() >= TurnerMinBytes
            && target.turner.start(job.width, job.height, job.angle == 90, job.dest, job.destStride, StripRows)) {
            job.turner = &target.turner;
            job.stripStride = target.turner.stripStride();
        }
        return true;
    } catch (...) {
        target.error = std::current_exception();
        return false;
    }
}

bool revealTarget(Job& job) noexcept
{
    const auto& target = *static_cast<Target*>(job.target);
    // The photo itself is shown: the strips handed to the turner must be in it first.
    if (job.turner && target.revealDenom == 1)
        job.turner->wait();
    try {
        (*target.reveal)(target.revealDenom == 1 ? target.image : target.reduced);
    } catch (...) {
        // Only a view of the photo on its way was lost.
    }
    return true;
}

struct JobDeleter {
    void operator()(Job* job) const
    {
        std::free(job->icc);
        delete job;
    }
};

std::string failureText(const Job& job)
{
    const ErrorState& err = job.err;
    switch (err.failure) {
    case Failure::TooLarge:
        return tooLargeText(job.width, job.height, job.maxImageBytes / job.components);
    case Failure::TooManyScans:
        return "The JPEG image data is damaged: it has more than " + std::to_string(MaxScans) + " scans";
    case Failure::UnsupportedLayout:
        return "The JPEG image has " + std::to_string(job.cinfo.num_components)
             + " colour components, a layout that cannot be shown";
    case Failure::Stopped:
        return "The JPEG decoder stopped before the end of the image";
    case Failure::Libjpeg:
    case Failure::None:
        if (job.input.readError != 0)
            return std::generic_category().message(job.input.readError);
        if (job.input.ended)
            return truncatedText();
        if (err.code == JERR_NO_BACKING_STORE)
            return tooLargeText(job.width, job.height, job.maxImageBytes / job.components)
                 + " (a progressive photo needs more memory to decode)";
        return err.message;
    }
    return "The JPEG image could not be decoded";
}

}  // namespace

JpegDecoded decodeJpeg(int fd, const JpegDecodeOptions& options)
{
    std::unique_ptr<Job, JobDeleter> job(new Job{});
    useInputState(job->input, fd);
    useScanLimit(job->progress);
    job->angle = options.angle == 90 || options.angle == 180 || options.angle == 270 ? options.angle : 0;
    job->scaleDenom = options.scaleDenom == 2 || options.scaleDenom == 4 || options.scaleDenom == 8 ? options.scaleDenom : 1;
    job->maxImageBytes = options.maxImageBytes;
    job->stop = options.stop && *options.stop ? options.stop : nullptr;
    job->prepare = prepareTarget;
    Target target;
    target.replaced = options.replaced;
    if (options.reveal && *options.reveal) {
        target.reveal = options.reveal;
        target.revealDenom = options.revealDenom == 2 || options.revealDenom == 4 || options.revealDenom == 8
            ? options.revealDenom
            : 1;
        job->revealed = revealTarget;
    }
    job->target = &target;

    const bool ran = runDecode(job.get());
    target.turner.finish(ran);
    target.faulter.finish();
    if (!ran) {
        // Pages of the replaced photo that were being written over hold no photo any more.
        if (target.reused)
            *target.replaced = QImage();
        if (target.error)
            std::rethrow_exception(target.error);
        throw std::runtime_error(failureText(*job));
    }

    JpegDecoded decoded;
    decoded.image = std::move(target.image);
    if (job->err.damageCount > 0)
        decoded.damage = job->err.damage;
    // The metadata Qt's decoder sets, so the photo is the same image in every respect the
    // window may ask about.
    if (job->densityUnit == 1) {
        decoded.image.setDotsPerMeterX(int(100. * job->densityX / 2.54));
        decoded.image.setDotsPerMeterY(int(100. * job->densityY / 2.54));
    } else if (job->densityUnit == 2) {
        decoded.image.setDotsPerMeterX(int(100. * job->densityX));
        decoded.image.setDotsPerMeterY(int(100. * job->densityY));
    }
    if (job->icc && job->iccLength > 0) {
        const QColorSpace space = QColorSpace::fromIccProfile(
            QByteArray(reinterpret_cast<const char*>(job->icc), qsizetype(job->iccLength)));
        if (space.isValid())
            decoded.image.setColorSpace(space);
    }
    return decoded;
}
