#pragma once

#include "app/undostep.h"
#include "core/edgefit.h"
#include "core/markhistory.h"


#include <array>

class MeasurementDocument;

// The marks and their errors as they stand before or after a fit.
struct FittedMarks {
    MarkSnapshot marks;
    std::array<PointCovariance, 4> covariance{};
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
