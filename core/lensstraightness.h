#pragma once

// Which lens correction the photo's own edges confirm. A lens database is measured on raw
// files and a profile on one camera, but the photo at hand may come from a camera that
// corrected its JPEG already: only the target's fitted sides tell. Each candidate correction
// is judged by how straight it makes the sides (the rms distance of the kept edges from a
// straight line, once undistorted by it); a correction is used only where it makes them
// straighter than none by more than the noise of that measure.

#include "core/cameramodel.h"
#include "core/edgefit.h"

#include <functional>
#include <vector>

// The rms distance, in the candidate's corrected pixels, of the edges of each side from the
// straight line fitted to that side's own edges once lens (null: none) has undistorted them.
// Sides of fewer than three edges count for nothing; NaN where no side has enough or an edge
// has no corrected image.
double sidesStraightnessRms(const std::vector<std::vector<MarkPoint>>& sides, const LensCorrection* lens);

enum class LensVerdict {
    NotJudged,           // one candidate only, or no side was fitted: the choice stands
    CorrectionStraighter,  // the chosen correction makes the sides straighter than none
    NoneStraighter,      // no correction did by more than the noise: none is used
};

struct LensJudgement {
    LensVerdict verdict = LensVerdict::NotJudged;
    int chosen = 0;              // index among the candidates
    std::vector<double> rmsPx;   // each candidate's straightness; NaN where not told
    double marginPx = 0.0;       // by how much a correction must beat none
};

// candidates[i] null is no correction, which must be among them for a judgment; the
// edges are the kept edges of each fitted side, photo pixels. fallback is the choice where
// nothing can be judged.
LensJudgement judgeLensBySides(const std::vector<std::vector<MarkPoint>>& sides,
                               const std::vector<const LensCorrection*>& candidates, int fallback = 0);

struct LensFitChoice {
    LensJudgement judgement;
    EdgeFitResult fit;  // the fit through the chosen candidate
};

// Fits the marks through each candidate (fit does it through one, null: none), judges them
// on the edges the fits found (each side's from the fit that kept most of it, so that every
// candidate is weighed on the same edges) and returns the chosen candidate's fit. One
// candidate is fitted and not judged. The window's Fit Marks to Edges and the report's
// --fit-edges both decide so.
LensFitChoice fitChoosingLens(const std::vector<const LensCorrection*>& candidates,
                              const std::function<EdgeFitResult(const LensCorrection*)>& fit, int fallback = 0);
