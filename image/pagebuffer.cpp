#include "image/pagebuffer.h"

#include <sys/mman.h>

#include <atomic>
#include <fstream>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>

namespace {

constexpr std::size_t HugePage = std::size_t(2) << 20;

// One mapping, shared by every image over it.
struct Mapping {
    void* base = nullptr;       // HugePage-aligned
    std::size_t length = 0;     // a whole number of huge pages
    std::atomic<int> holders{0};
};

// Where each mapping starts, so that an image's pixels can be traced back to their pages.
// Images may be released on any thread.
std::mutex registryMutex;
std::map<const void*, Mapping*>& registry()
{
    static std::map<const void*, Mapping*> mappings;
    return mappings;
}

void release(void* info)
{
    auto* mapping = static_cast<Mapping*>(info);
    if (mapping->holders.fetch_sub(1) != 1)
        return;
    {
        const std::lock_guard<std::mutex> lock(registryMutex);
        registry().erase(mapping->base);
    }
    munmap(mapping->base, mapping->length);
    delete mapping;
}

// Below a few huge pages the rounding would cost more than the faults it saves.
constexpr std::size_t SmallPageLimit = 4 * HugePage;
constexpr std::size_t SmallPage = 4096;

bool useHugePages(std::size_t bytes)
{
    return bytes >= SmallPageLimit;
}

// The length of the mapping for an image of bytes: whole huge pages, or whole small ones.
std::size_t mappingLength(qint64 bytes)
{
    const auto b = static_cast<std::size_t>(bytes);
    const std::size_t unit = useHugePages(b) ? HugePage : SmallPage;
    return (b + unit - 1) / unit * unit;
}

// An image over mapping; the mapping gains a holder for as long as the image lives.
QImage imageOver(Mapping* mapping, int width, int height, QImage::Format format)
{
    mapping->holders.fetch_add(1);
    QImage image(static_cast<uchar*>(mapping->base), width, height, pageImageBytesPerLine(width, format), format,
                 release, mapping);
    if (image.isNull())
        release(mapping);  // Qt refused the size and will not call the cleanup itself
    return image;
}

// MemAvailable of /proc/meminfo in bytes; -1 when it cannot be read.
qint64 availableMemory()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    qint64 kib = 0;
    std::string unit;
    while (meminfo >> key >> kib >> unit) {
        if (key == "MemAvailable:")
            return kib * 1024;
    }
    return -1;
}

std::string sizeText(int width, int height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace

qsizetype pageImageBytesPerLine(int width, QImage::Format format)
{
    const qint64 bits = qint64(width) * QImage::toPixelFormat(format).bitsPerPixel();
    return qsizetype((bits + 31) / 32 * 4);
}

qint64 pageImageBytes(int width, int height, QImage::Format format)
{
    if (width <= 0 || height <= 0 || format == QImage::Format_Invalid)
        return -1;
    const qint64 line = pageImageBytesPerLine(width, format);
    if (line > std::numeric_limits<qint64>::max() / height)
        return -1;
    return line * height;
}

QImage newPageImage(int width, int height, QImage::Format format)
{
    const qint64 bytes = pageImageBytes(width, height, format);
    if (bytes < 0)
        throw std::runtime_error("The image size " + sizeText(width, height) + " is not valid");
    const std::size_t length = mappingLength(bytes);
    const bool huge = useHugePages(length);
    // Huge pages need a huge-page-aligned run: one huge page extra is mapped, and the ends
    // beyond the aligned run go straight back.
    const std::size_t slack = huge ? HugePage : 0;
    void* raw = mmap(nullptr, length + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::runtime_error("Not enough memory for a photo of " + sizeText(width, height) + " pixels");
    void* base = raw;
    if (huge) {
        const auto start = reinterpret_cast<std::uintptr_t>(raw);
        const std::uintptr_t aligned = (start + HugePage - 1) & ~std::uintptr_t(HugePage - 1);
        if (aligned > start)
            munmap(raw, aligned - start);
        if (const std::size_t tail = start + slack - aligned)
            munmap(reinterpret_cast<void*>(aligned + length), tail);
        base = reinterpret_cast<void*>(aligned);
        // A hint: where huge pages are off, the pages simply stay small.
        madvise(base, length, MADV_HUGEPAGE);
    }

    auto* mapping = new Mapping;
    mapping->base = base;
    mapping->length = length;
    {
        const std::lock_guard<std::mutex> lock(registryMutex);
        registry()[base] = mapping;
    }
    QImage image = imageOver(mapping, width, height, format);
    if (image.isNull())
        throw std::runtime_error("Not enough memory for a photo of " + sizeText(width, height) + " pixels");
    return image;
}

QImage reusePageImage(const QImage& image, int width, int height, QImage::Format format)
{
    const qint64 bytes = pageImageBytes(width, height, format);
    if (bytes < 0 || image.isNull() || !image.isDetached())
        return {};
    Mapping* mapping = nullptr;
    {
        const std::lock_guard<std::mutex> lock(registryMutex);
        const auto it = registry().find(image.constBits());
        if (it == registry().end())
            return {};
        mapping = it->second;
    }
    // The image holds the mapping, and it is its only holder: nothing else can release it.
    if (mapping->holders.load() != 1 || mapping->length != mappingLength(bytes))
        return {};
    return imageOver(mapping, width, height, format);
}

bool isPageImage(const QImage& image)
{
    if (image.isNull())
        return false;
    const std::lock_guard<std::mutex> lock(registryMutex);
    return registry().count(image.constBits()) != 0;
}

bool releaseIfMemoryShort(QImage& image, qint64 neededBytes)
{
    // Room for what the decoder and the window need besides the pixels.
    constexpr qint64 Margin = qint64(64) << 20;
    if (image.isNull() || !image.isDetached() || neededBytes <= 0)
        return false;
    const qint64 available = availableMemory();
    if (available < 0 || available >= neededBytes + Margin)
        return false;
    image = QImage();
    return true;
}

void PageFaulter::start(QImage& image)
{
    finish();
    if (!isPageImage(image) || !useHugePages(std::size_t(image.sizeInBytes())))
        return;
    // constBits never copies; the pages are only faulted in, not written.
    start(const_cast<uchar*>(image.constBits()), mappingLength(image.sizeInBytes()));
}

void PageFaulter::start(void* data, std::size_t bytes)
{
    finish();
    if (bytes == 0)
        return;
    const auto first = reinterpret_cast<std::uintptr_t>(data) / SmallPage * SmallPage;
    const auto last = (reinterpret_cast<std::uintptr_t>(data) + bytes + SmallPage - 1) / SmallPage * SmallPage;
    auto* const base = reinterpret_cast<char*>(first);
    const std::size_t length = last - first;
    stop_ = false;
    const auto fault = [this, base, length] {
        // Chunks of a huge page, from the last; the writer meets them half-way at worst.
        for (std::size_t end = length; end > 0 && !stop_.load(std::memory_order_relaxed);) {
            const std::size_t begin = end > HugePage ? end - HugePage : 0;
            if (madvise(base + begin, end - begin, MADV_POPULATE_WRITE) != 0)
                return;  // a kernel without it (before 5.14), no memory, or the memory gone
            end = begin;
        }
    };
    try {
        thread_ = std::thread(fault);
    } catch (const std::system_error&) {
        // No thread to be had: the writer faults the pages in itself, as without this.
    }
}

void PageFaulter::finish()
{
    if (!thread_.joinable())
        return;
    stop_ = true;
    thread_.join();
}
