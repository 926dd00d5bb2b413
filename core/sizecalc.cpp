/*
 * Reads the typed inputs under the locale's separators and turns the measurement rectangle into a
 * size in centimetres. Text becomes a number by swapping the decimal separator for a point and
 * applying a strict grammar; formatting swaps it back. Unreadable text counts as 0, so for K and
 * distance it meets the same check as a zero. Sizes come from measureRect and not from the marks,
 * so the rectangle must be up to date before calculateSize runs.
 */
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
    // The sign is taken off here because from_chars accepts no leading plus.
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

    // from_chars does not take "5." or ".5"; give it the digits it expects. The text is built
    // by appending pieces: GCC 12 at -O3 reports a false -Wrestrict inside string::insert.
    const std::string_view number = s.substr(numberStart);
    std::string text;
    text.reserve(number.size() + 2);
    if (const auto dot = number.find('.'); dot == std::string_view::npos) {
        text.append(number);
    } else {
        // Pads both sides of the point: ".5" becomes "0.5", "5." becomes "5.0" and "5.e3" becomes
        // "5.0e3".
        if (dot == 0)
            text.push_back('0');
        text.append(number.substr(0, dot + 1));
        if (dot + 1 == number.size() || !isDigit(number[dot + 1]))
            text.push_back('0');
        text.append(number.substr(dot + 1));
    }
    double parsed = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // Grammatical text can still be out of range, such as "1e999"; it fails here and value stays
    // untouched.
    if (ec != std::errc() || end != text.data() + text.size())
        return false;
    value = negative ? -parsed : parsed;
    return true;
}

// The text with its first occurrence of from replaced by to, built by appending (see above).
std::string replaceFirst(std::string_view text, std::string_view from, std::string_view to)
{
    const auto pos = from.empty() || from == to ? std::string_view::npos : text.find(from);
    if (pos == std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(text.size() - from.size() + to.size());
    out.append(text.substr(0, pos));
    out.append(to);
    out.append(text.substr(pos + from.size()));
    return out;
}

}  // namespace

bool tryTextToNumber(std::string_view text, const NumberFormat& format, double& value)
{
    const std::string& dec = format.decimalSeparator.empty() ? std::string(".") : format.decimalSeparator;
    const std::string& thou = format.thousandsSeparator;
    // Grouped numbers are refused, not stripped: with a comma for thousands, "1,234" fails instead
    // of being taken for 1.234 or 1234.
    if (!thou.empty() && thou != dec && text.find(thou) != std::string_view::npos)
        return false;
    // With a decimal comma, "1,5" reads as 1.5 but "1.5" is refused. Only the first comma is
    // swapped, so "1,2,3" fails the grammar.
    if (dec != "." && text.find('.') != std::string_view::npos)
        return false;
    const std::string s = replaceFirst(text, dec, ".");
    std::size_t first = 0;
    std::size_t last = s.size();
    // Trims blanks and control characters. Without the unsigned cast, bytes of 128 and up could be
    // negative and be trimmed as well.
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
    // The largest double needs 309 digits before the point, so sign, point and two decimals still
    // fit the buffer.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    const std::string_view text = ec == std::errc() ? std::string_view(buffer, end) : std::string_view("0.00");
    return replaceFirst(text, ".", format.decimalSeparator.empty() ? "." : format.decimalSeparator);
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
    // The order of the checks decides the message when several things are wrong: photo, then
    // inputs, then marks.
    if (k <= 0 || distance <= 0) {
        result.message = MsgEnterValidInputs;
        return result;
    }
    const MeasureRect& r = state.measureRect;
    const double widthPixels = r.right - r.left;
    const double heightPixels = r.bottom - r.top;
    // The rectangle is not normalised, so marks that cross over give a negative side and end here.
    if (widthPixels <= 0 || heightPixels <= 0) {
        result.message = MsgAdjustMarks;
        return result;
    }
    // At 2 m with K 0.0005, 1000 pixels give 2 * 100 * 0.0005 * 1000 = 100 cm.
    result.widthCm = ((distance * 100) * k) * widthPixels;
    const double angle = textToNumber(inputs.vAngleText, format);
    const double c = std::cos(angle * 0.017453292519943295);
    // Dividing by the cosine undoes the foreshortening of the height: 60 degrees doubles it, while
    // an empty or unreadable angle counts as 0 and leaves it as it is.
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
    // The same tests as the first two in calculateSize, without the one on the marks, so crossed
    // marks still pass here and get their message there.
    return k > 0 && distance > 0;
}
