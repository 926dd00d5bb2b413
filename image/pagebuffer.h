#pragma once

#include <QImage>

#include <atomic>
#include <cstddef>
#include <thread>

// Pixel memory for photos taken straight from the kernel in whole pages, hinted for huge
// pages, and given back the moment the last image over it goes. On this kind of machine
// the first touch of a fresh 4 KiB page costs about as much as decoding into it; a 2 MiB
// page costs a fraction of that per byte.

// Bytes per line as Qt lays out an image of this width and format (a multiple of 4).
qsizetype pageImageBytesPerLine(int width, QImage::Format format);

// The bytes a width x height image of format takes; -1 when the size is not positive or
// the count does not fit.
qint64 pageImageBytes(int width, int height, QImage::Format format);

// A width x height image of format over fresh pages, its pixels zero. Throws
// std::runtime_error naming the size when the memory cannot be had.
QImage newPageImage(int width, int height, QImage::Format format);

// When image is the only holder of pages made by newPageImage and a width x height image
// of format would take just as many pages, a new image of that size over the same pages;
// otherwise a null image. image keeps its pixels until the new one is written over them,
// and the pages go back to the kernel only when both images are gone.
QImage reusePageImage(const QImage& image, int width, int height, QImage::Format format);

// Releases image (makes it null) when the system has too little memory left to hold it and
// another neededBytes besides, and releasing it would give its memory back; true when it
// did. For a photo that is about to be replaced by a larger allocation.
bool releaseIfMemoryShort(QImage& image, qint64 neededBytes);

// Whether the pixels of image live in pages made by newPageImage (for tests).
bool isPageImage(const QImage& image);

// Faults in the fresh pages of a newPageImage image on a thread of its own, from the end
// towards the start, while the caller writes it from the start: the first touch of fresh
// pages costs a good part of a decode here, and a core the decode leaves idle takes it. The
// pixels are not touched. Does nothing for small images or where the kernel cannot.
class PageFaulter {
public:
    PageFaulter() = default;
    PageFaulter(const PageFaulter&) = delete;
    PageFaulter& operator=(const PageFaulter&) = delete;
    ~PageFaulter() { finish(); }

    // image must outlive the faulting: call finish() before it goes.
    void start(QImage& image);
    // The same for any writable memory: the whole pages over [data, data + bytes). Memory
    // that goes meanwhile only ends the faulting early: nothing is written.
    void start(void* data, std::size_t bytes);
    // Stops at the next chunk and waits for the thread.
    void finish();

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
