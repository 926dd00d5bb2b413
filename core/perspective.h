#pragma once

#include "core/cameramodel.h"
#include "core/measurement.h"
#include "core/sizecalc.h"

#include <array>
#include <optional>
#include <string>

// True size of the marked target, taking the camera's perspective into account.
//
// The camera is a pinhole with its principal point at the centre of the upright photo and a
// focal length of 1 / K image pixels. Camera axes: x to the right, y down, z along the optical
// axis. The four marks are taken as the corners of a flat rectangle (0 top-left, 1 top-right,
// 2 bottom-right, 3 bottom-left), scaled so that its centre lies at the record's distance from
// the camera.

struct PerspectiveInput {
    std::array<MarkPoint, 4> marks{};  // image pixels of the upright photo
    double imageWidth = 0.0;           // upright photo size, pixels
    double imageHeight = 0.0;
    double kValue = 0.0;               // size per image pixel per metre of distance
    double distance = 0.0;             // metres from the camera to the target's centre
    // How precisely each mark was placed: one standard deviation of its error along x and
    // along y, image pixels (see markPlacementPrecision). A record's marks count 1 pixel.
    std::array<double, 4> markPrecision{1.0, 1.0, 1.0, 1.0};
};

enum class PerspectiveStatus {
    Ok,
    InputsNotPositive,  // K or distance not above zero
    NotRectangle,       // the marks cannot be a rectangle in front of this camera
};

// Why the error of a solved result could not be told (its errors then infinite).
enum class ErrorUnknown {
    None,
    MarksTooClose,      // two marks within a few hundredths of a pixel of each other
    MarksNearlyInLine,  // three marks so nearly on one line that a hundredth of a pixel breaks the rectangle
    OutOfRange,         // the sides change too fast with the marks for the error to be held in a double
};

// What one side's ± is made of: two standard deviations from each source alone, cm. The
// total is their root sum of squares, the sources taken as independent.
struct ErrorParts {
    double marks = 0.0;     // the marks' placement
    double distance = 0.0;  // the camera distance
    double k = 0.0;         // K, or the lens's own focal length
    double angle = 0.0;     // the vertical angle; the solve in perspective does not use it
    double reference = 0.0; // a reference's size, where one gives the plane its scale
};

struct PerspectiveResult {
    PerspectiveStatus status = PerspectiveStatus::InputsNotPositive;
    double widthCm = 0.0;
    double heightCm = 0.0;
    // Two standard deviations for independent errors of markPrecision[i] image pixels in
    // each coordinate of mark i; infinite where a mark moved that little breaks the rectangle.
    double widthErrorCm = 0.0;
    double heightErrorCm = 0.0;
    ErrorUnknown errorUnknown = ErrorUnknown::None;  // why the errors are infinite, where they are
    // What the errors are made of (solvePerspectiveWithInputErrors); all 0 from the solves
    // that count the marks alone.
    ErrorParts widthParts;
    ErrorParts heightParts;
    // True when the sides bend so much within the marks' error that the first-order errors above
    // understate the real spread: a target only a few dozen pixels across, or seen so nearly
    // front-on that its tilt or turn cannot be told from the marks.
    bool errorUnderstated = false;
    // True when the marks run counter-clockwise in the photo, as in a mirror: the solve still
    // gives a rectangle, but what it calls width may be the target's height and the other way.
    bool marksMirrored = false;
    // True when a mark lies beyond the photo's edge by more than half a pixel: the solve
    // extends the photo's pinhole out there, but nothing of the photo shows the corner.
    bool marksOutsidePhoto = false;
    double squarenessDeg = 0.0;     // angle at corner 0 minus 90; positive when obtuse
    // The camera's pitch and turn against the target's plane, in the camera's own axes, with m
    // the plane's unit normal pointing away from the camera: vertical atan2(m.y, m.z), what an
    // inclinometer on the camera reads (a camera pitched up 40 degrees at a vertical wall
    // gives 40 wherever the wall sits in the photo), positive when the target's top leans
    // away; horizontal atan2(-m.x, m.z), positive when its right side is farther away.
    double impliedVAngleDeg = 0.0;
    double impliedHAngleDeg = 0.0;
    // False where the plane is known only from a reference of known size and no focal length
    // is known: the angles then say nothing.
    bool anglesKnown = true;

    bool ok() const { return status == PerspectiveStatus::Ok; }
};

// Beyond these the window warns: misplaced marks, a target that is not rectangular, a wrong
// K, or a record whose vertical angle does not fit the photo.
inline constexpr double SquarenessWarningDeg = 1.5;
inline constexpr double VAngleWarningDeg = 5.0;

// Solves the marks as a rectangle in perspective, with the uncertainty of its sides.
PerspectiveResult solvePerspective(const PerspectiveInput& input);

// The same without the uncertainty (both errors 0): what a drag or a Monte-Carlo run needs
// per sample.
PerspectiveResult solvePerspectiveGeometry(const PerspectiveInput& input);

// The same through a lens: the marks stay where they are in the photo, and the rays through
// them are taken after the lens's distortion is undone, with its pinhole where it has one.
PerspectiveResult solvePerspective(const PerspectiveInput& input, const LensCorrection& lens);
PerspectiveResult solvePerspectiveGeometry(const PerspectiveInput& input, const LensCorrection& lens);

// A point in camera coordinates, metres: x right, y down, z along the optical axis.
struct CameraPoint {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// The target's four corners as solvePerspective finds them (lens may be null for the ideal
// pinhole); empty wherever it finds no rectangle.
std::optional<std::array<CameraPoint, 4>> solveTargetCorners(const PerspectiveInput& input, const LensCorrection* lens);

// The ray through a pixel of the photo, with z = 1, in the camera that input and lens
// describe; empty where the lens gives the pixel no image.
std::optional<CameraPoint> rayThroughPixel(const PerspectiveInput& input, const LensCorrection* lens, MarkPoint pixel);

// Why a hundredth of a pixel's move of a mark breaks the rectangle the marks give: too close
// together, or three of them almost on one line.
ErrorUnknown errorUnknownCause(const std::array<MarkPoint, 4>& marks);

// Makes both errors of result infinite, for the cause.
void setErrorUnknown(PerspectiveResult& result, ErrorUnknown cause);

// "101.3 ± 0.2 cm": the value to as many decimals as the error needs (one to three) with the
// locale's separator; "101.3 cm ± ?" when the error is not finite.
std::string formatWithError(double value, double error, const NumberFormat& format);

// The decimals formatWithError gives a value with this error: one significant digit of the
// error, one to three decimals.
int errorDecimals(double error);

// Fixed point with the given decimals and the locale's separator; never "-0.0".
std::string formatFixed(double value, int decimals, const NumberFormat& format);
