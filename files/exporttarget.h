#pragma once

#include <cstdint>
#include <string>

// Where an export may write: never over the photos being measured or their records.

enum class ExportClashKind {
    None,
    OpenPhoto,     // the photo open in the window
    OpenRecord,    // the open photo's record file
    FolderPhoto,   // another photo of the open photo's folder or of the target's folder
    FolderRecord,  // the record file of such a photo
};

struct ExportClash {
    ExportClashKind kind = ExportClashKind::None;
    std::string photo;  // the photo concerned (whose record it is, for the record kinds)

    explicit operator bool() const { return kind != ExportClashKind::None; }
};

// Whether writing an export at target would replace the open photo (openPhoto; empty when none
// is open), its record, a photo of the open photo's folder or of the target's own folder (as the
// browser lists them), or the record of such a photo. Paths are compared as canonical paths, so
// links and "..", "." or doubled slashes do not hide a clash; a file that does not exist yet
// compares by its canonical folder and its name, and two names of one existing file (a hard
// link) clash too.
ExportClash exportClash(const std::string& target, const std::string& openPhoto);

// The refusal to show: "Cannot export: \"<target>\" is the open photo; exporting would replace it."
std::string exportClashMessage(const std::string& target, const ExportClash& clash);

// Why writing neededBytes at path fails, for a writer that could not say itself (an image
// writer answering "Unknown error"): the system's description of the first cause found among
// a missing folder, a folder that is no folder, no write permission, a read-only file system
// and too little free space ("No space left on device"). Empty when none of these shows.
std::string writeFailureCause(const std::string& path, std::uintmax_t neededBytes);
