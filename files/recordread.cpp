// Reading a record file into the window's fields, and what a save does around a record that
// could not be read.
#include "files/recordfile.h"

#include "files/fileerror.h"
#include "files/jsonparse.h"
#include "files/textencoding.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <sys/stat.h>
#include <system_error>
#include <utility>

namespace {

// A plain decimal number with "." as decimal point: [+-]digits[.digits][(e|E)[+-]digits],
// nothing around it.
bool tryPlainDecimal(std::string_view text, double& value)
{
    // A first or last byte up to 32 is a space or control character. The casts keep the bytes of
    // non-ASCII letters, negative where char is signed, from counting as below 33.
    if (text.empty() || static_cast<unsigned char>(text.front()) < 33
        || static_cast<unsigned char>(text.back()) < 33)
        return false;
    return tryTextToNumber(text, NumberFormat{".", ""}, value);
}

// A member's value as a number; false when its type cannot stand for one.
bool numericValue(const rapidjson::Value& value, const NumberFormat& format, double& number)
{
    if (value.IsNumber()) {
        number = value.GetDouble();
        // The value is already stored when this returns false, so callers test the result before
        // they use number.
        return !std::isnan(number);  // NaN: a number beyond the range of a double
    }
    if (value.IsBool()) {
        number = value.GetBool() ? 1.0 : 0.0;
        return true;
    }
    if (value.IsString()) {
        const std::string_view text(value.GetString(), value.GetStringLength());
        // The plain form goes first, so a file's "1.5" reads as one and a half whatever decimal
        // point the window uses. Text that does not fit it, such as "12,5", is then judged by
        // format.
        return tryPlainDecimal(text, number) || tryTextToNumber(text, format, number);
    }
    return false;
}

// A member's value as text; false when its type cannot stand for text.
bool textValue(const rapidjson::Value& value, std::string& text)
{
    if (value.IsString()) {
        // The length is passed along because a JSON string may hold an escaped zero character, at
        // which a plain C string would end.
        text.assign(value.GetString(), value.GetStringLength());
        return true;
    }
    if (value.IsBool()) {
        text = value.GetBool() ? "True" : "False";
        return true;
    }
    // Whole numbers are taken before the general case, since IsNumber is true for them too and a
    // double holds them exactly only up to 2^53: 9007199254740993 would come out ending in 2.
    if (value.IsInt64()) {
        text = std::to_string(value.GetInt64());
        return true;
    }
    // Reached only by whole numbers too large for a signed 64-bit integer, 9223372036854775808 and
    // up.
    if (value.IsUint64()) {
        text = std::to_string(value.GetUint64());
        return true;
    }
    if (value.IsNumber() && !std::isnan(value.GetDouble())) {
        text = formatRecordFloat(value.GetDouble());
        return true;
    }
    return false;
}

// A coordinate member: 0 when missing or not a number; false for a number beyond the range
// of a double, which cannot be used.
bool coordinate(const rapidjson::Value& object, const char* memberName, double& value)
{
    // Set before the look-up, so a missing member leaves 0. Text is not converted here, unlike in
    // numericValue: "x": "5" also gives 0 and counts as usable.
    value = 0.0;
    const auto member = object.FindMember(memberName);
    if (member == object.MemberEnd() || !member->value.IsNumber())
        return true;
    value = member->value.GetDouble();
    return !std::isnan(value);
}

// The further measurements: an array of objects, each with a text "label", a known "kind" and
// "points" of as many {"x", "y"} numbers as the kind takes. Anything else spoils the member.
// An entry may end with "reference": true (at most one, a rectangle): referenceItem gets its
// index, else -1.
bool measurementsValue(const rapidjson::Value& value, std::vector<MeasurementItem>& items, int& referenceItem)
{
    if (!value.IsArray())
        return false;
    // On failure items may hold the entries read so far. Both callers pass a vector of their own
    // and move it into their result only on true.
    items.clear();
    referenceItem = -1;
    for (const rapidjson::Value& object : value.GetArray()) {
        if (!object.IsObject())
            return false;
        const auto label = object.FindMember("label");
        const auto kind = object.FindMember("kind");
        const auto points = object.FindMember("points");
        if (label == object.MemberEnd() || !label->value.IsString() || kind == object.MemberEnd()
            || !kind->value.IsString() || points == object.MemberEnd() || !points->value.IsArray())
            return false;
        const auto itemKind = recordKindFromName({kind->value.GetString(), kind->value.GetStringLength()});
        // An unknown kind spoils the whole list instead of dropping one entry, so a position in
        // items stays the position in the file's array.
        if (!itemKind)
            return false;
        MeasurementItem item;
        item.kind = *itemKind;
        item.label.assign(label->value.GetString(), label->value.GetStringLength());
        for (const rapidjson::Value& point : points->value.GetArray()) {
            if (!point.IsObject())
                return false;
            const auto x = point.FindMember("x");
            const auto y = point.FindMember("y");
            if (x == point.MemberEnd() || y == point.MemberEnd() || !x->value.IsNumber() || !y->value.IsNumber())
                return false;
            const MarkPoint mark{x->value.GetDouble(), y->value.GetDouble()};
            // Stricter than coordinate(): a missing or non-numeric x or y has failed above instead
            // of counting as 0, and infinities are refused along with NaN.
            if (!std::isfinite(mark.x) || !std::isfinite(mark.y))
                return false;
            item.points.push_back(mark);
        }
        const std::size_t need = minimumPoints(item.kind);
        // With a minimum of 2, a kind of fixed count refuses both 1 and 3 points, while another
        // kind takes 3 and refuses only 1.
        if (item.points.size() < need || (hasFixedPointCount(item.kind) && item.points.size() != need))
            return false;
        // A flag of false means the same as no flag; a value that is not a boolean, such as 1 or
        // "true", spoils the member.
        if (const auto flag = object.FindMember("reference"); flag != object.MemberEnd()) {
            if (!flag->value.IsBool())
                return false;
            if (flag->value.GetBool()) {
                if (item.kind != ItemKind::Rectangle || referenceItem >= 0)
                    return false;
                // The entry's index is the size before push_back, so the first entry gets 0. This
                // has to stay ahead of the push_back below.
                referenceItem = int(items.size());
            }
        }
        items.push_back(std::move(item));
    }
    return true;
}

// A reference's size: "width" and "height" above 0 and "tolerance" not below 0 (missing: the
// default), all finite numbers in cm.
bool referenceValue(const rapidjson::Value& value, PlaneReference& reference)
{
    if (!value.IsObject())
        return false;
    // Reads one side into out. A missing optional member returns true and leaves out alone, which
    // is how the tolerance keeps the default PlaneReference gives it.
    const auto number = [&](const char* memberName, double& out, bool required) {
        const auto member = value.FindMember(memberName);
        if (member == value.MemberEnd())
            return !required;
        if (!member->value.IsNumber())
            return false;
        out = member->value.GetDouble();
        return std::isfinite(out);
    };
    PlaneReference r;
    // The tests run left to right, so usable() sees all three numbers already read. They go into a
    // local r, so a refused value leaves the caller's reference as it was.
    if (!number("width", r.widthCm, true) || !number("height", r.heightCm, true)
        || !number("tolerance", r.toleranceCm, false) || !r.usable())
        return false;
    reference = r;
    return true;
}

// An error's size: a finite number, not below 0.
bool errorValue(const rapidjson::Value& value, double& number)
{
    if (!value.IsNumber())
        return false;
    number = value.GetDouble();
    // 0 is accepted. A refused value such as -0.5 has still been written to number, so callers
    // copy it only on true.
    return std::isfinite(number) && number >= 0;
}

// Four covariances {"xx", "xy", "yy"}, each a possible one: variances not below 0, and no
// correlation beyond 1.
bool markErrorsValue(const rapidjson::Value& value, std::array<PointCovariance, 4>& errors)
{
    if (!value.IsArray() || value.Size() != 4)
        return false;
    for (rapidjson::SizeType i = 0; i < 4; ++i) {
        const rapidjson::Value& object = value[i];
        if (!object.IsObject())
            return false;
        double c[3] = {0, 0, 0};
        int n = 0;
        // The order of the names fixes the slots: c[0] is xx, c[1] is xy and c[2] is yy, as the
        // check and the PointCovariance below expect.
        for (const char* name : {"xx", "xy", "yy"}) {
            const auto member = object.FindMember(name);
            if (member == object.MemberEnd() || !member->value.IsNumber())
                return false;
            c[n++] = member->value.GetDouble();
        }
        // One sum tests all three, since a NaN or an infinity in any of them carries through. A
        // correlation within 1 means xy squared is at most xx times yy: with xx 4 and yy 9, an xy
        // of 6 passes (36 against 36) and 7 fails (49). The factor of 1 + 1e-9 leaves room for
        // rounding at exactly that limit.
        if (!std::isfinite(c[0] + c[1] + c[2]) || c[0] < 0 || c[2] < 0 || c[1] * c[1] > c[0] * c[2] * (1 + 1e-9))
            return false;
        errors[i] = PointCovariance{c[0], c[1], c[2]};
    }
    return true;
}

// Sets measureRect from the four marks by running updateMeasureRect on a temporary state that
// holds nothing else of the record. Whatever rectangle fields had before is overwritten, so
// callers use it only when the file's own was not applied.
void deriveRectFromMarks(RecordFields& fields)
{
    MeasurementState state;
    state.marks = fields.marks;
    updateMeasureRect(state);
    fields.measureRect = state.measureRect;
}

// Tells applyRecordText how far applyMembers got. A null stoppedAt means every member present was
// usable; otherwise it points to a string literal, so it stays valid after the document is gone.
struct ApplyOutcome {
    bool rectApplied = false;
    const char* stoppedAt = nullptr;  // the member whose value could not be used
};

// Applies the members of a top-level object in a fixed order, whatever their order in the
// file, stopping at the first one whose value cannot be used.
ApplyOutcome applyMembers(const rapidjson::Value& root, RecordFields& fields, const NumberFormat& format)
{
    // The pointer leads into the parsed document and is good only while that lives. Null means the
    // member is missing, which is no error: the field keeps its value.
    const auto find = [&root](const char* memberName) -> const rapidjson::Value* {
        const auto member = root.FindMember(memberName);
        return member == root.MemberEnd() ? nullptr : &member->value;
    };
    // For the members up to "measureRect" only, where no rectangle has been applied yet. Later
    // ones return rectApplied as it stands, or a rectangle from the file would be replaced by a
    // derived one.
    const auto stop = [](const char* memberName) { return ApplyOutcome{false, memberName}; };

    double number = 0.0;
    bool rectApplied = false;
    if (const auto* v = find("kValue")) {
        if (!numericValue(*v, format, number))
            return stop("kValue");
        // The field gets the number written anew in the window's format, not the spelling found in
        // the file.
        fields.kValueText = formatGeneral(number, format);
    }
    if (const auto* v = find("distance")) {
        if (!numericValue(*v, format, number))
            return stop("distance");
        fields.distanceText = formatGeneral(number, format);
    }
    if (const auto* v = find("vAngle")) {
        if (!numericValue(*v, format, number))
            return stop("vAngle");
        fields.vAngleText = formatFixed2(number, format);
    }
    if (const auto* v = find("description")) {
        std::string text;
        if (!textValue(*v, text))
            return stop("description");
        fields.description = std::move(text);
    }
    if (const auto* v = find("markPoints")) {
        if (!v->IsArray())
            return stop("markPoints");
        // Entries after the fourth are ignored, and with fewer than four the remaining marks keep
        // their values.
        const rapidjson::SizeType count = std::min<rapidjson::SizeType>(v->Size(), 4);
        for (rapidjson::SizeType i = 0; i < count; ++i) {
            const rapidjson::Value& point = (*v)[i];
            MarkPoint mark;
            if (!point.IsObject() || !coordinate(point, "x", mark.x) || !coordinate(point, "y", mark.y))
                return stop("markPoints");
            // Marks are stored one by one, so when the third is bad the first two have already
            // been replaced and stay so.
            fields.marks[i] = mark;
        }
    }
    if (const auto* v = find("measureRect")) {
        // Filled apart from fields, so a bad side leaves the old rectangle whole. A missing side
        // counts as 0.
        MeasureRect r;
        if (!v->IsObject() || !coordinate(*v, "left", r.left) || !coordinate(*v, "top", r.top)
            || !coordinate(*v, "right", r.right) || !coordinate(*v, "bottom", r.bottom))
            return stop("measureRect");
        fields.measureRect = r;
        rectApplied = true;
    }
    // Declared out here because "reference" below needs the index found in "measurements", which
    // therefore has to be read first. It stays -1 when no entry carries the flag.
    int referenceItem = -1;
    if (const auto* v = find("measurements")) {
        std::vector<MeasurementItem> items;
        if (!measurementsValue(*v, items, referenceItem))
            return {rectApplied, "measurements"};
        fields.measurements = std::move(items);
    }
    if (const auto* v = find("distanceError")) {
        if (!errorValue(*v, number))
            return {rectApplied, "distanceError"};
        fields.distanceError = number;
    }
    if (const auto* v = find("kValueError")) {
        if (!errorValue(*v, number))
            return {rectApplied, "kValueError"};
        fields.kValueError = number;
    }
    if (const auto* v = find("markErrors")) {
        std::array<PointCovariance, 4> errors{};
        if (!markErrorsValue(*v, errors))
            return {rectApplied, "markErrors"};
        fields.markErrors = errors;
    }
    if (const auto* v = find("reference")) {
        PlaneReference reference;
        if (!referenceValue(*v, reference))
            return {rectApplied, "reference"};
        // referenceValue reads only the sizes, so the link to the flagged rectangle is added here.
        reference.item = referenceItem;
        fields.reference = reference;
    }
    return {rectApplied, nullptr};
}

// True for empty text too, as nothing is found in it. The four characters are those JSON allows
// between its tokens; applyRecordText uses this to tell an empty file from a syntax error.
bool onlyWhitespace(std::string_view text)
{
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

// Decodes and parses bytes, then lets applyMembers write into fields. Nothing is reset first: a
// member the file lacks keeps the caller's value, and after Partial the members ahead of the bad
// one stay applied. Exceptions end here and become Unreadable.
RecordReadResult applyRecordText(std::string_view bytes, RecordFields& fields, const NumberFormat& format)
{
    RecordReadResult result{RecordReadStatus::Complete, {}};
    bool rectApplied = false;
    try {
        TextEncoding encoding = TextEncoding::Utf8;
        const std::string text = decodeText(bytes, encoding);
        rapidjson::Document document;
        JsonParseError error;
        if (!parseFirstJsonValue(text, document, &error)) {
            result.status = RecordReadStatus::Unreadable;
            if (onlyWhitespace(text)) {
                result.reason = "the file is empty";
            } else {
                std::string message = error.message;
                // The parser's closing full stop is dropped, so this reason ends without one like
                // the others here.
                if (message.ends_with('.'))
                    message.pop_back();
                result.reason = "not valid JSON, line " + std::to_string(error.line) + ": " + message;
            }
        } else if (!document.IsObject()) {
            result = {RecordReadStatus::Unreadable, "it holds no JSON object"};
        } else {
            const ApplyOutcome outcome = applyMembers(document, fields, format);
            rectApplied = outcome.rectApplied;
            if (outcome.stoppedAt) {
                // Appended piece by piece: GCC 12 at -O3 misreads "literal" + string as overlapping.
                std::string reason = "\"";
                reason += outcome.stoppedAt;
                reason += "\" holds a value that cannot be used";
                result = {RecordReadStatus::Partial, std::move(reason)};
            }
        }
    } catch (...) {
        // Out of memory on a huge file: what was applied stays applied, as for a bad member.
        result = {RecordReadStatus::Unreadable, "not enough memory to read it"};
    }
    // Reached after a failure too. When a record stops at its third mark, the rectangle comes from
    // the two new marks and the two that fields already had.
    if (!rectApplied)
        deriveRectFromMarks(fields);
    return result;
}

// Takes each member on its own: where applyMembers stops at the first bad one, this notes its name
// in unusable and goes on. Status and reason still come from applyRecordText, run on scratch
// fields that are then dropped, so they agree with what the window reports for the same bytes.
RecordMembers readRecordMembers(std::string_view bytes, const NumberFormat& format)
{
    RecordMembers members;
    RecordFields scratch;
    const RecordReadResult window = applyRecordText(bytes, scratch, format);
    members.status = window.status;
    members.reason = window.reason;
    if (window.status == RecordReadStatus::Unreadable)
        return members;
    try {
        TextEncoding encoding = TextEncoding::Utf8;
        // Decoded and parsed a second time, since applyRecordText does not hand out its document.
        const std::string text = decodeText(bytes, encoding);
        rapidjson::Document document;
        if (!parseFirstJsonValue(text, document) || !document.IsObject())
            return members;  // applyRecordText has told it already
        const rapidjson::Value& root = document;
        const auto find = [&root](const char* memberName) -> const rapidjson::Value* {
            const auto member = root.FindMember(memberName);
            return member == root.MemberEnd() ? nullptr : &member->value;
        };
        const auto unusable = [&members](const char* memberName) { members.unusable.emplace_back(memberName); };

        double number = 0.0;
        // A missing member leaves out empty without a note, and an unusable one leaves it empty
        // with its name in unusable, so the two can be told apart.
        const auto readNumber = [&](const char* memberName, std::optional<std::string>& out, bool twoDecimals) {
            if (const auto* v = find(memberName)) {
                if (!numericValue(*v, format, number))
                    unusable(memberName);
                else
                    out = twoDecimals ? formatFixed2(number, format) : formatGeneral(number, format);
            }
        };
        readNumber("kValue", members.kValueText, false);
        readNumber("distance", members.distanceText, false);
        readNumber("vAngle", members.vAngleText, true);
        if (const auto* v = find("description")) {
            std::string description;
            if (textValue(*v, description))
                members.description = std::move(description);
            else
                unusable("description");
        }
        if (const auto* v = find("markPoints")) {
            bool usable = v->IsArray();
            // Size() may be called only on an array; a count of 0 stands in for any other type.
            const rapidjson::SizeType count = usable ? std::min<rapidjson::SizeType>(v->Size(), 4) : 0;
            std::array<MarkPoint, 4> marks{};
            // Fewer than four points are no error but give no marks either: three good ones leave
            // marks empty and add nothing to unusable.
            bool own = count == 4;
            for (rapidjson::SizeType i = 0; usable && i < count; ++i) {
                const rapidjson::Value& point = (*v)[i];
                if (!point.IsObject() || !coordinate(point, "x", marks[i].x) || !coordinate(point, "y", marks[i].y)) {
                    usable = false;
                    break;
                }
                // The window reads a missing coordinate as 0; a report takes only marks that were placed.
                for (const char* axis : {"x", "y"}) {
                    const auto member = point.FindMember(axis);
                    own = own && member != point.MemberEnd() && member->value.IsNumber();
                }
            }
            if (!usable)
                unusable("markPoints");
            else if (own)
                members.marks = marks;
        }
        if (const auto* v = find("measureRect")) {
            // Read only to check it. The rectangle itself is not passed on, just whether the
            // window could use it.
            MeasureRect r;
            if (!v->IsObject() || !coordinate(*v, "left", r.left) || !coordinate(*v, "top", r.top)
                || !coordinate(*v, "right", r.right) || !coordinate(*v, "bottom", r.bottom))
                unusable("measureRect");
        }
        int referenceItem = -1;
        if (const auto* v = find("measurements")) {
            std::vector<MeasurementItem> items;
            if (measurementsValue(*v, items, referenceItem))
                members.measurements = std::move(items);
            else
                unusable("measurements");
        }
        for (const auto& [name, out] : {std::pair{"distanceError", &members.distanceError},
                                        std::pair{"kValueError", &members.kValueError}})
            if (const auto* v = find(name)) {
                // errorValue writes number even when it refuses it, hence the copy into the member
                // only on true.
                if (errorValue(*v, number))
                    *out = number;
                else
                    unusable(name);
            }
        if (const auto* v = find("markErrors")) {
            std::array<PointCovariance, 4> errors{};
            if (markErrorsValue(*v, errors))
                members.markErrors = errors;
            else
                unusable("markErrors");
        }
        if (const auto* v = find("reference")) {
            PlaneReference reference;
            if (referenceValue(*v, reference)) {
                reference.item = referenceItem;
                members.reference = reference;
            } else {
                unusable("reference");
            }
        }
        // applyMembers does not read these two, so a value of another type merely leaves them
        // empty and is not listed in unusable.
        for (const auto& [name, out] : {std::pair{"width", &members.width}, std::pair{"height", &members.height}})
            if (const auto* v = find(name); v && v->IsNumber())
                *out = v->GetDouble();
    } catch (...) {
        // Out of memory on a huge file: what was gathered stays.
    }
    return members;
}

// Reads the file at path and passes its bytes to applyRecordText. When there is no file, or path
// names a folder, it returns a default result and leaves fields untouched, the rectangle included.
RecordReadResult readRecordFile(const std::string& path, RecordFields& fields, const NumberFormat& format)
{
    if (!regularFileExists(path))
        return {};
    std::string bytes;
    int errnoValue = 0;
    bool read = false;
    try {
        read = readWholeFile(path, bytes, errnoValue);
    } catch (...) {
        // read is still false here, so running out of memory is reported below like any other read
        // error instead of leaving the function as an exception.
        errnoValue = ENOMEM;
    }
    if (!read) {
        // applyRecordText, which otherwise sees to the rectangle, is not reached on this path.
        deriveRectFromMarks(fields);
        return {RecordReadStatus::Unreadable, std::generic_category().message(errnoValue)};
    }
    return applyRecordText(bytes, fields, format);
}

// The suffix goes after the whole name: "a.json" gives "a.json.unreadable". The name is fixed, so
// a later copy replaces an earlier one.
std::string unreadableCopyPath(const std::string& recordPath)
{
    return recordPath + ".unreadable";
}

// Copies the record's bytes, undecoded, to the path unreadableCopyPath gives and leaves the record
// itself in place. Without a record it does nothing. A failure to read or write throws FileError,
// so a normal return means that any record found has been copied.
void keepUnreadableRecord(const std::string& recordPath)
{
    if (!regularFileExists(recordPath))
        return;
    std::string bytes;
    int errnoValue = 0;
    if (!readWholeFile(recordPath, bytes, errnoValue))
        throw FileError(openFileErrorText(recordPath, errnoValue));
    // The copy is written under a temporary name and then renamed, so an earlier copy stays whole
    // until the new one is complete.
    replaceFileContents(unreadableCopyPath(recordPath), bytes);
}

// True when both paths lead to one file, or would where letter case does not count, so that
// writing the record would replace the photo. The names are compared first, which also works
// before the record exists.
bool recordClashesWithPhoto(const std::string& imagePath, const std::string& recordPath)
{
    // The record path differs from the photo's only in its extension, so equal but for letter
    // case means the photo's extension is ".json" in some case.
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    // The sizes must match first, because std::equal reads as many characters from recordPath as
    // imagePath has. lower changes only A to Z, so the bytes of other letters must be identical.
    if (imagePath.size() == recordPath.size()
        && std::equal(imagePath.begin(), imagePath.end(), recordPath.begin(),
                      [&](char a, char b) { return lower(static_cast<unsigned char>(a)) == lower(static_cast<unsigned char>(b)); }))
        return true;
    // Two names of one file (a hard or symbolic link).
    struct stat photo {}, record {};
    // Inode numbers are unique only within one file system, so the device has to match as well. If
    // either file cannot be examined, for instance a record not yet saved, the answer is false.
    return ::stat(imagePath.c_str(), &photo) == 0 && ::stat(recordPath.c_str(), &record) == 0
           && photo.st_dev == record.st_dev && photo.st_ino == record.st_ino;
}
