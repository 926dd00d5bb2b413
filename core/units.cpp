/*
 * Turns lengths and areas held in centimetres into display text with their error, and maps units
 * to and from their settings keys. Lengths and areas are divided by the unit's size first, so the
 * decimals follow the error as seen in that unit. Feet and inches take another path: value and
 * error become whole counts of sixteenths, which are then split into feet, inches and a reduced
 * fraction. The functions share no state and can be called in any order.
 */
#include "core/units.h"

#include "core/perspective.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

namespace {

constexpr double CmPerInch = 2.54;

// Centimetres per unit of length.
double cmPer(LengthUnit unit)
{
    switch (unit) {
    case LengthUnit::Millimetre: return 0.1;
    case LengthUnit::Centimetre: return 1.0;
    case LengthUnit::Metre: return 100.0;
    case LengthUnit::Inch: return CmPerInch;
    case LengthUnit::FootInch: return 12 * CmPerInch;
    }
    // Reached only by a value outside the enum; centimetres here match the fallbacks of
    // lengthUnitKey and areaSymbol.
    return 1.0;
}

// One significant digit of the error decides the decimals: 0.2 -> 1, 0.04 -> 2, 3 -> 0.
int decimalsFor(double error)
{
    // A zero error would make the logarithm infinite, which cannot be cast to int; zero, negative
    // and NaN errors get one decimal.
    if (!(error > 0) || !std::isfinite(error))
        return 1;
    // An error of 30 gives -1, held at 0; an error of 0.00001 gives 5, held at 4.
    return std::clamp(static_cast<int>(std::ceil(-std::log10(error))), 0, 4);
}

std::string withError(double value, double error, std::string_view symbol, const NumberFormat& format)
{
    std::string text;
    if (!std::isfinite(error)) {
        text = formatFixed(value, 1, format) + " ± ?";
    } else {
        // Value and error share the decimals: an error of 0.3 cm gives one, the same error as
        // 0.003 m gives three.
        const int decimals = decimalsFor(error);
        text = formatFixed(value, decimals, format) + " ± " + formatFixed(error, decimals, format);
    }
    text += ' ';
    text += symbol;
    return text;
}

// Inches as a whole number and sixteenths, the fraction reduced: 4 5/16, 1/2, 3.
std::string inchesText(std::int64_t sixteenths)
{
    const std::int64_t whole = sixteenths / 16;
    std::int64_t numerator = sixteenths % 16;
    std::string text;
    // A zero whole part is left out before a fraction, but a length of nothing still reads 0.
    if (whole > 0 || numerator == 0)
        text = std::to_string(whole);
    if (numerator > 0) {
        std::int64_t denominator = 16;
        const std::int64_t divisor = std::gcd(numerator, denominator);
        numerator /= divisor;
        denominator /= divisor;
        if (!text.empty())
            text += ' ';
        text += std::to_string(numerator) + "/" + std::to_string(denominator);
    }
    return text;
}

}  // namespace

LengthUnit defaultLengthUnit(bool metricLocale) { return metricLocale ? LengthUnit::Centimetre : LengthUnit::FootInch; }

std::string_view lengthUnitKey(LengthUnit unit)
{
    switch (unit) {
    case LengthUnit::Millimetre: return "mm";
    case LengthUnit::Centimetre: return "cm";
    case LengthUnit::Metre: return "m";
    case LengthUnit::Inch: return "in";
    case LengthUnit::FootInch: return "ft-in";
    }
    return "cm";
}

std::optional<LengthUnit> lengthUnitFromKey(std::string_view key)
{
    // A new unit must join this list too, or its key reads back as nullopt. The match is exact.
    for (const LengthUnit unit : {LengthUnit::Millimetre, LengthUnit::Centimetre, LengthUnit::Metre, LengthUnit::Inch,
                                  LengthUnit::FootInch})
        if (lengthUnitKey(unit) == key)
            return unit;
    return std::nullopt;
}

std::string_view lengthSymbol(LengthUnit unit)
{
    return unit == LengthUnit::FootInch ? std::string_view("ft") : lengthUnitKey(unit);
}

std::string_view areaSymbol(LengthUnit unit)
{
    switch (unit) {
    case LengthUnit::Millimetre: return "mm²";
    case LengthUnit::Centimetre: return "cm²";
    case LengthUnit::Metre: return "m²";
    case LengthUnit::Inch: return "in²";
    case LengthUnit::FootInch: return "ft²";
    }
    return "cm²";
}

std::string formatFeetInches(double inches)
{
    const bool negative = inches < 0;
    // Beyond about 10^14 inches a sixteenth no longer fits the count; such a length is no
    // measurement on a wall anyway.
    const double sixteenthsValue = std::min(std::round(std::fabs(inches) * 16), 1e15);
    const auto sixteenths = static_cast<std::int64_t>(sixteenthsValue);
    const std::int64_t feet = sixteenths / (12 * 16);
    // Rounding came before this split, so 11.99 inches makes 192 sixteenths and reads 1', never
    // 12".
    const std::int64_t rest = sixteenths % (12 * 16);
    // A negative length that rounds to zero sixteenths loses its sign.
    std::string text = negative && sixteenths > 0 ? "-" : "";
    if (feet > 0) {
        text += std::to_string(feet) + "'";
        if (rest == 0)
            return text;
        text += ' ';
    }
    return text + inchesText(rest) + "\"";
}

std::string formatLength(double cm, double errorCm, LengthUnit unit, const NumberFormat& format)
{
    if (unit != LengthUnit::FootInch)
        return withError(cm / cmPer(unit), errorCm / cmPer(unit), lengthSymbol(unit), format);
    const std::string value = std::isfinite(cm) ? formatFeetInches(cm / CmPerInch) : formatFixed(cm, 1, format);
    if (!std::isfinite(errorCm))
        return value + " ± ?";
    // The error rounds up: a sixteenth at the least, never a promise of none.
    const double sixteenths = std::max(1.0, std::ceil(errorCm / CmPerInch * 16 - 1e-9));
    return value + " ± " + inchesText(static_cast<std::int64_t>(std::min(sixteenths, 1e15))) + "\"";
}

std::string formatArea(double cm2, double errorCm2, LengthUnit unit, const NumberFormat& format)
{
    // For FootInch this is 30.48 squared, so areas read as decimal square feet: 1858.0608 cm² is 2
    // ft².
    const double per = cmPer(unit) * cmPer(unit);
    return withError(cm2 / per, errorCm2 / per, areaSymbol(unit), format);
}
