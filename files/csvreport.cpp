#include "files/csvreport.h"

#include <charconv>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace {

constexpr std::string_view RecordEnd = "\r\n";

std::string shortest(double value)
{
    char buffer[64];
    // Shortest exact digits, plain decimals unless the exponent form is much shorter.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general);
    return ec == std::errc() ? std::string(buffer, end) : std::string();
}

std::string fixed3(double value)
{
    if (!std::isfinite(value))
        return {};  // an error that cannot be told
    return formatFixed(value, 3, NumberFormat{".", ""});
}

// fields as one record; extra fields, where given, after them.
std::string joined(std::initializer_list<std::string> fields, const std::vector<std::string>& extra = {})
{
    std::string line;
    bool first = true;
    for (const std::string& field : fields) {
        if (!first)
            line += ',';
        first = false;
        line += csvField(field);
    }
    for (const std::string& field : extra)
        line += ',' + csvField(field);
    line += RecordEnd;
    return line;
}

}  // namespace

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

std::string csvHeader(bool edgeFit)
{
    return joined({"file", "description", "kValue", "distance", "vAngle", "width", "height", "perspectiveWidth",
                   "perspectiveWidthError", "perspectiveHeight", "perspectiveHeightError", "squareness",
                   "impliedVAngle", "impliedHAngle", "status"},
                  edgeFit ? std::vector<std::string>{"edgeFit", "edgeResidual"}
                          : std::vector<std::string>{});
}

std::string csvRow(const ReportRow& row, bool edgeFit)
{
    const bool r = row.recordRead;
    const bool s = row.solved;
    const PerspectiveResult& p = row.perspective;
    return joined({row.file, r ? row.description : "", r ? shortest(row.kValue) : "", r ? shortest(row.distance) : "",
                   r ? shortest(row.vAngle) : "", r && row.width ? shortest(*row.width) : "",
                   r && row.height ? shortest(*row.height) : "", s ? fixed3(p.widthCm) : "",
                   s ? fixed3(p.widthErrorCm) : "", s ? fixed3(p.heightCm) : "", s ? fixed3(p.heightErrorCm) : "",
                   s ? fixed3(p.squarenessDeg) : "", s ? fixed3(p.impliedVAngleDeg) : "",
                   s ? fixed3(p.impliedHAngleDeg) : "", row.status},
                  edgeFit ? std::vector<std::string>{row.edgeFit,
                                                               row.edgeResidual ? fixed3(*row.edgeResidual) : ""}
                          : std::vector<std::string>{});
}
