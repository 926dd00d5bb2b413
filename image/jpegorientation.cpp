#include "image/jpegorientation.h"

#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A read-only byte stream over an open file with relative seeks. Reads never raise: a read
// error counts as nothing delivered. Closes the file on every path.
class ByteStream {
public:
    explicit ByteStream(const std::string& path)
        // O_NONBLOCK keeps a FIFO named like a photo from blocking the open; it does not
        // change reads of regular files. Linux has no deny-write sharing mode, so a writer
        // elsewhere is not kept out while the file is open.
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK))
    {
        if (fd_ < 0)
            throw std::runtime_error(std::generic_category().message(errno));
        struct stat st {};
        if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd_);
            throw std::runtime_error(std::generic_category().message(EISDIR));
        }
    }
    ~ByteStream() { ::close(fd_); }
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;

    // Reads up to count bytes into the start of buffer; returns how many arrived.
    std::size_t read(unsigned char* buffer, std::size_t count)
    {
        std::size_t done = 0;
        while (done < count) {
            const ssize_t n = ::pread(fd_, buffer + done, count - done, position_ + static_cast<off_t>(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        position_ += static_cast<std::int64_t>(done);
        return done;
    }

    // A target before the start of the file is refused silently; past the end is allowed.
    void seekBy(std::int64_t delta)
    {
        if (position_ + delta >= 0)
            position_ += delta;
    }

    std::int64_t position() const { return position_; }

    std::int64_t size() const
    {
        struct stat st {};
        return ::fstat(fd_, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
    }

private:
    int fd_;
    std::int64_t position_ = 0;
};

std::uint16_t bigEndian16(const unsigned char* b) { return static_cast<std::uint16_t>(b[0] << 8 | b[1]); }

std::uint16_t value16(const unsigned char* b, bool littleEndian)
{
    return littleEndian ? static_cast<std::uint16_t>(b[0] | b[1] << 8) : bigEndian16(b);
}

std::int32_t value32(const unsigned char* b, bool littleEndian)
{
    const std::uint32_t v = littleEndian
        ? std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24
        : std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | std::uint32_t(b[3]);
    return static_cast<std::int32_t>(v);
}

constexpr std::uint16_t OrientationTag = 0x0112;

}  // namespace

std::int32_t readJpegOrientation(const std::string& path)
{
    ByteStream file(path);
    // Every read lands at the start of this buffer; bytes a short read does not deliver keep
    // what an earlier read left there.
    std::array<unsigned char, 12> buf{};
    unsigned char* const b = buf.data();

    file.read(b, 2);
    if (b[0] != 0xFF || b[1] != 0xD8)
        return 0;

    // A negative IFD0 offset sends the walk back over bytes it has already passed, where it
    // could meet the same APP1 segment again and circle for ever. The loop head therefore
    // only ever moves forward: coming back to it at or before the furthest point it has
    // reached ends the walk.
    std::int64_t furthestHead = -1;
    for (;;) {
        const std::int64_t head = file.position();
        if (head >= file.size() - 1 || head <= furthestHead)
            return 0;
        furthestHead = head;

        file.read(b, 2);
        if (b[0] != 0xFF)
            return 0;
        const unsigned char marker = b[1];
        if (marker == 0x01)  // TEM
            continue;
        if (marker == 0xD9)  // end of image
            return 0;
        if (marker >= 0xD0 && marker <= 0xD7)  // RST0..RST7
            continue;

        file.read(b, 2);
        const std::int64_t length = bigEndian16(b);
        if (marker != 0xE1) {
            file.seekBy(length - 2);
            continue;
        }

        if (length < 14)
            return 0;
        file.read(b, 6);
        if (!(b[0] == 'E' && b[1] == 'x' && b[2] == 'i' && b[3] == 'f' && b[4] == 0 && b[5] == 0)) {
            file.seekBy(length - 8);
            continue;
        }

        file.read(b, 8);
        const bool littleEndian = b[0] == 0x49;
        file.seekBy(std::int64_t(value32(b + 4, littleEndian)) - 8);

        file.read(b, 2);
        const unsigned entries = value16(b, littleEndian);
        for (unsigned i = 0; i < entries; ++i) {
            if (file.read(b, 12) < 12)
                break;
            if (value16(b, littleEndian) == OrientationTag)
                return value16(b + 8, littleEndian);
        }
    }
}
