#pragma once

// The units lengths and areas are shown in. Every value is kept in centimetres (square
// centimetres for areas), as the record has them, and converted only to be shown.

#include "core/sizecalc.h"

#include <optional>
#include <string>
#include <string_view>

enum class LengthUnit {
    Millimetre,
    Centimetre,
    Metre,
    Inch,
    FootInch,  // feet and inches to the sixteenth; areas in square feet
};

// The unit a user of a metric or an imperial locale expects first.
LengthUnit defaultLengthUnit(bool metricLocale);

// The unit's key in the settings file ("mm", "cm", "m", "in", "ft-in") and back.
std::string_view lengthUnitKey(LengthUnit unit);
std::optional<LengthUnit> lengthUnitFromKey(std::string_view key);

// The unit's symbol as shown after a number ("mm", "cm", "m", "in"; "ft" for feet and inches)
// and its square ("mm²", "cm²", "m²", "in²", "ft²").
std::string_view lengthSymbol(LengthUnit unit);
std::string_view areaSymbol(LengthUnit unit);

// "1.234 ± 0.003 m": the value in the unit, to as many decimals as one significant digit of
// the error needs (none to four), with the locale's decimal separator. In feet and inches the
// value is rounded to the nearest sixteenth of an inch, "3' 4 5/16\"", and the error up to a
// sixteenth at the least, "± 3/16\"". A non-finite error reads "± ?".
std::string formatLength(double cm, double errorCm, LengthUnit unit, const NumberFormat& format);

// The same for an area given in square centimetres, in the unit's square.
std::string formatArea(double cm2, double errorCm2, LengthUnit unit, const NumberFormat& format);

// Feet, inches and sixteenths, as formatLength writes them: "3' 4 5/16\"", "11 1/2\"", "0\"".
std::string formatFeetInches(double inches);
