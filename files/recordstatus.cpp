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

// A reference of known size of the record's own, which gives the plane its scale without K
// and distance: "reference" an object whose "width" and "height" are finite numbers above 0.
bool ownReference(const RecordObject& record)
{
    const auto reference = record.document.FindMember("reference");
    if (reference == record.document.MemberEnd() || !reference->value.IsObject())
        return false;
    for (const char* side : {"width", "height"}) {
        const auto member = reference->value.FindMember(side);
        if (member == reference->value.MemberEnd() || !member->value.IsNumber())
            return false;
        const double value = member->value.GetDouble();
        if (!std::isfinite(value) || !(value > 0))
            return false;
    }
    return true;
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
        // A size counts only with the record's own K and distance, or its own reference of
        // known size: a size saved without them rests on numbers the record does not hold.
        double k = 0.0;
        double distance = 0.0;
        const bool ownKAndDistance = savedNumber(record, "kValue", k) && k > 0
                                     && savedNumber(record, "distance", distance) && distance > 0;
        const bool saved = savedNumber(record, "width", width) && savedNumber(record, "height", height);
        if (ownKAndDistance && saved) {
            status.state = RecordState::Measured;
            status.width = width;
            status.height = height;
        } else if (ownReference(record)) {
            // Without K and distance the formula gives no size (the record holds 0 for it):
            // the reference's is the size in perspective.
            if (saved || (savedNumber(record, "perspectiveWidth", width) && savedNumber(record, "perspectiveHeight", height))) {
                status.state = RecordState::Measured;
                status.width = width;
                status.height = height;
            }
        }
    } catch (...) {
        // Out of memory on a huge file, say.
        status.state = RecordState::Unreadable;
    }
    return status;
}
