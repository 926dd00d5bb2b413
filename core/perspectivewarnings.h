#pragma once

#include "core/perspective.h"

#include <bitset>
#include <cstddef>

// What a perspective result may warn of; the window puts each into words.
enum class PerspectiveWarning {
    NotSquare,         // the corners are more than SquarenessWarningDeg from square
    VAngleMismatch,    // the implied vertical angle is more than VAngleWarningDeg from the record's
    ErrorUnderstated,  // the target spans too few pixels for the error to be trusted
    MarksMirrored,     // the marks run counter-clockwise: width and height may be swapped
    MarksOutsidePhoto, // a mark lies beyond the photo's edge
    Count,
};

class PerspectiveWarnings {
public:
    bool has(PerspectiveWarning warning) const { return bits_.test(std::size_t(warning)); }
    void set(PerspectiveWarning warning) { bits_.set(std::size_t(warning)); }
    bool any() const { return bits_.any(); }
    bool operator==(const PerspectiveWarnings&) const = default;

private:
    std::bitset<std::size_t(PerspectiveWarning::Count)> bits_;
};

// The warnings a solved result deserves against the record's vertical angle; none when the
// result is not ok.
PerspectiveWarnings perspectiveWarnings(const PerspectiveResult& result, double recordVAngleDeg);

// How far the implied vertical angle lies from the record's, in degrees.
double vAngleGapDeg(const PerspectiveResult& result, double recordVAngleDeg);
