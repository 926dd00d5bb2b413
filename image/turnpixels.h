#pragma once

#include <QtGlobal>

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>

// The pixel moves of a turn, on 32-bit pixels in plain memory, so that a whole image and a
// strip of a few decoded rows are turned by the same code. Every pixel written is opaque.

// Rows of 32-bit pixels: row r starts at bits + r * stride.
struct PixelRows {
    const uchar* bits;
    qsizetype stride;
    int width;
    int rows;
    bool opaque = false;  // every alpha byte is 0xFF already: nothing to force
};

// Places source rows [firstRow, firstRow + rows.rows) of an image of imageHeight rows into
// dest, the image turned a quarter: clockwise, source (x, y) goes to (imageHeight - 1 - y, x);
// counter-clockwise, to (y, rows.width - 1 - x). dest is imageHeight pixels wide and
// rows.width high.
void placeQuarterTurned(const PixelRows& rows, int firstRow, int imageHeight, bool clockwise, uchar* dest,
                        qsizetype destStride);

// Reverses a row of width pixels in place, forcing each opaque: one row of a half turn.
void reverseRowOpaque(uchar* row, int width);

// Places strips of rows into a quarter-turned image on a thread of its own while the caller
// fills the next strip, as placeQuarterTurned would: the turn's writes, scattered across the
// whole image, then cost the caller's thread nothing. Two strips are in flight at once;
// when the thread is held up and all are, the caller turns the next strip itself instead of
// waiting. The strips' memory is kept from one turn to the next (the last turn's, if large
// enough): fresh pages cost about as much as the turn.
class StripTurner {
public:
    static constexpr int Strips = 2;  // in flight at once; more only cycle more memory through the caches

    StripTurner() = default;
    StripTurner(const StripTurner&) = delete;
    StripTurner& operator=(const StripTurner&) = delete;
    ~StripTurner() { finish(false); }

    // Starts the thread for an image of width x height stored pixels, turned into dest (as
    // for placeQuarterTurned), in strips of at most stripRows rows. False, with nothing
    // started, when no thread or memory can be had: the caller turns the rows itself.
    bool start(int width, int height, bool clockwise, uchar* dest, qsizetype destStride, int stripRows) noexcept;

    // The memory of the next strip to fill, stripRows rows of stripStride() bytes: one for
    // the thread, or the caller's own while every strip of the thread's is in flight.
    uchar* nextStrip() noexcept;
    qsizetype stripStride() const { return stride_; }
    // Hands over the strip from nextStrip, or turns it here when it is the caller's own: its
    // first rows rows are stored rows [firstRow, firstRow + rows), every alpha byte already
    // 0xFF when opaque.
    void submit(int firstRow, int rows, bool opaque) noexcept;
    // Waits until every strip handed over is in dest.
    void wait() noexcept;
    // Ends the thread: once every strip handed over is in dest when complete, else after the
    // strip being turned. Does nothing when not running.
    void finish(bool complete) noexcept;

private:
    struct Strip {
        int firstRow = 0;
        int rows = 0;
        bool opaque = false;
    };
    void run() noexcept;

    int width_ = 0;
    int height_ = 0;
    bool clockwise_ = true;
    uchar* dest_ = nullptr;
    qsizetype destStride_ = 0;
    qsizetype stride_ = 0;
    qsizetype stripBytes_ = 0;
    std::unique_ptr<uchar[]> memory_;
    std::size_t memoryBytes_ = 0;
    Strip strips_[Strips];
    bool own_ = false;  // the last strip given out is the caller's own
    std::atomic<int> submitted_{0};  // strips handed over so far
    std::atomic<int> placed_{0};     // strips in dest so far
    std::atomic<int> ending_{0};     // 1: after the strips handed over, 2: at once
    std::atomic<int> kick_{0};       // changes with each strip handed over and with the end
    std::thread thread_;
};
