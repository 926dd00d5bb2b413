#include "image/turnpixels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>

namespace {

constexpr quint32 Opaque = 0xFF000000u;

// The quarter turn of the pixels in columns [x0, x1) and local rows [r0, r1), one at a
// time, tile by tile.
void placePixels(const PixelRows& src, int firstRow, int imageHeight, bool clockwise, uchar* dest,
                 qsizetype destStride, int x0, int x1, int r0, int r1)
{
    const int w = src.width;
    constexpr int T = 32;
    for (int tr = r0; tr < r1; tr += T) {
        const int trEnd = std::min(r1, tr + T);
        for (int tx = x0; tx < x1; tx += T) {
            const int txEnd = std::min(x1, tx + T);
            for (int x = tx; x < txEnd; ++x) {
                // Source column x becomes destination row x (clockwise) or w - 1 - x.
                auto* out = reinterpret_cast<quint32*>(dest + qsizetype(clockwise ? x : w - 1 - x) * destStride);
                const uchar* in = src.bits + qsizetype(tr) * src.stride + qsizetype(x) * 4;
                for (int r = tr; r < trEnd; ++r, in += src.stride) {
                    const int y = firstRow + r;
                    out[clockwise ? imageHeight - 1 - y : y] = *reinterpret_cast<const quint32*>(in) | Opaque;
                }
            }
        }
    }
}

}  // namespace

void placeQuarterTurned(const PixelRows& src, int firstRow, int imageHeight, bool clockwise, uchar* dest,
                        qsizetype destStride)
{
    const int w = src.width;
    int blockedWidth = 0;
    int blockedRows = 0;
#if defined(__SSE2__)
    // Blocks of 4 x 4 pixels: four 16-byte loads, a transpose in registers, four 16-byte
    // stores, instead of sixteen single-pixel reads and writes. Four source columns are
    // done down the whole strip before the next four, so each destination row gets its run
    // of the strip's pixels (whole cache lines for 16 rows) in one go. Where the runs lie
    // on 16-byte boundaries they are streamed past the cache: the destination is far larger
    // than any cache, and a streamed line is not read from memory before it is written.
    blockedWidth = w & ~3;
    blockedRows = src.rows & ~3;
    const qsizetype srcStride = src.stride;
    const __m128i opaque = _mm_set1_epi32(int(Opaque));
    const bool aligned = reinterpret_cast<quintptr>(dest) % 16 == 0 && destStride % 16 == 0
                         && (clockwise ? imageHeight - firstRow : firstRow) % 4 == 0;
    for (int x = 0; x < blockedWidth; x += 4) {
        uchar* out[4];
        for (int i = 0; i < 4; ++i)
            out[i] = dest + qsizetype(clockwise ? x + i : w - 1 - x - i) * destStride;
        const uchar* in = src.bits + qsizetype(x) * 4;
        for (int r = 0; r < blockedRows; r += 4, in += 4 * srcStride) {
            const int y = firstRow + r;
            // Clockwise the rows are taken bottom up, so that each column comes out of the
            // transpose already in the reversed order it lands in.
            const qsizetype step = clockwise ? -srcStride : srcStride;
            const uchar* const first = clockwise ? in + 3 * srcStride : in;
            const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
            const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + step));
            const __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 2 * step));
            const __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 3 * step));
            const __m128i lo01 = _mm_unpacklo_epi32(r0, r1);
            const __m128i lo23 = _mm_unpacklo_epi32(r2, r3);
            const __m128i hi01 = _mm_unpackhi_epi32(r0, r1);
            const __m128i hi23 = _mm_unpackhi_epi32(r2, r3);
            // column[i] holds source column x + i, rows y .. y + 3 (y + 3 .. y clockwise).
            __m128i column[4] = {_mm_unpacklo_epi64(lo01, lo23), _mm_unpackhi_epi64(lo01, lo23),
                                 _mm_unpacklo_epi64(hi01, hi23), _mm_unpackhi_epi64(hi01, hi23)};
            // Rows y .. y + 3 land in destination columns imageHeight - 4 - y ..
            // imageHeight - 1 - y (clockwise), or y .. y + 3.
            const qsizetype at = qsizetype(clockwise ? imageHeight - 4 - y : y) * 4;
            for (int i = 0; i < 4; ++i) {
                const __m128i v = src.opaque ? column[i] : _mm_or_si128(column[i], opaque);
                auto* const p = reinterpret_cast<__m128i*>(out[i] + at);
                if (aligned)
                    _mm_stream_si128(p, v);
                else
                    _mm_storeu_si128(p, v);
            }
        }
    }
    if (aligned)
        _mm_sfence();  // streamed stores are ordered before whatever reads the image next
#endif
    // What the blocks left: the last w % 4 columns and the last rows % 4 rows (or everything).
    placePixels(src, firstRow, imageHeight, clockwise, dest, destStride, blockedWidth, w, 0, src.rows);
    placePixels(src, firstRow, imageHeight, clockwise, dest, destStride, 0, blockedWidth, blockedRows, src.rows);
}

void reverseRowOpaque(uchar* row, int width)
{
    auto* const p = reinterpret_cast<quint32*>(row);
    std::reverse(p, p + width);
    std::for_each(p, p + width, [](quint32& v) { v |= Opaque; });
}
