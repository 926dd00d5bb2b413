#pragma once

// libjpeg's side of a decode: where its errors and warnings go and how it reads a file.
// Everything here is plain data and C-style callbacks, because libjpeg leaves its calls by
// a long jump from the error exit; only the function that calls libjpeg (runDecode in
// jpegdecode.cpp) holds the setjmp.

#include <sys/types.h>

#include <csetjmp>
#include <cstddef>
#include <cstdio>

extern "C" {
#include <jpeglib.h>
}

namespace jpegio {

constexpr std::size_t InputBufferBytes = 64 * 1024;
// A camera writes one scan, a progressive encoder about ten; thousands make a crafted file
// that decodes the whole photo once per scan.
constexpr int MaxScans = 256;

// Why a decode stopped.
enum class Failure { None, Libjpeg, TooManyScans, TooLarge, UnsupportedLayout, Stopped };

struct ErrorState {
    jpeg_error_mgr pub;  // first: libjpeg hands back a pointer to it
    std::jmp_buf jump;
    Failure failure;
    int code;  // libjpeg's message code of the error
    char message[JMSG_LENGTH_MAX];
    int damageCount;
    char damage[JMSG_LENGTH_MAX];
};

struct InputState {
    jpeg_source_mgr pub;  // first: libjpeg hands back a pointer to it
    int fd;
    off_t offset;   // where the next read starts: reads are positional, so that two decodes
                    // may share one descriptor
    bool ended;     // the file ran out and a fake end-of-image marker stood in for the rest
    int readError;  // errno of a failed read, 0 when none failed
    JOCTET buffer[InputBufferBytes];
};

// Points cinfo's error handling at err: errors jump to err.jump with their message kept,
// warnings are counted, and the first that means lost pixels is kept as err.damage.
// Call before jpeg_create_decompress.
void useErrorState(jpeg_decompress_struct& cinfo, ErrorState& err);

// Makes in a source that reads the file open as fd from its start, by positional reads.
void useInputState(InputState& in, int fd);

// Makes progress stop a decode whose file has more than MaxScans scans.
void useScanLimit(jpeg_progress_mgr& progress);

}  // namespace jpegio
