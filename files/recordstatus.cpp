#include "files/recordstatus.h"

#include "files/recordobject.h"

#include <cerrno>
#include <cmath>

namespace {

// A saved size: a finite number other than 0 (a save before any calculation writes 0).
bool savedNumber(const RecordObject& record, const char* name, double& value)
{
    const std::optional<double> number = record.number(name);
    value = number.value_or(0.0);
    return std::isfinite(value) && value != 0.0;
}

}  // namespace

RecordStatus readRecordStatus(const std::string& recordPath)
{
    RecordStatus status;
    try {
        const RecordObject record = readRecordObject(recordPath);
        if (!record.read) {
            // Something is there that cannot be read (no permission, an I/O error); a folder
            // of that name is no record.
            const int err = record.readError;
            if (err != ENOENT && err != ENOTDIR && err != EISDIR)
                status.state = RecordState::Unreadable;
            return status;
        }
        if (!record.parsed) {
            status.state = RecordState::Unreadable;
            return status;
        }
        status.state = RecordState::Unmeasured;
        double width = 0.0;
        double height = 0.0;
        if (savedNumber(record, "width", width) && savedNumber(record, "height", height)) {
            status.state = RecordState::Measured;
            status.width = width;
            status.height = height;
        }
    } catch (...) {
        // Out of memory on a huge file, say.
        status.state = RecordState::Unreadable;
    }
    return status;
}
