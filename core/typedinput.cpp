#include "core/typedinput.h"

#include <cctype>
#include <cmath>

namespace {

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && static_cast<unsigned char>(text.front()) < 33)
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) < 33)
        text.remove_suffix(1);
    return text;
}

bool isDigit(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// True when the one "." in text could group thousands: one to three digits (after a sign, the
// first not 0) before it, exactly three after it, and nothing but an exponent after those.
bool couldGroupThousands(std::string_view text, std::size_t dot)
{
    std::size_t start = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    const std::size_t before = dot - start;
    // A leading group never starts with 0: "0.001" can only be a decimal.
    if (before < 1 || before > 3 || text[start] == '0')
        return false;
    for (std::size_t i = start; i < dot; ++i)
        if (!isDigit(text[i]))
            return false;
    std::size_t after = dot + 1;
    std::size_t digits = 0;
    while (after < text.size() && isDigit(text[after])) {
        ++after;
        ++digits;
    }
    return digits == 3 && (after == text.size() || text[after] == 'e' || text[after] == 'E');
}

}  // namespace

TypedNumber readTypedNumber(std::string_view typed, TypedQuantity quantity, const NumberFormat& format)
{
    TypedNumber result;
    const std::string_view text = trimmed(typed);
    if (text.empty()) {
        result.refusal = TypedRefusal::Empty;
        return result;
    }
    const std::string dec = format.decimalSeparator.empty() ? std::string(".") : format.decimalSeparator;
    std::string own(text);
    double value = 0.0;
    bool read = tryTextToNumber(own, format, value);
    if (!read && dec != ".") {
        // A "." typed where the user's format has another decimal separator, as numbers
        // copied from elsewhere come: taken as the decimal point when nothing else can be meant.
        const std::size_t dot = text.find('.');
        const bool oneDot = dot != std::string_view::npos && text.find('.', dot + 1) == std::string_view::npos;
        if (oneDot && text.find(dec) == std::string_view::npos) {
            if (format.thousandsSeparator == "." && couldGroupThousands(text, dot)) {
                result.refusal = TypedRefusal::Ambiguous;
                return result;
            }
            own = std::string(text.substr(0, dot)) + dec + std::string(text.substr(dot + 1));
            read = tryTextToNumber(own, format, value);
        }
    }
    if (!read || !std::isfinite(value)) {
        result.refusal = TypedRefusal::NotANumber;
        return result;
    }
    if (quantity == TypedQuantity::VAngle) {
        if (!(std::fabs(value) < 90.0)) {
            result.refusal = TypedRefusal::AngleOutOfRange;
            return result;
        }
    } else if (!(value > 0.0)) {
        result.refusal = TypedRefusal::NotAboveZero;
        return result;
    }
    result.value = value;
    result.text = own;
    return result;
}
