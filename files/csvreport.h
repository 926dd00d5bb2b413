#pragma once

#include "files/folderreport.h"

#include <string>
#include <string_view>

// The report as CSV (RFC 4180): UTF-8, CR LF after every record, "." as the decimal point,
// a field in double quotes (its quotes doubled) where it holds a comma, a quote or a line
// break. The record's own numbers are written in their shortest exact form (0.0005, 20);
// derived sizes and angles with three decimals (0.01 mm, 0.001 degree). Columns that do not
// apply to a row (no record, no solution) are empty, and so is a number that cannot be written
// (beyond the range of a double). Text cells (file, description, status) are made valid UTF-8,
// NUL and every invalid sequence becoming U+FFFD, and one that a spreadsheet would take for a
// formula (starting with "=", "+", "-", "@", a tab or a carriage return) gets a leading "'".
// Numeric cells are never changed that way.
// A file of the report starts with CsvByteOrderMark, before the header: without it the common
// spreadsheets take the bytes for the system's 8-bit code page and mangle every accent.
// Sizes and their errors are centimetres; an error is two standard deviations.

inline constexpr std::string_view CsvByteOrderMark = "\xEF\xBB\xBF";

// The header record; with edgeFit, the columns edgeFit and edgeResidual follow the others.
// lensCorrection and kSource name the lens correction and the K of each solved row. Last come
// impliedK and impliedKError: the K the target's corners imply and its ± (two standard
// deviations), to two digits of the ± (at most six of K); empty where the row implies none.
std::string csvHeader(bool edgeFit = false);

// One photo's record.
std::string csvRow(const ReportRow& row, bool edgeFit = false);

// The report of every measurement instead of every photo: one row per item, the target
// (item 0) first, then the record's further measurements in order. Lengths in cm, areas in
// cm², errors two standard deviations; length is the perimeter of polygons, rectangles and the
// target; scaleSource what gave the scale (record, exif, profile).
std::string csvMeasurementHeader();
std::string csvMeasurementRows(const ReportRow& row);

// field as RFC 4180 wants it.
std::string csvField(std::string_view field);

// A text cell: valid UTF-8 and guarded as above, then as RFC 4180 wants it.
std::string csvTextField(std::string_view text);

// text with NUL and each maximal invalid UTF-8 sequence replaced by U+FFFD.
std::string validUtf8(std::string_view text);
