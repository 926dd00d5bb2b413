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
        // A size counts only with the record's own K and distance: a size saved without them
        // rests on numbers the record does not hold.
        double k = 0.0;
        double distance = 0.0;
        const bool ownInputs = savedNumber(record, "kValue", k) && k > 0 && savedNumber(record, "distance", distance)
                               && distance > 0;
        if (ownInputs && savedNumber(record, "width", width) && savedNumber(record, "height", height)) {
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
