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

// How replaceFileContents stages the new content beside the target.
enum class TempFileKind {
    // A file without a name (O_TMPFILE) that is linked in only once complete, so a crash while
    // writing leaves nothing behind; Named where the file system does not offer it.
    Unnamed,
    // A hidden file ".<name>.XXXXXX" from the start.
    Named,
};

// Replaces the file at path with bytes, or creates it. The bytes go to a temporary file in the
// same folder, which is flushed to disk and only then renamed over the old file, so a failure
// at any point leaves the old file exactly as it was and removes the temporary file.
// Temporary files of the same target that a killed save left behind (".<name>.XXXXXX", not
// touched for StaleTempSeconds) are removed first.
// A replaced file keeps its permission bits (and its owner where allowed); a symbolic link is
// followed and the file it points to is replaced.
// Throws FileError("Unable to create file \"<path>\": <cause>").
void replaceFileContents(const std::string& path, std::string_view bytes, const WriteProbe& probe = {},
                         TempFileKind kind = TempFileKind::Unnamed);

// A temporary file untouched for this long belongs to no save still running: a save keeps
// its temporary file's time fresh until the rename.
inline constexpr int StaleTempSeconds = 15;

// "Unable to create file \"<path>\": <cause of errnoValue>".
std::string createFileErrorText(const std::string& path, int errnoValue);

// "Unable to open file \"<path>\": <cause of errnoValue>".
std::string openFileErrorText(const std::string& path, int errnoValue);

// What tells one state of a file from another without reading it: which file the path names
// (device and inode, so a file put in its place shows) and its size and modification time.
struct FileIdentity {
    bool exists = false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long size = 0;
    long long modifiedSeconds = 0;
    long modifiedNanoseconds = 0;

    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at path, following a symbolic link as replaceFileContents does;
// exists is false when there is none (or it cannot be looked at).
FileIdentity fileIdentity(const std::string& path);

// True when path names something that is not a folder (a file, or a link to one).
bool regularFileExists(const std::string& path);

// The whole content of the file at path. Returns false and sets errnoValue on failure;
// anything but a regular file (a FIFO, a device) fails with EINVAL instead of blocking.
bool readWholeFile(const std::string& path, std::string& bytes, int& errnoValue);
