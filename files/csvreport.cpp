#include "files/csvreport.h"

#include "files/recordfile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace {

constexpr std::string_view RecordEnd = "\r\n";
constexpr std::string_view ReplacementCharacter = "\xEF\xBF\xBD";

std::string shortest(double value)
{
    if (!std::isfinite(value))
        return {};
    char buffer[64];
    // Shortest exact digits, plain decimals unless the exponent form is much shorter.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general);
    return ec == std::errc() ? std::string(buffer, end) : std::string();
}

std::string shortest(const std::optional<double>& value)
{
    return value ? shortest(*value) : std::string();
}

std::string fixed3(double value)
{
    if (!std::isfinite(value))
        return {};  // an error that cannot be told
    return formatFixed(value, 3, NumberFormat{".", ""});
}

std::string fixedN(double value, int decimals)
{
    if (!std::isfinite(value))
        return {};
    return formatFixed(value, decimals, NumberFormat{".", ""});
}

// The decimals that show an error's first two significant digits, and never more than K's
// first six: an error of nothing (marks taken as exact) would ask for endless digits.
int kDecimals(double k, double error)
{
    const int ofError = int(std::ceil(-std::log10(std::max(error, 1e-300)))) + 1;
    const int ofK = int(std::ceil(-std::log10(std::max(std::fabs(k), 1e-300)))) + 5;
    return std::clamp(std::min(ofError, ofK), 0, 16);
}

// One cell of a row: text to guard, or a number written as it is.
struct Cell {
    std::string value;
    bool text = false;
};

Cell text(std::string value) { return {std::move(value), true}; }
Cell number(std::string value) { return {std::move(value), false}; }

// cells as one record; extra cells, where given, after them.
std::string joined(std::initializer_list<Cell> cells, const std::vector<Cell>& extra = {})
{
    std::string line;
    bool first = true;
    for (const Cell& cell : cells) {
        if (!first)
            line += ',';
        first = false;
        line += cell.text ? csvTextField(cell.value) : csvField(cell.value);
    }
    for (const Cell& cell : extra)
        line += ',' + (cell.text ? csvTextField(cell.value) : csvField(cell.value));
    line += RecordEnd;
    return line;
}

// The length of the well-formed UTF-8 sequence at the start of s, or 0 when there is none
// (then its first byte starts a maximal invalid subpart, replaced as one).
std::size_t validSequence(std::string_view s, std::size_t& invalidLength)
{
    const auto byte = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b0 = byte(0);
    invalidLength = 1;
    if (b0 < 0x80)
        return b0 == 0 ? 0 : 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0)
            low = 0xA0;  // no overlong forms
        if (b0 == 0xED)
            high = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0)
            low = 0x90;
        if (b0 == 0xF4)
            high = 0x8F;  // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= s.size())
            return 0;
        const unsigned char b = byte(i);
        if (i == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF))
            return 0;
        invalidLength = i + 1;  // a truncated sequence is replaced as a whole
    }
    return length;
}

}  // namespace

std::string validUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        std::size_t invalidLength = 1;
        const std::size_t valid = validSequence(text, invalidLength);
        if (valid) {
            out.append(text.substr(0, valid));
            text.remove_prefix(valid);
        } else {
            out += ReplacementCharacter;
            text.remove_prefix(std::min(invalidLength, text.size()));
        }
    }
    return out;
}

std::string csvField(std::string_view field)
{
    if (field.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(field);
    std::string quoted = "\"";
    for (const char c : field) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string csvTextField(std::string_view text)
{
    std::string cell = validUtf8(text);
    // A spreadsheet would evaluate these as a formula; the apostrophe makes it show the text.
    if (!cell.empty() && std::string_view("=+-@\t\r").find(cell.front()) != std::string_view::npos)
        cell.insert(cell.begin(), '\'');
    return csvField(cell);
}

std::string csvHeader(bool edgeFit)
{
    std::vector<Cell> last = edgeFit ? std::vector<Cell>{text("edgeFit"), text("edgeResidual")} : std::vector<Cell>{};
    last.push_back(text("impliedK"));
    last.push_back(text("impliedKError"));
    return joined({text("file"), text("description"), text("kValue"), text("distance"), text("vAngle"),
                   text("width"), text("height"), text("perspectiveWidth"), text("perspectiveWidthError"),
                   text("perspectiveHeight"), text("perspectiveHeightError"), text("squareness"),
                   text("impliedVAngle"), text("impliedHAngle"), text("status"), text("lensCorrection"),
                   text("kSource")},
                  last);
}

std::string csvRow(const ReportRow& row, bool edgeFit)
{
    const bool r = row.recordRead;
    const bool s = row.solved;
    const PerspectiveResult& p = row.perspective;
    std::vector<Cell> last = edgeFit ? std::vector<Cell>{text(row.edgeFit),
                                                         number(row.edgeResidual ? fixed3(*row.edgeResidual) : "")}
                                     : std::vector<Cell>{};
    // K to two digits of its ±.
    const bool implied = s && row.impliedK && row.impliedKError;
    const int decimals = implied ? kDecimals(*row.impliedK, *row.impliedKError) : 0;
    last.push_back(number(implied ? fixedN(*row.impliedK, decimals) : ""));
    last.push_back(number(implied ? fixedN(*row.impliedKError, decimals) : ""));
    return joined({text(row.file), text(r ? row.description : ""), number(r ? shortest(row.kValue) : ""),
                   number(r ? shortest(row.distance) : ""), number(r ? shortest(row.vAngle) : ""),
                   number(r ? shortest(row.width) : ""), number(r ? shortest(row.height) : ""),
                   number(s ? fixed3(p.widthCm) : ""), number(s ? fixed3(p.widthErrorCm) : ""),
                   number(s ? fixed3(p.heightCm) : ""), number(s ? fixed3(p.heightErrorCm) : ""),
                   number(s ? fixed3(p.squarenessDeg) : ""), number(s ? fixed3(p.impliedVAngleDeg) : ""),
                   number(s ? fixed3(p.impliedHAngleDeg) : ""), text(row.status), text(row.lensCorrection),
                   text(row.kSource)},
                  last);
}

std::string csvMeasurementHeader()
{
    return joined({text("file"), text("item"), text("label"), text("kind"), text("length"), text("lengthError"),
                   text("width"), text("widthError"), text("height"), text("heightError"), text("area"),
                   text("areaError"), text("scaleSource"), text("status")});
}

namespace {

std::string itemRow(const ReportRow& row, std::size_t index, const std::string& label, std::string_view kind,
                    ItemKind itemKind, const ItemResult& r, const std::string& status)
{
    const bool ok = r.ok();
    const bool closed = itemKind != ItemKind::Segment && itemKind != ItemKind::Polyline;
    const bool sides = itemKind == ItemKind::Rectangle || itemKind == ItemKind::Target;
    const auto value = [ok](bool applies, double v) { return number(ok && applies ? fixed3(v) : ""); };
    return joined({text(row.file), number(std::to_string(index)), text(label), text(std::string(kind)),
                   value(true, r.lengthCm), value(true, r.lengthErrorCm), value(sides, r.widthCm),
                   value(sides, r.widthErrorCm), value(sides, r.heightCm), value(sides, r.heightErrorCm),
                   value(closed, r.areaCm2), value(closed, r.areaErrorCm2), text(ok ? row.kSource : ""), text(status)});
}

}  // namespace

std::string csvMeasurementRows(const ReportRow& row)
{
    // The target's status is the photo's; a solved row without a lens chooser took the record's K.
    ReportRow named = row;
    if (named.solved && named.kSource.empty())
        named.kSource = "record";
    std::string text = itemRow(named, 0, "", "target", ItemKind::Target,
                               row.solved ? row.targetItem : ItemResult{}, row.status);
    for (std::size_t i = 0; i < row.items.size(); ++i) {
        const ItemResult result = i < row.itemResults.size() ? row.itemResults[i] : ItemResult{};
        text += itemRow(named, i + 1, row.items[i].label, recordKindName(row.items[i].kind), row.items[i].kind, result,
                        std::string(itemStatusText(result)));
    }
    return text;
}
