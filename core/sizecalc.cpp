#include "core/sizecalc.h"

#include <charconv>
#include <cmath>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Strict decimal grammar: [+-] digits [. digits] [(e|E) [+-] digits], with at least one
// mantissa digit. No hex, no inf or nan, no inner blanks.
bool parsePlainDecimal(std::string_view s, double& value)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    const std::size_t numberStart = i;
    std::size_t mantissaDigits = 0;
    while (i < s.size() && isDigit(s[i])) {
        ++i;
        ++mantissaDigits;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) {
            ++i;
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        std::size_t exponentDigits = 0;
        while (i < s.size() && isDigit(s[i])) {
            ++i;
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return false;
    }
    if (i != s.size())
        return false;

    std::string text(s.substr(numberStart));
    // from_chars does not take "5." or ".5"; give it the digits it expects.
    if (!text.empty() && text.front() == '.')
        text.insert(text.begin(), '0');
    if (const auto dot = text.find('.'); dot != std::string::npos
        && (dot + 1 == text.size() || !isDigit(text[dot + 1])))
        text.insert(dot + 1, "0");
    double parsed = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (ec != std::errc() || end != text.data() + text.size())
        return false;
    value = negative ? -parsed : parsed;
    return true;
}

std::string replaceDot(std::string text, const std::string& separator)
{
    if (separator != ".")
        if (const auto dot = text.find('.'); dot != std::string::npos)
            text.replace(dot, 1, separator);
    return text;
}

}  // namespace

bool tryTextToNumber(std::string_view text, const NumberFormat& format, double& value)
{
    const std::string& dec = format.decimalSeparator.empty() ? std::string(".") : format.decimalSeparator;
    const std::string& thou = format.thousandsSeparator;
    if (!thou.empty() && thou != dec && text.find(thou) != std::string_view::npos)
        return false;
    if (dec != "." && text.find('.') != std::string_view::npos)
        return false;
    std::string s(text);
    if (dec != ".")
        if (const auto pos = s.find(dec); pos != std::string::npos)
            s.replace(pos, dec.size(), ".");
    std::size_t first = 0;
    std::size_t last = s.size();
    while (first < last && static_cast<unsigned char>(s[first]) < 33)
        ++first;
    while (last > first && static_cast<unsigned char>(s[last - 1]) < 33)
        --last;
    return parsePlainDecimal(std::string_view(s).substr(first, last - first), value);
}

double textToNumber(std::string_view text, const NumberFormat& format)
{
    double value = 0.0;
    return tryTextToNumber(text, format, value) ? value : 0.0;
}

std::string formatFixed2(double value, const NumberFormat& format)
{
    // to_chars ignores the C locale, so the separator is always ours to place.
    char buffer[400];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    std::string text = ec == std::errc() ? std::string(buffer, end) : std::string("0.00");
    return replaceDot(std::move(text), format.decimalSeparator.empty() ? "." : format.decimalSeparator);
}

std::string formatCentimetres(double value, const NumberFormat& format)
{
    return formatFixed2(value, format) + " cm";
}

SizeResult calculateSize(const MeasurementState& state, const SizeInputs& inputs,
                         const NumberFormat& format)
{
    SizeResult result;
    if (!state.imageLoaded) {
        result.message = MsgLoadImageFirst;
        return result;
    }
    const double k = textToNumber(inputs.kText, format);
    const double distance = textToNumber(inputs.distanceText, format);
    if (k <= 0 || distance <= 0) {
        result.message = MsgEnterValidInputs;
        return result;
    }
    const MeasureRect& r = state.measureRect;
    const double widthPixels = r.right - r.left;
    const double heightPixels = r.bottom - r.top;
    if (widthPixels <= 0 || heightPixels <= 0) {
        result.message = MsgAdjustMarks;
        return result;
    }
    result.widthCm = ((distance * 100) * k) * widthPixels;
    const double angle = textToNumber(inputs.vAngleText, format);
    const double c = std::cos(angle * 0.017453292519943295);
    result.heightCm = (((distance * 100) * k) * heightPixels) / c;
    result.ok = true;
    return result;
}

bool autoCalculateApplies(const MeasurementState& state, const SizeInputs& inputs,
                          const NumberFormat& format)
{
    if (!state.imageLoaded)
        return false;
    const double k = textToNumber(inputs.kText, format);
    const double distance = textToNumber(inputs.distanceText, format);
    return k > 0 && distance > 0;
}
