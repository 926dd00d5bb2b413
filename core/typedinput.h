#pragma once

#include "core/sizecalc.h"

#include <string>
#include <string_view>

// What a number typed into one of the three number boxes is for: each has its own range.
enum class TypedQuantity { KValue, Distance, VAngle };

// Why a typed number cannot be used.
enum class TypedRefusal {
    None,
    Empty,
    NotANumber,
    Ambiguous,       // "1.234" where "." groups thousands: 1234 or 1.234?
    NotAboveZero,    // K and distance scale every size: zero or less measures nothing
    AngleOutOfRange, // the height is divided by the angle's cosine: only -90 < angle < 90
};

struct TypedNumber {
    TypedRefusal refusal = TypedRefusal::None;
    double value = 0.0;
    // With no refusal: the text in the user's own format, which textToNumber reads as value.
    std::string text;
};

// Reads a number the user typed, in the user's format. A "." stands for the decimal separator
// too where the format has another, unless "." also groups thousands and the text could be
// read either way.
TypedNumber readTypedNumber(std::string_view typed, TypedQuantity quantity, const NumberFormat& format);
