#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Called after each block has been written to the temporary file, with the number of bytes
// written so far. A non-zero result is taken as the errno of a failed write, so a test can
// make a write fail halfway through.
using WriteProbe = std::function<int(std::size_t bytesWritten)>;

// Largest block handed to one write() call.
inline constexpr std::size_t WriteBlockSize = 64 * 1024;

// Replaces the file at path with bytes, or creates it. The bytes go to a temporary file in the
// same folder, which is flushed to disk and only then renamed over the old file, so a failure
// at any point leaves the old file exactly as it was and removes the temporary file.
// A replaced file keeps its permission bits (and its owner where allowed); a symbolic link is
// followed and the file it points to is replaced.
// Throws FileError("Unable to create file \"<path>\": <cause>").
void replaceFileContents(const std::string& path, std::string_view bytes, const WriteProbe& probe = {});

// "Unable to create file \"<path>\": <cause of errnoValue>".
std::string createFileErrorText(const std::string& path, int errnoValue);

// "Unable to open file \"<path>\": <cause of errnoValue>".
std::string openFileErrorText(const std::string& path, int errnoValue);

// True when path names something that is not a folder (a file, or a link to one).
bool regularFileExists(const std::string& path);

// The whole content of the file at path. Returns false and sets errnoValue on failure;
// anything but a regular file (a FIFO, a device) fails with EINVAL instead of blocking.
bool readWholeFile(const std::string& path, std::string& bytes, int& errnoValue);
