#pragma once

// The fuzz targets whose code reads files by path hand it each input through one anonymous
// in-memory file per process (memfd_create), reached through /proc.

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Makes data the whole content of the in-memory file fd; aborts where that fails, since the
// run would then test nothing.
inline void replaceMemFileContents(int fd, const std::uint8_t* data, std::size_t size)
{
    if (ftruncate(fd, 0) != 0)
        std::abort();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0)
            std::abort();
        done += static_cast<std::size_t>(n);
    }
}
