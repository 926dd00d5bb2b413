#pragma once

// A reference of known size on the target's plane: a rectangle (the target's four marks, or a
// rectangle item) whose width and height the user knows. Its four corners alone give the
// plane's metric, through the homography from the photo to the known rectangle, so no K and
// no distance are needed. Where K and distance are known as well, the two scales are compared:
// within their ± the results combine both, beyond it the reference alone is used and the
// disagreement (or a reference entered the other way round) is told.

#include "core/planeitem.h"

#include <array>

enum class ReferencePresetId { A4, A3, USLetter, BankCard };

struct ReferencePreset {
    ReferencePresetId id;
    double widthCm;  // landscape: the long side first
    double heightCm;
    double toleranceCm;
};

// The sizes offered by name: A4 297 × 210 mm, A3 420 × 297 mm, US Letter 279.4 × 215.9 mm
// (paper, ±2 mm), a bank card (ISO/IEC 7810 ID-1) 85.60 × 53.98 mm.
const std::array<ReferencePreset, 4>& referencePresets();

// The solve of a plane that has a reference (input.reference set): the target and every
// item measured from the reference's corners, combined with K × distance where they agree.
// The target's errors' parts gain the reference's tolerance (ErrorParts::reference).
PlaneSolve solvePlaneWithReference(const PlaneSolveInput& input);
