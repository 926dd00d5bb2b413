#include "files/recordfile.h"

#include "files/fileerror.h"
#include "files/jsonparse.h"
#include "files/textencoding.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>
#include <sys/stat.h>
#include <system_error>

namespace {

constexpr std::string_view LineEnd = "\r\n";
constexpr std::string_view ResultUnit = " cm";

void appendEscaped(std::string& out, std::string_view text)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case 0x08: out += "\\b"; break;
        case 0x09: out += "\\t"; break;
        case 0x0A: out += "\\n"; break;
        case 0x0C: out += "\\f"; break;
        case 0x0D: out += "\\r"; break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out += Hex[byte >> 4];
                out += Hex[byte & 0xF];
            } else {
                out += c;  // non-ASCII bytes stay raw UTF-8
            }
        }
    }
    out += '"';
}

// Writes the lines of the record's one fixed shape: every container over several lines,
// two spaces per level.
class RecordWriter {
public:
    std::string text;

    void open(char bracket)
    {
        text += bracket;
        text += LineEnd;
        ++depth;
        first = true;
    }

    void close(char bracket)
    {
        text += LineEnd;
        --depth;
        indent();
        text += bracket;
        first = false;
    }

    // Starts the next member of an object: separator, indentation, name and " : ".
    void name(std::string_view memberName)
    {
        element();
        appendEscaped(text, memberName);
        text += " : ";
    }

    // Starts the next element of an array.
    void element()
    {
        if (!first) {
            text += ',';
            text += LineEnd;
        }
        first = false;
        indent();
    }

    void number(std::string_view memberName, double value)
    {
        name(memberName);
        text += formatRecordFloat(value);
    }

private:
    void indent() { text.append(static_cast<std::size_t>(depth) * 2, ' '); }

    int depth = 0;
    bool first = true;
};

// A plain decimal number with "." as decimal point: [+-]digits[.digits][(e|E)[+-]digits],
// nothing around it.
bool tryPlainDecimal(std::string_view text, double& value)
{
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
        return !std::isnan(number);  // NaN: a number beyond the range of a double
    }
    if (value.IsBool()) {
        number = value.GetBool() ? 1.0 : 0.0;
        return true;
    }
    if (value.IsString()) {
        const std::string_view text(value.GetString(), value.GetStringLength());
        return tryPlainDecimal(text, number) || tryTextToNumber(text, format, number);
    }
    return false;
}

// A member's value as text; false when its type cannot stand for text.
bool textValue(const rapidjson::Value& value, std::string& text)
{
    if (value.IsString()) {
        text.assign(value.GetString(), value.GetStringLength());
        return true;
    }
    if (value.IsBool()) {
        text = value.GetBool() ? "True" : "False";
        return true;
    }
    if (value.IsInt64()) {
        text = std::to_string(value.GetInt64());
        return true;
    }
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
    value = 0.0;
    const auto member = object.FindMember(memberName);
    if (member == object.MemberEnd() || !member->value.IsNumber())
        return true;
    value = member->value.GetDouble();
    return !std::isnan(value);
}

void deriveRectFromMarks(RecordFields& fields)
{
    MeasurementState state;
    state.marks = fields.marks;
    updateMeasureRect(state);
    fields.measureRect = state.measureRect;
}

struct ApplyOutcome {
    bool rectApplied = false;
    const char* stoppedAt = nullptr;  // the member whose value could not be used
};

// Applies the members of a top-level object in a fixed order, whatever their order in the
// file, stopping at the first one whose value cannot be used.
ApplyOutcome applyMembers(const rapidjson::Value& root, RecordFields& fields, const NumberFormat& format)
{
    const auto find = [&root](const char* memberName) -> const rapidjson::Value* {
        const auto member = root.FindMember(memberName);
        return member == root.MemberEnd() ? nullptr : &member->value;
    };
    const auto stop = [](const char* memberName) { return ApplyOutcome{false, memberName}; };

    double number = 0.0;
    if (const auto* v = find("kValue")) {
        if (!numericValue(*v, format, number))
            return stop("kValue");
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
        const rapidjson::SizeType count = std::min<rapidjson::SizeType>(v->Size(), 4);
        for (rapidjson::SizeType i = 0; i < count; ++i) {
            const rapidjson::Value& point = (*v)[i];
            MarkPoint mark;
            if (!point.IsObject() || !coordinate(point, "x", mark.x) || !coordinate(point, "y", mark.y))
                return stop("markPoints");
            fields.marks[i] = mark;
        }
    }
    if (const auto* v = find("measureRect")) {
        MeasureRect r;
        if (!v->IsObject() || !coordinate(*v, "left", r.left) || !coordinate(*v, "top", r.top)
            || !coordinate(*v, "right", r.right) || !coordinate(*v, "bottom", r.bottom))
            return stop("measureRect");
        fields.measureRect = r;
        return {true, nullptr};
    }
    return {};
}

bool onlyWhitespace(std::string_view text)
{
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

std::string formatRecordFloat(double value)
{
    if (std::isnan(value) || value == 0.0)
        return "0.0000000000000000E+000";
    if (std::isinf(value))
        value = std::copysign(std::numeric_limits<double>::max(), value);

    // to_chars is locale independent and rounds correctly: "d.dddddddddddddddde[+-]XX".
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 16);
    const std::string_view digits(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = digits.find('e');
    std::string text(digits.substr(0, e));
    text += 'E';
    text += digits[e + 1];
    const std::string_view exponent = digits.substr(e + 2);
    text.append(3 - std::min<std::size_t>(exponent.size(), 3), '0');
    text += exponent;
    return text;
}

std::string formatGeneral(double value, const NumberFormat& format)
{
    if (value == 0.0)
        value = 0.0;  // no "-0" in a box
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    // Near the largest double, 15 digits round up past it and would read back as no number;
    // there the shortest exact form is shown instead.
    double check = 0.0;
    if (std::fabs(value) > 1.0
        && std::from_chars(buffer, result.ptr, check).ec == std::errc::result_out_of_range)
        result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::string& separator = format.decimalSeparator.empty() ? std::string(".") : format.decimalSeparator;
    if (separator != ".")
        if (const auto dot = text.find('.'); dot != std::string::npos)
            text.replace(dot, 1, separator);
    return text;
}

double resultLabelNumber(std::string_view labelText, const NumberFormat& format)
{
    if (labelText.ends_with(ResultUnit))
        labelText.remove_suffix(ResultUnit.size());
    return textToNumber(labelText, format);
}

std::string composeRecord(const RecordValues& values)
{
    RecordWriter w;
    w.text.reserve(1024 + values.description.size() * 2);
    w.open('{');
    w.number("kValue", values.kValue);
    w.number("width", values.width);
    w.number("height", values.height);
    w.number("distance", values.distance);
    w.number("vAngle", values.vAngle);
    w.name("latitude");
    w.text += '0';
    w.name("longitude");
    w.text += '0';
    w.name("markPoints");
    w.open('[');
    for (const MarkPoint& mark : values.marks) {
        w.element();
        w.open('{');
        w.number("x", mark.x);
        w.number("y", mark.y);
        w.close('}');
    }
    w.close(']');
    w.name("measureRect");
    w.open('{');
    w.number("left", values.measureRect.left);
    w.number("top", values.measureRect.top);
    w.number("right", values.measureRect.right);
    w.number("bottom", values.measureRect.bottom);
    w.close('}');
    w.name("description");
    appendEscaped(w.text, values.description);
    w.close('}');
    w.text += LineEnd;
    return std::move(w.text);
}

void writeRecordFile(const std::string& path, const RecordValues& values)
{
    writeRecordFile(path, values, WriteProbe());
}

void writeRecordFile(const std::string& path, const RecordValues& values, const WriteProbe& probe)
{
    replaceFileContents(path, composeRecord(values), probe);
}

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
                if (message.ends_with('.'))
                    message.pop_back();
                result.reason = "not valid JSON, line " + std::to_string(error.line) + ": " + message;
            }
        } else if (!document.IsObject()) {
            result = {RecordReadStatus::Unreadable, "it holds no JSON object"};
        } else {
            const ApplyOutcome outcome = applyMembers(document, fields, format);
            rectApplied = outcome.rectApplied;
            if (outcome.stoppedAt)
                result = {RecordReadStatus::Partial,
                          "\"" + std::string(outcome.stoppedAt) + "\" holds a value that cannot be used"};
        }
    } catch (...) {
        // Out of memory on a huge file: what was applied stays applied, as for a bad member.
        result = {RecordReadStatus::Unreadable, "not enough memory to read it"};
    }
    if (!rectApplied)
        deriveRectFromMarks(fields);
    return result;
}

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
        errnoValue = ENOMEM;
    }
    if (!read) {
        deriveRectFromMarks(fields);
        return {RecordReadStatus::Unreadable, std::generic_category().message(errnoValue)};
    }
    return applyRecordText(bytes, fields, format);
}

std::string unreadableCopyPath(const std::string& recordPath)
{
    return recordPath + ".unreadable";
}

void keepUnreadableRecord(const std::string& recordPath)
{
    if (!regularFileExists(recordPath))
        return;
    std::string bytes;
    int errnoValue = 0;
    if (!readWholeFile(recordPath, bytes, errnoValue))
        throw FileError(openFileErrorText(recordPath, errnoValue));
    replaceFileContents(unreadableCopyPath(recordPath), bytes);
}

bool recordClashesWithPhoto(const std::string& imagePath, const std::string& recordPath)
{
    // The record path differs from the photo's only in its extension, so equal but for letter
    // case means the photo's extension is ".json" in some case.
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    if (imagePath.size() == recordPath.size()
        && std::equal(imagePath.begin(), imagePath.end(), recordPath.begin(),
                      [&](char a, char b) { return lower(static_cast<unsigned char>(a)) == lower(static_cast<unsigned char>(b)); }))
        return true;
    // Two names of one file (a hard or symbolic link).
    struct stat photo {}, record {};
    return ::stat(imagePath.c_str(), &photo) == 0 && ::stat(recordPath.c_str(), &record) == 0
           && photo.st_dev == record.st_dev && photo.st_ino == record.st_ino;
}
