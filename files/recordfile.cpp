/*
 * Turns RecordValues into the record's text and hands it to replaceFileContents, and converts
 * between numbers, kind names and their written forms. composeRecord fixes the order of the
 * members and drives a RecordWriter, which keeps the text, the nesting depth and whether a
 * separator is due. Each value follows a call to name or element, and each open needs its matching
 * close, because the writer checks neither. Floating-point members go through formatRecordFloat,
 * which ignores the locale, while formatGeneral serves the number boxes and applies the user's
 * decimal separator.
 */
#include "files/recordfile.h"

#include "files/jsonparse.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

constexpr std::string_view LineEnd = "\r\n";
constexpr std::string_view ResultUnit = " cm";


// Writes the lines of the record's one fixed shape: every container over several lines,
// two spaces per level.
class RecordWriter {
public:
    std::string text;

    // Adds the bracket where the text stands, so a nested container follows name() or element() on
    // the same line. Setting first keeps a comma from appearing before the container's first
    // entry.
    void open(char bracket)
    {
        text += bracket;
        text += LineEnd;
        ++depth;
        first = true;
    }

    // The closed container is itself an entry of its parent, so first becomes false and the next
    // sibling gets a comma. That is why one flag is enough for all levels. An empty container has
    // a blank line between its brackets, as open and close each add a line end.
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
        appendJsonString(text, memberName);
        text += " : ";
    }

    // Starts the next element of an array.
    void element()
    {
        // The separator goes before an entry, not after it, so the last one is never followed by a
        // comma, which JSON forbids.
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

// An item's numbers in cm and cm², errors two standard deviations, as its kind has them.
void writeItemResult(RecordWriter& w, ItemKind kind, const ItemResult& r)
{
    switch (kind) {
    case ItemKind::Segment:
    case ItemKind::Polyline:
        w.number("length", r.lengthCm);
        w.number("lengthError", r.lengthErrorCm);
        break;
    case ItemKind::Rectangle:
        w.number("width", r.widthCm);
        w.number("widthError", r.widthErrorCm);
        w.number("height", r.heightCm);
        w.number("heightError", r.heightErrorCm);
        // A rectangle also gets the polygon's members, so it ends with area and perimeter after
        // its sides. For both closed kinds lengthCm is written as the perimeter.
        [[fallthrough]];
    case ItemKind::Polygon:
        w.number("area", r.areaCm2);
        w.number("areaError", r.areaErrorCm2);
        w.number("perimeter", r.lengthCm);
        w.number("perimeterError", r.lengthErrorCm);
        break;
    case ItemKind::Target:
        break;
    }
}

}  // namespace

std::string_view recordKindName(ItemKind kind)
{
    switch (kind) {
    case ItemKind::Segment: return "segment";
    case ItemKind::Polyline: return "polyline";
    case ItemKind::Polygon: return "polygon";
    case ItemKind::Rectangle: return "rectangle";
    case ItemKind::Target: break;
    }
    return {};
}

std::optional<ItemKind> recordKindFromName(std::string_view name)
{
    // Searches through recordKindName so that both directions share one set of names. Target is
    // left out because its name is empty and would otherwise match an empty input.
    for (const ItemKind kind : {ItemKind::Segment, ItemKind::Polyline, ItemKind::Polygon, ItemKind::Rectangle})
        if (recordKindName(kind) == name)
            return kind;
    return std::nullopt;
}

std::string formatRecordFloat(double value)
{
    // Handled before to_chars, which would write NaN as letters that JSON does not allow. The
    // comparison with 0.0 also holds for -0.
    if (std::isnan(value) || value == 0.0)
        return "0.0000000000000000E+000";
    if (std::isinf(value))
        value = std::copysign(std::numeric_limits<double>::max(), value);

    // to_chars is locale independent and rounds correctly: "d.dddddddddddddddde[+-]XX".
    char buffer[64];
    // Precision 16 counts the digits after the point, giving 17 in all, enough to read back the
    // same double. The longest result has 24 characters, so the buffer cannot run out.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 16);
    const std::string_view digits(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = digits.find('e');
    std::string text(digits.substr(0, e));
    text += 'E';
    text += digits[e + 1];
    const std::string_view exponent = digits.substr(e + 2);
    // to_chars writes at least two exponent digits, and this pads them to three: "01" gets one
    // zero, "300" none. The min keeps the unsigned subtraction from wrapping.
    text.append(3 - std::min<std::size_t>(exponent.size(), 3), '0');
    text += exponent;
    return text;
}

std::string formatGeneral(double value, const NumberFormat& format)
{
    if (value == 0.0)
        value = 0.0;  // no "-0" in a box
    char buffer[64];
    // Fifteen digits hide binary rounding noise: 0.1 + 0.2 shows as 0.3.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    // Near the largest double, 15 digits round up past it and would read back as no number;
    // there the shortest exact form is shown instead.
    double check = 0.0;
    // The largest double becomes 1.79769313486232e+308, which is above the range. The test against
    // 1.0 keeps tiny values out, because from_chars reports underflow with the same error code.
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
    // The unit includes its leading space, and a text without it is parsed unchanged.
    if (labelText.ends_with(ResultUnit))
        labelText.remove_suffix(ResultUnit.size());
    return textToNumber(labelText, format);
}

std::string composeRecord(const RecordValues& values)
{
    RecordWriter w;
    // Only a starting size: a longer text makes the string grow as usual.
    w.text.reserve(1024 + values.description.size() * 2);
    w.open('{');
    if (values.hasKValue)
        w.number("kValue", values.kValue);
    w.number("width", values.width);
    w.number("height", values.height);
    if (values.hasDistance)
        w.number("distance", values.distance);
    if (values.hasVAngle)
        w.number("vAngle", values.vAngle);
    w.name("latitude");
    // Written directly as a bare 0, since number() would give it the long exponent form.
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
    appendJsonString(w.text, values.description);
    if (const auto& p = values.perspective) {
        w.number("perspectiveWidth", p->widthCm);
        w.number("perspectiveWidthError", p->widthErrorCm);
        w.number("perspectiveHeight", p->heightCm);
        w.number("perspectiveHeightError", p->heightErrorCm);
        w.number("squareness", p->squarenessDeg);
    }
    if (!values.measurements.empty()) {
        w.name("measurements");
        w.open('[');
        for (std::size_t i = 0; i < values.measurements.size(); ++i) {
            const MeasurementItem& item = values.measurements[i];
            w.element();
            w.open('{');
            w.name("label");
            appendJsonString(w.text, item.label);
            w.name("kind");
            appendJsonString(w.text, recordKindName(item.kind));
            w.name("points");
            w.open('[');
            for (const MarkPoint& point : item.points) {
                w.element();
                w.open('{');
                w.number("x", point.x);
                w.number("y", point.y);
                w.close('}');
            }
            w.close(']');
            // The results may be fewer than the items, so the index is checked first. An item
            // without a usable result still gets its label, kind and points.
            if (i < values.measurementResults.size() && values.measurementResults[i].ok())
                writeItemResult(w, item.kind, values.measurementResults[i]);
            // Here "reference" is just a flag on the item. The sizes follow once, in the object of
            // the same name at the top level.
            if (values.reference && values.reference->item == int(i)) {
                w.name("reference");
                w.text += "true";
            }
            w.close('}');
        }
        w.close(']');
    }
    if (values.distanceError)
        w.number("distanceError", *values.distanceError);
    if (values.kValueError)
        w.number("kValueError", *values.kValueError);
    if (const auto& errors = values.markErrors) {
        w.name("markErrors");
        w.open('[');
        for (const PointCovariance& c : *errors) {
            w.element();
            w.open('{');
            w.number("xx", c.xx);
            w.number("xy", c.xy);
            w.number("yy", c.yy);
            w.close('}');
        }
        w.close(']');
    }
    if (const auto& r = values.reference) {
        w.name("reference");
        w.open('{');
        w.number("width", r->widthCm);
        w.number("height", r->heightCm);
        w.number("tolerance", r->toleranceCm);
        w.close('}');
    }
    w.close('}');
    w.text += LineEnd;
    // text is a member of w, not a local variable, so without std::move the return would copy it.
    return std::move(w.text);
}

void writeRecordFile(const std::string& path, const RecordValues& values)
{
    writeRecordFile(path, values, WriteProbe());
}

void writeRecordFile(const std::string& path, const RecordValues& values, const WriteProbe& probe)
{
    // The whole text is composed before the call starts, so an exception while composing leaves
    // the file at path untouched.
    replaceFileContents(path, composeRecord(values), probe);
}
