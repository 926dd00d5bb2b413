/*
 * Tells whether an export would overwrite a photo or its record, and finds a cause to show when a
 * file cannot be written. exportClash compares the target with the open photo and with the photos
 * of the folders involved, and exportClashMessage words its result. writeFailureCause stands apart
 * and probes the folder, the file and the disk. Nothing here writes to disk.
 */
#include "files/exporttarget.h"

#include "files/paths.h"
#include "files/photofolder.h"

#include <QString>
#include <QStringList>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Two existing paths are compared by file identity, so links to one file match. Otherwise the
// resolved paths are compared, which makes "/p/./a.json" equal "/p/a.json" before either exists.
// An error counts as different.
bool sameFile(const fs::path& target, const fs::path& other)
{
    std::error_code ec;
    if (fs::exists(target, ec) && fs::exists(other, ec))
        return fs::equivalent(target, other, ec) && !ec;
    const fs::path a = fs::weakly_canonical(target, ec);
    if (ec)
        return false;
    const fs::path b = fs::weakly_canonical(other, ec);
    return !ec && a == b;
}

std::string folderOf(const std::string& path)
{
    const std::string folder = folderOfPath(path);
    // A bare file name lies in the current folder, and an empty path could not be listed or passed
    // to stat.
    return folder.empty() ? std::string(".") : folder;
}

}  // namespace

// The first match wins. The open photo is tested before the folders because it may be listed there
// too and would then be reported as just another photo. For a record, the result carries the path
// of its photo.
ExportClash exportClash(const std::string& target, const std::string& openPhoto)
{
    const fs::path t(target);
    // A folder is no photo nor record: writing there fails with its own cause.
    std::error_code ec;
    if (fs::is_directory(t, ec))
        return {};
    if (!openPhoto.empty()) {
        if (sameFile(t, openPhoto))
            return {ExportClashKind::OpenPhoto, openPhoto};
        if (sameFile(t, changeExtension(openPhoto, ".json")))
            return {ExportClashKind::OpenRecord, openPhoto};
    }
    QStringList folders{QString::fromStdString(folderOf(target))};
    // The open photo's folder is searched even when the target lies elsewhere, since the target
    // may be a link leading into it.
    if (!openPhoto.empty())
        folders.prepend(QString::fromStdString(folderOf(openPhoto)));
    for (const QString& folder : folders) {
        for (const QString& photoPath : listPhotoFiles(folder)) {
            const std::string photo = photoPath.toStdString();
            if (sameFile(t, photo))
                return {ExportClashKind::FolderPhoto, photo};
            if (sameFile(t, changeExtension(photo, ".json")))
                return {ExportClashKind::FolderRecord, photo};
        }
    }
    return {};
}

std::string exportClashMessage(const std::string& target, const ExportClash& clash)
{
    const std::string head = "Cannot export: \"" + target + "\" is ";
    const std::string tail = "; exporting would replace it.";
    switch (clash.kind) {
    case ExportClashKind::None: return {};
    case ExportClashKind::OpenPhoto: return head + "the open photo" + tail;
    case ExportClashKind::OpenRecord: return head + "the open photo's record file" + tail;
    case ExportClashKind::FolderPhoto: return head + "the photo \"" + clash.photo + "\"" + tail;
    case ExportClashKind::FolderRecord: return head + "the record file of the photo \"" + clash.photo + "\"" + tail;
    }
    return {};
}

// Returns the first obstacle found, from the folder to the free space, or an empty string when
// none shows. It judges the state at the time of the call.
std::string writeFailureCause(const std::string& path, std::uintmax_t neededBytes)
{
    const auto cause = [](int errnoValue) { return std::generic_category().message(errnoValue); };
    const std::string folder = folderOf(path);
    struct stat info {};
    // errno is read at once, before another call can change it.
    if (::stat(folder.c_str(), &info) != 0)
        return cause(errno);
    if (!S_ISDIR(info.st_mode))
        return cause(ENOTDIR);
    // An existing file is written in place or replaced beside it: both need the folder.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return cause(errno);
    // A target that does not exist yet is no obstacle, so a failing stat skips the permission
    // test.
    if (::stat(path.c_str(), &info) == 0 && ::access(path.c_str(), W_OK) != 0)
        return cause(errno);
    struct statvfs disk {};
    if (::statvfs(folder.c_str(), &disk) == 0) {
        if (disk.f_flag & ST_RDONLY)
            return cause(EROFS);
        // Widened before multiplying so that large disks do not overflow. 1000 free blocks of 4096
        // bytes give 4,096,000: a need of 5,000,000 is reported, an exact fit is not.
        if (static_cast<std::uintmax_t>(disk.f_bavail) * disk.f_frsize < neededBytes)
            return cause(ENOSPC);
    }
    return {};
}
