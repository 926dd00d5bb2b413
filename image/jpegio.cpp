#include "image/jpegio.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

extern "C" {
#include <jerror.h>
}

namespace jpegio {
namespace {

// --- libjpeg's callbacks. None of them owns anything, so a jump out of them loses nothing.

void exitWithError(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<ErrorState*>(cinfo->err);
    if (err->failure == Failure::None) {
        err->failure = Failure::Libjpeg;
        err->code = err->pub.msg_code;
        (*err->pub.format_message)(cinfo, err->message);
    }
    std::longjmp(err->jump, 1);
}

// Warnings that mean pixels are missing or wrong. The others concern metadata, or bytes
// before the end marker after the picture was complete.
bool isDamage(int code, int marker)
{
    switch (code) {
    case JWRN_ADOBE_XFORM:
    case JWRN_BOGUS_ICC:
    case JWRN_JFIF_MAJOR:
        return false;
    case JWRN_EXTRANEOUS_DATA:
        return marker != JPEG_EOI;
    default:
        return true;
    }
}

// Counts warnings instead of printing them (the tool writes no log); trace messages go.
void noteMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return;
    auto* err = reinterpret_cast<ErrorState*>(cinfo->err);
    err->pub.num_warnings++;
    if (isDamage(err->pub.msg_code, err->pub.msg_parm.i[1]) && err->damageCount++ == 0)
        (*err->pub.format_message)(cinfo, err->damage);
}

void watchProgress(j_common_ptr cinfo)
{
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    auto* err = reinterpret_cast<ErrorState*>(cinfo->err);
    if (d->input_scan_number > MaxScans) {
        err->failure = Failure::TooManyScans;
        (*err->pub.error_exit)(cinfo);
    }
}

void startInput(j_decompress_ptr) {}

void endInput(j_decompress_ptr) {}

boolean fillInput(j_decompress_ptr cinfo)
{
    auto* in = reinterpret_cast<InputState*>(cinfo->src);
    ssize_t n = 0;
    do {
        n = ::pread(in->fd, in->buffer, sizeof in->buffer, in->offset);
    } while (n < 0 && errno == EINTR);
    if (n > 0)
        in->offset += n;
    if (n <= 0) {
        // As libjpeg's own file reader does: an end marker stands in for what is missing,
        // and the decoder fills the rest of the picture with grey.
        if (n < 0 && in->readError == 0)
            in->readError = errno;
        in->ended = true;
        WARNMS(cinfo, JWRN_JPEG_EOF);
        in->buffer[0] = 0xFF;
        in->buffer[1] = JPEG_EOI;
        n = 2;
    }
    in->pub.next_input_byte = in->buffer;
    in->pub.bytes_in_buffer = static_cast<std::size_t>(n);
    return TRUE;
}

void skipInput(j_decompress_ptr cinfo, long count)
{
    auto* in = reinterpret_cast<InputState*>(cinfo->src);
    if (count <= 0)
        return;
    if (static_cast<std::size_t>(count) <= in->pub.bytes_in_buffer) {
        in->pub.next_input_byte += count;
        in->pub.bytes_in_buffer -= static_cast<std::size_t>(count);
        return;
    }
    count -= static_cast<long>(in->pub.bytes_in_buffer);
    in->pub.bytes_in_buffer = 0;
    // A skip past the end leaves the next read at the end of the file, as a cut file does.
    if (!in->ended) {
        in->offset += count;
        return;
    }
    while (count > 0) {
        fillInput(cinfo);
        const long step = std::min(count, static_cast<long>(in->pub.bytes_in_buffer));
        if (in->ended)
            return;  // the fake end marker stays for the decoder to find
        in->pub.next_input_byte += step;
        in->pub.bytes_in_buffer -= static_cast<std::size_t>(step);
        count -= step;
    }
}

}  // namespace

void useErrorState(jpeg_decompress_struct& cinfo, ErrorState& err)
{
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = exitWithError;
    err.pub.emit_message = noteMessage;
}

void useInputState(InputState& in, int fd)
{
    in.pub.init_source = startInput;
    in.pub.fill_input_buffer = fillInput;
    in.pub.skip_input_data = skipInput;
    in.pub.resync_to_restart = jpeg_resync_to_restart;
    in.pub.term_source = endInput;
    in.fd = fd;
    in.offset = 0;
}

void useScanLimit(jpeg_progress_mgr& progress)
{
    progress.progress_monitor = watchProgress;
}

}  // namespace jpegio
