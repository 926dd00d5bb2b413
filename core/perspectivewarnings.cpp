/*
 * Turns a solved perspective result into the set of warnings it deserves. The tests are
 * independent, so several can be set at once, and a failed solve returns the empty set before its
 * angles are read.
 */
#include "core/perspectivewarnings.h"

#include <cmath>

double vAngleGapDeg(const PerspectiveResult& result, double recordVAngleDeg)
{
    return std::fabs(result.impliedVAngleDeg - recordVAngleDeg);
}

PerspectiveWarnings perspectiveWarnings(const PerspectiveResult& result, double recordVAngleDeg)
{
    PerspectiveWarnings warnings;
    if (!result.ok())
        return warnings;
    // Strictly greater: a deviation exactly at the limit, either way, raises nothing.
    if (std::fabs(result.squarenessDeg) > SquarenessWarningDeg)
        warnings.set(PerspectiveWarning::NotSquare);
    if (vAngleGapDeg(result, recordVAngleDeg) > VAngleWarningDeg)
        warnings.set(PerspectiveWarning::VAngleMismatch);
    if (result.errorUnderstated)
        warnings.set(PerspectiveWarning::ErrorUnderstated);
    if (result.marksMirrored)
        warnings.set(PerspectiveWarning::MarksMirrored);
    if (result.marksOutsidePhoto)
        warnings.set(PerspectiveWarning::MarksOutsidePhoto);
    return warnings;
}
