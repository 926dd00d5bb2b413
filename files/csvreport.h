#pragma once

#include "files/folderreport.h"

#include <string>
#include <string_view>

// The report as CSV (RFC 4180): UTF-8, CR LF after every record, "." as the decimal point,
// a field in double quotes (its quotes doubled) where it holds a comma, a quote or a line
// break. The record's own numbers are written in their shortest exact form (0.0005, 20);
// derived sizes and angles with three decimals (0.01 mm, 0.001 degree). Columns that do not
// apply to a row (no record, no solution) are empty.

// The header record; with edgeFit, the columns edgeFit and edgeResidual follow the others.
std::string csvHeader(bool edgeFit = false);

// One photo's record.
std::string csvRow(const ReportRow& row, bool edgeFit = false);

// field as RFC 4180 wants it.
std::string csvField(std::string_view field);
