#pragma once

#include "core/measurement.h"

#include <string>
#include <string_view>

// The user's number format, read once at start-up. Separators are UTF-8 text
// (a locale may use a multi-byte group separator such as U+202F).
struct NumberFormat {
    std::string decimalSeparator = ".";
    std::string thousandsSeparator = ",";
};

// Reads a number as the user would type it; text that is not one gives 0.
// Rejects text holding the thousands separator, and "." where the decimal separator is another.
double textToNumber(std::string_view text, const NumberFormat& format);

// Like textToNumber, but tells "not a number" apart from 0.
bool tryTextToNumber(std::string_view text, const NumberFormat& format, double& value);

// Fixed point with two decimals and the locale's separator, no grouping: "2000.00".
std::string formatFixed2(double value, const NumberFormat& format);

// The result labels' text: "%.2f cm".
std::string formatCentimetres(double value, const NumberFormat& format);

inline constexpr std::string_view MsgLoadImageFirst = "Load an image first";
inline constexpr std::string_view MsgEnterValidInputs = "Enter valid K value and distance";
inline constexpr std::string_view MsgAdjustMarks = "Adjust marks to define the target area";

// The texts of the three input boxes at the moment of calculation.
struct SizeInputs {
    std::string kText;
    std::string distanceText;
    std::string vAngleText;
};

struct SizeResult {
    bool ok = false;
    std::string_view message;  // the refusal to show when !ok
    double widthCm = 0.0;
    double heightCm = 0.0;
};

// The whole calculation behind the Calculate button, without any window.
SizeResult calculateSize(const MeasurementState& state, const SizeInputs& inputs,
                         const NumberFormat& format);

// True when the silent, automatic path should run calculateSize: a photo is open and
// K and distance are both above zero.
bool autoCalculateApplies(const MeasurementState& state, const SizeInputs& inputs,
                          const NumberFormat& format);
