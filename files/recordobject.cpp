/*
 * Loads a record in two steps, bytes then JSON, and flags each that succeeds, so a caller can tell
 * an unreadable file from a malformed one.
 */
#include "files/recordobject.h"

#include "files/jsonparse.h"
#include "files/safewrite.h"
#include "files/textencoding.h"

std::optional<double> RecordObject::number(const char* name) const
{
    // FindMember may be called only on an object, and document is one only when parsed is set.
    if (!parsed)
        return std::nullopt;
    const auto member = document.FindMember(name);
    if (member == document.MemberEnd() || !member->value.IsNumber())
        return std::nullopt;
    // May be NaN, for a number beyond the double range.
    return member->value.GetDouble();
}

RecordObject readRecordObject(const std::string& recordPath)
{
    RecordObject record;
    record.read = readWholeFile(recordPath, record.bytes, record.readError);
    if (!record.read)
        return record;
    TextEncoding encoding = TextEncoding::Utf8;
    const std::string text = decodeText(record.bytes, encoding);
    record.parsed = parseFirstJsonValue(text, record.document) && record.document.IsObject();
    return record;
}
