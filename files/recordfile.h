#pragma once

#include "core/measurement.h"
#include "core/planeitem.h"
#include "core/sizecalc.h"
#include "files/safewrite.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The size in perspective that a record keeps beside the plain result, for other programs:
// never read back, since the marks give it again.
struct RecordPerspective {
    double widthCm = 0.0;
    double widthErrorCm = 0.0;   // two standard deviations
    double heightCm = 0.0;
    double heightErrorCm = 0.0;
    double squarenessDeg = 0.0;  // angle at corner 0 minus 90
};

// The numbers and text that one record file holds, as the writer takes them.
struct RecordValues {
    // Each of the three inputs is written unless its flag is cleared: a record without it.
    bool hasKValue = true;
    bool hasDistance = true;
    bool hasVAngle = true;
    double kValue = 0.0;
    double width = 0.0;
    double height = 0.0;
    double distance = 0.0;
    double vAngle = 0.0;
    std::array<MarkPoint, 4> marks{};
    MeasureRect measureRect;
    std::string description;  // UTF-8
    // When given, "perspectiveWidth", "perspectiveWidthError", "perspectiveHeight",
    // "perspectiveHeightError" and "squareness" follow "description"; without it the record's
    // bytes are exactly those of a record that never had one.
    std::optional<RecordPerspective> perspective;
    // Further measurements on the target's plane, written as "measurements" after every other
    // member, and only when there are any. A result, where one is given for an item (same
    // index) and is usable, follows its points for other programs; reading recomputes it.
    std::vector<MeasurementItem> measurements;
    std::vector<ItemResult> measurementResults;
    // How well the inputs and marks are known, one standard deviation each: "distanceError"
    // (metres), "kValueError" (K's own unit) and "markErrors" (each mark's covariance, image
    // pixels squared, as {"xx", "xy", "yy"}), written last and each only when given.
    std::optional<double> distanceError{};
    std::optional<double> kValueError{};
    std::optional<std::array<PointCovariance, 4>> markErrors{};
    // A reference of known size, written after every other member only when set, as
    // "reference": {"width", "height", "tolerance"} in cm (the tolerance one standard
    // deviation of each side). When it is a further measurement rather than the target,
    // that measurement's entry ends with "reference": true.
    std::optional<PlaneReference> reference{};
};

// The record's names of the kinds a further measurement may have: "segment", "polyline",
// "polygon", "rectangle"; empty for the target, which the record keeps as its marks.
std::string_view recordKindName(ItemKind kind);
std::optional<ItemKind> recordKindFromName(std::string_view name);

// What reading a record file may change: the box texts as shown, the marks and the rectangle.
struct RecordFields {
    std::string kValueText;
    std::string distanceText;
    std::string vAngleText;
    std::string description;
    std::array<MarkPoint, 4> marks{};
    MeasureRect measureRect;
    std::vector<MeasurementItem> measurements;
    // What the record says of its inputs' and marks' errors, where it says it (see RecordValues).
    std::optional<double> distanceError{};
    std::optional<double> kValueError{};
    std::optional<std::array<PointCovariance, 4>> markErrors{};
    std::optional<PlaneReference> reference{};  // see RecordValues
};

// How far reading a record file got.
enum class RecordReadStatus {
    Missing,     // no file at the path: nothing changed
    Complete,    // every member the reader uses was applied
    Partial,     // reading stopped at a member whose value cannot be used; those before it applied
    Unreadable,  // nothing applied: the file cannot be opened, is not JSON or holds no object
};

struct RecordReadResult {
    RecordReadStatus status = RecordReadStatus::Missing;
    // For Partial and Unreadable, why, as a short phrase for the user: "Permission denied",
    // "not valid JSON, line 3: Invalid value", "\"kValue\" holds a value that cannot be used".
    std::string reason;
};

// The number a result label shows ("2000.00 cm" -> 2000); 0 when empty or not a number.
double resultLabelNumber(std::string_view labelText, const NumberFormat& format);

// The record file's number form: 17 significant digits, "-", one digit, ".", 16 digits, "E",
// the exponent's sign and three exponent digits (0.3 -> "2.9999999999999999E-001").
// -0 is written as 0; NaN as 0 and the infinities as the largest finite value of their sign,
// so the file stays valid JSON and reads back.
std::string formatRecordFloat(double value);

// How a number box shows kValue and distance: rounded to 15 significant digits, no trailing
// zeros, the locale's decimal separator; exponent form for very large or small values.
std::string formatGeneral(double value, const NumberFormat& format);

// The record file's exact text: 2-space layout, CR LF line ends, 17-digit float form.
std::string composeRecord(const RecordValues& values);

// Replaces the file at path with composeRecord(values). The old file survives any failure.
// Throws FileError("Unable to create file \"<path>\": <cause>").
void writeRecordFile(const std::string& path, const RecordValues& values);

// The same, with a probe that watches (and in tests may fail) the write of the new file.
void writeRecordFile(const std::string& path, const RecordValues& values, const WriteProbe& probe);

// Applies a record file's bytes onto fields as far as they are usable, then derives the
// rectangle from the marks unless the file's own rectangle was applied. Never throws; the
// result tells how far it got (never Missing).
RecordReadResult applyRecordText(std::string_view bytes, RecordFields& fields, const NumberFormat& format);

// Every member of a record a report shows, each read on its own: unlike applyRecordText, a
// member whose value cannot be used spoils only itself, so a report can show what the record
// did give. Values are as the window would show them.
struct RecordMembers {
    // As applyRecordText tells it for the same bytes: Complete, Partial (reason names the
    // first member, in reading order, whose value cannot be used) or Unreadable.
    RecordReadStatus status = RecordReadStatus::Complete;
    std::string reason;
    std::optional<std::string> kValueText;   // general form
    std::optional<std::string> distanceText;  // general form
    std::optional<std::string> vAngleText;    // two decimals
    std::optional<std::string> description;
    // Only when "markPoints" holds four points, each an object whose "x" and "y" are numbers
    // within the range of a double: the record's own marks, never the default layout.
    std::optional<std::array<MarkPoint, 4>> marks;
    // The stored results where they are JSON numbers; NaN for a number beyond the range of a
    // double.
    std::optional<double> width;
    std::optional<double> height;
    // The further measurements, when "measurements" is usable.
    std::optional<std::vector<MeasurementItem>> measurements;
    // The inputs' and marks' errors, where usable (see RecordValues).
    std::optional<double> distanceError{};
    std::optional<double> kValueError{};
    std::optional<std::array<PointCovariance, 4>> markErrors{};
    std::optional<PlaneReference> reference{};  // see RecordValues
    // Members that are present but whose value cannot be used, in reading order.
    std::vector<std::string> unusable;
};

RecordMembers readRecordMembers(std::string_view bytes, const NumberFormat& format);

// Reads the file at path into fields; a missing file changes nothing, an unreadable one
// only re-derives the rectangle. Never throws; the result tells what happened.
RecordReadResult readRecordFile(const std::string& path, RecordFields& fields, const NumberFormat& format);

// Where a record that could not be read in full keeps its old bytes when a save replaces it.
std::string unreadableCopyPath(const std::string& recordPath);

// Before a save replaces a record that could not be read in full: copies its current bytes
// to unreadableCopyPath(recordPath), replacing an older copy. Nothing to do when the record
// is gone by now. Throws FileError when the bytes cannot be read or the copy not written, so
// that the save stops before anything is lost.
void keepUnreadableRecord(const std::string& recordPath);

// True when a photo's record path would clash with the photo: its name ends in ".json" in any
// letter case (the record would replace it, or on a case-blind disk be it), or the two paths
// name one file.
bool recordClashesWithPhoto(const std::string& imagePath, const std::string& recordPath);
