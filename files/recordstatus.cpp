#include "files/recordstatus.h"

#include "files/jsonparse.h"
#include "files/safewrite.h"
#include "files/textencoding.h"

#include <cerrno>
#include <cmath>

namespace {

bool savedNumber(const rapidjson::Value& root, const char* name, double& value)
{
    const auto member = root.FindMember(name);
    if (member == root.MemberEnd() || !member->value.IsNumber())
        return false;
    value = member->value.GetDouble();
    return std::isfinite(value) && value != 0.0;
}

}  // namespace

RecordStatus readRecordStatus(const std::string& recordPath)
{
    RecordStatus status;
    std::string bytes;
    int err = 0;
    if (!readWholeFile(recordPath, bytes, err)) {
        // Something is there that cannot be read: a record, but no measurement to show.
        if (err != ENOENT && err != ENOTDIR && err != EISDIR)
            status.state = RecordState::Unmeasured;
        return status;
    }
    status.state = RecordState::Unmeasured;
    try {
        TextEncoding encoding = TextEncoding::Utf8;
        const std::string text = decodeText(bytes, encoding);
        rapidjson::Document document;
        if (!parseFirstJsonValue(text, document) || !document.IsObject())
            return status;
        double width = 0.0;
        double height = 0.0;
        if (savedNumber(document, "width", width) && savedNumber(document, "height", height)) {
            status.state = RecordState::Measured;
            status.width = width;
            status.height = height;
        }
    } catch (...) {
        // Out of memory on a huge file, say: the record stays unmeasured.
    }
    return status;
}
