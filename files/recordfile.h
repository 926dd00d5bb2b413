#pragma once

#include "core/measurement.h"
#include "core/sizecalc.h"

#include <array>
#include <string>
#include <string_view>

// The numbers and text that one record file holds, as the writer takes them.
struct RecordValues {
    double kValue = 0.0;
    double width = 0.0;
    double height = 0.0;
    double distance = 0.0;
    double vAngle = 0.0;
    std::array<MarkPoint, 4> marks{};
    MeasureRect measureRect;
    std::string description;  // UTF-8
};

// What reading a record file may change: the box texts as shown, the marks and the rectangle.
struct RecordFields {
    std::string kValueText;
    std::string distanceText;
    std::string vAngleText;
    std::string description;
    std::array<MarkPoint, 4> marks{};
    MeasureRect measureRect;
};

// The number a result label shows ("2000.00 cm" -> 2000); 0 when empty or not a number.
double resultLabelNumber(std::string_view labelText, const NumberFormat& format);

// The record file's exact text: 2-space layout, CR LF line ends, 17-digit float form.
std::string composeRecord(const RecordValues& values);

// Replaces the file at path with composeRecord(values). The old file survives any failure.
// Throws FileError("Unable to create file \"<path>\": <cause>").
void writeRecordFile(const std::string& path, const RecordValues& values);

// Applies a record file's bytes onto fields as far as they are usable, then derives the
// rectangle from the marks unless the file's own rectangle was applied. Never throws.
void applyRecordText(std::string_view bytes, RecordFields& fields, const NumberFormat& format);

// Reads the file at path into fields; a missing file changes nothing, an unreadable one
// only re-derives the rectangle. Never throws.
void readRecordFile(const std::string& path, RecordFields& fields, const NumberFormat& format);
