#include "files/safewrite.h"

#include "files/fileerror.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

std::string causeText(int errnoValue)
{
    return std::generic_category().message(errnoValue);
}

// The process umask, read without changing it: umask() itself can only be read by setting it,
// which would briefly affect files other threads create.
mode_t currentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8)) & 0777;
    }
    return 022;
}

// Removes the temporary file on every path that does not end in the rename.
class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile()
    {
        closeQuietly();
        if (!name.empty())
            ::unlink(name.c_str());
    }

    void closeQuietly()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    // The file is now the target; nothing left to remove.
    void release() { name.clear(); }

    int fd = -1;
    std::string name;
};

void bestEffort(int /*result*/) {}

void syncFolder(const std::string& folder)
{
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return;
    ::fsync(dirFd);  // best effort: the rename is already done, nothing to undo if this fails
    ::close(dirFd);
}

constexpr std::string_view TempNameLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t TempNameSuffix = 6;  // as mkostemp's XXXXXX

// Removes the temporary files ".<name>.XXXXXX" of one target that saves killed midway left in
// folder, except those touched lately, which may belong to a save still running elsewhere.
// Best effort: what cannot be removed now may be next time.
void removeStaleTemporaries(const std::string& folder, const std::string& tempPrefix)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name.size() != tempPrefix.size() + TempNameSuffix || !name.starts_with(tempPrefix))
            continue;
        if (name.substr(tempPrefix.size()).find_first_not_of(TempNameLetters) != std::string_view::npos)
            continue;
        struct stat info {};
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (info.st_mtime > now - StaleTempSeconds)
            continue;
        ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

// Gives the unnamed file open as fd the name prefix + six random letters. False when the
// system offers no way to link it (no /proc), with name untouched.
bool linkUnnamed(int fd, const std::string& prefix, std::string& name)
{
    const std::string source = "/proc/self/fd/" + std::to_string(fd);
    std::random_device random;
    std::uniform_int_distribution<std::size_t> pick(0, TempNameLetters.size() - 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = prefix;
        for (std::size_t i = 0; i < TempNameSuffix; ++i)
            candidate += TempNameLetters[pick(random)];
        if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            name = std::move(candidate);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

}  // namespace

std::string createFileErrorText(const std::string& path, int errnoValue)
{
    return "Unable to create file \"" + path + "\": " + causeText(errnoValue);
}

std::string openFileErrorText(const std::string& path, int errnoValue)
{
    return "Unable to open file \"" + path + "\": " + causeText(errnoValue);
}

FileIdentity fileIdentity(const std::string& path)
{
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return {};
    return FileIdentity{true,
                        static_cast<unsigned long long>(info.st_dev),
                        static_cast<unsigned long long>(info.st_ino),
                        static_cast<long long>(info.st_size),
                        static_cast<long long>(info.st_mtim.tv_sec),
                        static_cast<long>(info.st_mtim.tv_nsec)};
}

bool regularFileExists(const std::string& path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool readWholeFile(const std::string& path, std::string& bytes, int& errnoValue)
{
    // Non-blocking open: a FIFO put where a file is expected must not hang the window.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        errnoValue = errno;
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        errnoValue = S_ISREG(info.st_mode) ? errno : S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return false;
    }
    // A regular file: reads may wait for the disk again.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::string content;
    if (info.st_size > 0)
        content.reserve(static_cast<std::size_t>(info.st_size));
    char block[16384];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            errnoValue = errno;
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        content.append(block, static_cast<std::size_t>(n));
    }
    ::close(fd);
    bytes = std::move(content);
    return true;
}

void replaceFileContents(const std::string& path, std::string_view bytes, const WriteProbe& probe, TempFileKind kind)
{
    const auto fail = [&path](int errnoValue) { throw FileError(createFileErrorText(path, errnoValue)); };
    if (path.empty())
        fail(ENOENT);

    // Through a symbolic link the file it points to is replaced, as an in-place write would.
    std::string target = path;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }

    bool exists = false;
    if (::stat(target.c_str(), &info) == 0) {
        exists = true;
        if (S_ISDIR(info.st_mode))
            fail(EISDIR);
        // rename() would replace a read-only file without complaint; the file's own
        // permission is what decides, as it would for writing into it.
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
            fail(errno);
    } else if (errno != ENOENT) {
        fail(errno);
    }

    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0              ? std::string("/")
                                                         : target.substr(0, slash);
    const std::string baseName = slash == std::string::npos ? target : target.substr(slash + 1);
    // A short hidden name beside the target, so the rename stays within one file system.
    // Appended piece by piece: GCC 12 at -O3 misreads "literal" + string as overlapping.
    std::string tempPrefix = ".";
    tempPrefix.append(baseName, 0, 200);
    tempPrefix += '.';
    removeStaleTemporaries(folder, tempPrefix);

    // Ownership and mode are best effort: some file systems (FAT on a memory stick) refuse
    // both, and the content matters more than the bits.
    const auto prepare = [&](int fd) {
        if (exists) {
            if (info.st_uid != ::geteuid() || info.st_gid != ::getegid())
                bestEffort(::fchown(fd, info.st_uid, info.st_gid));
            bestEffort(::fchmod(fd, info.st_mode & 07777));
        } else {
            bestEffort(::fchmod(fd, 0666 & ~currentUmask()));
        }
    };
    const auto writeAndSync = [&](int fd) {
        std::size_t written = 0;
        while (written < bytes.size()) {
            const std::size_t block = std::min(WriteBlockSize, bytes.size() - written);
            const ssize_t n = ::write(fd, bytes.data() + written, block);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                fail(errno);
            }
            written += static_cast<std::size_t>(n);
            if (probe)
                if (const int injected = probe(written); injected != 0)
                    fail(injected);
        }
        // The data must be on disk before the rename makes it the file, or a crash could leave
        // an empty file where the old one was. EINVAL: the file system cannot sync; go on.
        if (::fsync(fd) != 0 && errno != EINVAL)
            fail(errno);
        // A fresh time tells a concurrent save's sweep that this file is still in use.
        bestEffort(::futimens(fd, nullptr));
    };

    TemporaryFile temp;
    if (kind == TempFileKind::Unnamed) {
        // Without a name until complete; any failure to open one (a file system without
        // O_TMPFILE, an old kernel) falls back to a named file, which reports real errors.
        temp.fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (temp.fd >= 0) {
            prepare(temp.fd);
            writeAndSync(temp.fd);
            // Linked under a fresh temporary name, since linkat cannot replace the target;
            // should the program die before the rename, the next save sweeps that name away.
            // Without /proc no link can be made: start again with a named file.
            if (!linkUnnamed(temp.fd, folder + "/" + tempPrefix, temp.name))
                temp.closeQuietly();
        }
    }
    if (temp.fd < 0) {
        std::string pattern = folder + "/" + tempPrefix + "XXXXXX";
        temp.fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (temp.fd < 0)
            fail(errno);
        temp.name = pattern;
        prepare(temp.fd);
        writeAndSync(temp.fd);
    }

    const int fd = temp.fd;
    temp.fd = -1;
    if (::close(fd) != 0 && errno != EINTR)
        fail(errno);

    if (::rename(temp.name.c_str(), target.c_str()) != 0)
        fail(errno);
    temp.release();
    syncFolder(folder);
}
