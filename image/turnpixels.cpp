#include "image/turnpixels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <mutex>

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

namespace {

// The strips' memory of the last turn, for the next.
std::mutex spareMutex;
std::unique_ptr<uchar[]> spareMemory;
std::size_t spareBytes = 0;

}  // namespace

bool StripTurner::start(int width, int height, bool clockwise, uchar* dest, qsizetype destStride, int stripRows) noexcept
{
    finish(false);
    if (width <= 0 || height <= 0 || stripRows <= 0)
        return false;
    width_ = width;
    height_ = height;
    clockwise_ = clockwise;
    dest_ = dest;
    destStride_ = destStride;
    // Rows on 64-byte boundaries, so that the 16-byte loads of a row never share a cache
    // line with the row before.
    stride_ = (qsizetype(width) * 4 + 63) / 64 * 64;
    stripBytes_ = stride_ * stripRows;
    // One more strip than are in flight: the caller's own, for when none is free.
    const std::size_t needed = std::size_t(stripBytes_) * (Strips + 1);
    try {
        {
            const std::lock_guard<std::mutex> lock(spareMutex);
            if (spareMemory && spareBytes >= needed) {
                memory_ = std::move(spareMemory);
                memoryBytes_ = spareBytes;
                spareBytes = 0;
            }
        }
        if (!memory_) {
            memory_.reset(new uchar[needed]);
            memoryBytes_ = needed;
        }
        submitted_ = 0;
        placed_ = 0;
        ending_ = 0;
        kick_ = 0;
        thread_ = std::thread([this] { run(); });
        return true;
    } catch (...) {
        // No memory or no thread: the caller turns the rows itself.
        memory_.reset();
        memoryBytes_ = 0;
        return false;
    }
}

uchar* StripTurner::nextStrip() noexcept
{
    const int n = submitted_.load(std::memory_order_relaxed);
    // With every strip still in flight (the thread held up by faults in fresh pages or by
    // the machine's other load), the caller turns this one itself rather than wait.
    own_ = n - placed_.load(std::memory_order_acquire) >= Strips;
    return memory_.get() + qsizetype(own_ ? Strips : n % Strips) * stripBytes_;
}

void StripTurner::submit(int firstRow, int rows, bool opaque) noexcept
{
    if (own_) {
        // Its columns of dest are its own: no strip of the thread's lands in them.
        const PixelRows strip{memory_.get() + qsizetype(Strips) * stripBytes_, stride_, width_, rows, opaque};
        placeQuarterTurned(strip, firstRow, height_, clockwise_, dest_, destStride_);
        return;
    }
    const int n = submitted_.load(std::memory_order_relaxed);
    strips_[n % Strips] = {firstRow, rows, opaque};
    submitted_.store(n + 1, std::memory_order_release);
    kick_.fetch_add(1, std::memory_order_release);
    kick_.notify_one();
}

void StripTurner::wait() noexcept
{
    const int n = submitted_.load(std::memory_order_relaxed);
    for (int placed = placed_.load(std::memory_order_acquire); placed < n; placed = placed_.load(std::memory_order_acquire))
        placed_.wait(placed, std::memory_order_acquire);
}

void StripTurner::run() noexcept
{
    int done = 0;
    for (;;) {
        // Read before the count, so that a strip or an end that comes after the count was
        // read changes it and the wait below returns at once.
        const int kick = kick_.load(std::memory_order_acquire);
        const int n = submitted_.load(std::memory_order_acquire);
        const int ending = ending_.load(std::memory_order_acquire);
        if (ending == 2 || (n == done && ending == 1))
            return;
        if (n == done) {
            kick_.wait(kick, std::memory_order_acquire);
            continue;
        }
        const Strip& strip = strips_[done % Strips];
        const PixelRows rows{memory_.get() + qsizetype(done % Strips) * stripBytes_, stride_, width_, strip.rows,
                             strip.opaque};
        placeQuarterTurned(rows, strip.firstRow, height_, clockwise_, dest_, destStride_);
#if defined(__SSE2__)
        // Out of every cache: the caller's next writes into this strip then stream its lines
        // in from memory, instead of taking each back from this core's cache one at a time
        // (which costs the caller about as much as the turn).
        for (qsizetype offset = 0; offset < stripBytes_; offset += 64)
            _mm_clflush(rows.bits + offset);
#endif
        ++done;
        placed_.store(done, std::memory_order_release);
        placed_.notify_one();
    }
}

void StripTurner::finish(bool complete) noexcept
{
    if (!thread_.joinable())
        return;
    if (complete)
        wait();
    ending_.store(complete ? 1 : 2, std::memory_order_release);
    kick_.fetch_add(1, std::memory_order_release);
    kick_.notify_one();
    thread_.join();
    try {
        const std::lock_guard<std::mutex> lock(spareMutex);
        if (memoryBytes_ > spareBytes) {
            spareMemory = std::move(memory_);
            spareBytes = memoryBytes_;
        }
    } catch (...) {
        // The memory simply goes.
    }
    memory_.reset();
    memoryBytes_ = 0;
}
