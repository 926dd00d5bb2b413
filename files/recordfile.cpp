#include "files/recordfile.h"

#include "files/jsonparse.h"
#include "files/textencoding.h"

#include <charconv>
#include <cmath>
#include <limits>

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
        return true;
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
    if (value.IsNumber()) {
        text = formatRecordFloat(value.GetDouble());
        return true;
    }
    return false;
}

double coordinate(const rapidjson::Value& object, const char* memberName)
{
    const auto member = object.FindMember(memberName);
    if (member == object.MemberEnd() || !member->value.IsNumber())
        return 0.0;
    return member->value.GetDouble();
}

void deriveRectFromMarks(RecordFields& fields)
{
    MeasurementState state;
    state.marks = fields.marks;
    updateMeasureRect(state);
    fields.measureRect = state.measureRect;
}

// Applies the members in a fixed order, whatever their order in the file, stopping at the first
// one whose type cannot be used. Returns true when the stored rectangle was applied.
bool applyMembers(const rapidjson::Value& root, RecordFields& fields, const NumberFormat& format)
{
    if (!root.IsObject())
        return false;
    const auto find = [&root](const char* memberName) -> const rapidjson::Value* {
        const auto member = root.FindMember(memberName);
        return member == root.MemberEnd() ? nullptr : &member->value;
    };

    double number = 0.0;
    if (const auto* v = find("kValue")) {
        if (!numericValue(*v, format, number))
            return false;
        fields.kValueText = formatGeneral(number, format);
    }
    if (const auto* v = find("distance")) {
        if (!numericValue(*v, format, number))
            return false;
        fields.distanceText = formatGeneral(number, format);
    }
    if (const auto* v = find("vAngle")) {
        if (!numericValue(*v, format, number))
            return false;
        fields.vAngleText = formatFixed2(number, format);
    }
    if (const auto* v = find("description")) {
        std::string text;
        if (!textValue(*v, text))
            return false;
        fields.description = std::move(text);
    }
    if (const auto* v = find("markPoints")) {
        if (!v->IsArray())
            return false;
        const rapidjson::SizeType count = std::min<rapidjson::SizeType>(v->Size(), 4);
        for (rapidjson::SizeType i = 0; i < count; ++i) {
            const rapidjson::Value& point = (*v)[i];
            if (!point.IsObject())
                return false;
            fields.marks[i] = MarkPoint{coordinate(point, "x"), coordinate(point, "y")};
        }
    }
    if (const auto* v = find("measureRect")) {
        if (!v->IsObject())
            return false;
        fields.measureRect = MeasureRect{coordinate(*v, "left"), coordinate(*v, "top"),
                                         coordinate(*v, "right"), coordinate(*v, "bottom")};
        return true;
    }
    return false;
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

void applyRecordText(std::string_view bytes, RecordFields& fields, const NumberFormat& format)
{
    bool rectApplied = false;
    try {
        TextEncoding encoding = TextEncoding::Utf8;
        const std::string text = decodeText(bytes, encoding);
        rapidjson::Document document;
        if (parseFirstJsonValue(text, document))
            rectApplied = applyMembers(document, fields, format);
    } catch (...) {
        // Out of memory on a huge file: what was applied stays applied, as for a bad member.
    }
    if (!rectApplied)
        deriveRectFromMarks(fields);
}

void readRecordFile(const std::string& path, RecordFields& fields, const NumberFormat& format)
{
    if (!regularFileExists(path))
        return;
    std::string bytes;
    int errnoValue = 0;
    try {
        if (!readWholeFile(path, bytes, errnoValue)) {
            deriveRectFromMarks(fields);
            return;
        }
    } catch (...) {
        deriveRectFromMarks(fields);
        return;
    }
    applyRecordText(bytes, fields, format);
}
