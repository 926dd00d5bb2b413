// The document's fit of its marks to the photo's edges, and the step of the history it makes.

#include "app/markfitting.h"

#include "app/measurementdocument.h"
#include "image/markfit.h"

#include <algorithm>
#include <cmath>

FitMarksCommand::FitMarksCommand(MeasurementDocument& document, FittedMarks before, FittedMarks after)
    : StepCommand(UndoStep{UndoStep::Kind::FitMarks, -1, ItemKind::Target})
    , document_(document)
    , before_(std::move(before))
    , after_(std::move(after))
{
}

void FitMarksCommand::undo()
{
    document_.applyFittedMarks(before_.marks, before_.covariance);
}

void FitMarksCommand::redo()
{
    document_.applyFittedMarks(after_.marks, after_.covariance);
}

EdgeFitResult MeasurementDocument::fitMarksToEdges()
{
    EdgeFitResult result;
    result.marks = state_.marks;
    if (!state_.imageLoaded || photo_.isNull())
        return result;
    // A drag under way ends first, so that the fit is a step after it.
    endMarkDrag();
    endNudgeRun();

    // The band must reach the edge from the least precisely placed mark.
    std::optional<double> placementError = 0.0;
    for (std::size_t k = 0; k < 4; ++k) {
        const PointCovariance& c = markCovariance_[k];
        if (placementKnown_[k] && placementError)
            placementError = std::max(*placementError, std::sqrt(std::max(c.xx, c.yy)));
        else
            placementError.reset();
    }
    const MarkFitOptions options =
        markFitOptions(placementError, lens_.source == LensCorrectionSource::None ? nullptr : &lens_.correction);
    result = ::fitMarksToEdges(photo_, state_.marks, options);

    FittedMarks before{takeSnapshot(state_), markCovariance_};
    MeasurementState fitted = state_;
    FittedMarks after{{}, markCovariance_};
    bool moved = false;
    for (std::size_t k = 0; k < 4; ++k) {
        if (!result.cornerFitted[k])
            continue;
        fitted.marks[k] = result.marks[k];
        after.covariance[k] = result.cornerCovariance[k];
        moved = true;
    }
    if (!moved)
        return result;
    updateMeasureRect(fitted);
    after.marks = takeSnapshot(fitted);
    // The push runs redo, which puts the fitted marks in place.
    undoStack_.push(new FitMarksCommand(*this, std::move(before), std::move(after)));
    return result;
}

void MeasurementDocument::applyFittedMarks(const MarkSnapshot& snapshot, const std::array<PointCovariance, 4>& covariance)
{
    markCovariance_ = covariance;
    placementKnown_.fill(true);
    marksPlaced_ = true;  // fitted at the user's command: the marks are the user's now
    restoreSnapshot(state_, snapshot);
    emit marksChanged();
    updatePerspective();
}
