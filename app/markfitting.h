#pragma once

#include "app/photolens.h"
#include "app/undostep.h"
#include "core/edgefit.h"
#include "core/lensstraightness.h"
#include "core/markhistory.h"

#include <array>

class MeasurementDocument;

// The lens a fit left in use, as the fitted sides judged it, and the folder's choice it was
// judged under: undone under another choice, the user's later word stands.
struct FittedLens {
    PhotoLens lens;
    LensJudgement judgement;
    std::string choice;
};

// The marks and their errors as they stand before or after a fit, and the lens.
struct FittedMarks {
    MarkSnapshot marks;
    std::array<PointCovariance, 4> covariance{};
    FittedLens lens;
};

// One fit of the marks to the target's edges as one step of the history, "Fit Marks to
// Edges". It is pushed when the fit is done already; its redo puts the marks where the fit
// left them, which changes nothing then.
class FitMarksCommand : public StepCommand {
public:
    FitMarksCommand(MeasurementDocument& document, FittedMarks before, FittedMarks after);

    void undo() override;
    void redo() override;

private:
    MeasurementDocument& document_;
    FittedMarks before_;
    FittedMarks after_;
};
