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
    document_.applyFittedMarks(before_.marks, before_.covariance, &before_.lens);
}

void FitMarksCommand::redo()
{
    document_.applyFittedMarks(after_.marks, after_.covariance, &after_.lens);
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
    const PhotoLens lensNow = lens();
    const std::vector<PhotoLens>& lensOptions = lensState_.candidates();
    FittedLens lensBefore{lensNow, lensState_.judgement(), lensState_.choice()};
    // The fitted sides judge the lens's candidates, as the report's --fit-edges does.
    std::vector<const LensCorrection*> candidates;
    int current = 0;
    for (std::size_t i = 0; i < lensOptions.size(); ++i) {
        const PhotoLens& c = lensOptions[i];
        candidates.push_back(c.source == LensCorrectionSource::None ? nullptr : &c.correction);
        if (c.source == lensNow.source && c.profile == lensNow.profile)
            current = int(i);
    }
    if (candidates.empty())
        candidates.push_back(lensNow.source == LensCorrectionSource::None ? nullptr : &lensNow.correction);
    LensFitChoice choice = fitChoosingLens(
        candidates,
        [&](const LensCorrection* lens) {
            return ::fitMarksToEdges(photo_, state_.marks, markFitOptions(placementError, lens));
        },
        current);
    result = std::move(choice.fit);
    bool lensChanged = false;
    if (lensOptions.size() > 1) {
        lensChanged = choice.judgement.chosen != current;
        lensState_.setJudged(lensOptions[std::size_t(choice.judgement.chosen)], choice.judgement);
        emit this->lensChanged();
    }

    FittedMarks before{takeSnapshot(state_), markCovariance_, std::move(lensBefore)};
    MeasurementState fitted = state_;
    FittedMarks after{{}, markCovariance_, FittedLens{lens(), lensState_.judgement(), lensState_.choice()}};
    bool moved = false;
    for (std::size_t k = 0; k < 4; ++k) {
        if (!result.cornerFitted[k])
            continue;
        fitted.marks[k] = result.marks[k];
        after.covariance[k] = result.cornerCovariance[k];
        moved = true;
    }
    if (!moved) {
        if (lensChanged)
            updatePerspective();
        return result;
    }
    updateMeasureRect(fitted);
    after.marks = takeSnapshot(fitted);
    // The push runs redo, which puts the fitted marks in place.
    undoStack_.push(new FitMarksCommand(*this, std::move(before), std::move(after)));
    return result;
}

void MeasurementDocument::applyFittedMarks(const MarkSnapshot& snapshot, const std::array<PointCovariance, 4>& covariance,
                                           const FittedLens* lens)
{
    if (lens && lens->choice == lensState_.choice()) {
        const bool changed = lens->lens.source != this->lens().source || lens->lens.profile != this->lens().profile
                             || lens->judgement.verdict != lensState_.judgement().verdict;
        lensState_.setJudged(lens->lens, lens->judgement);
        if (changed)
            emit lensChanged();
    }
    markCovariance_ = covariance;
    placementKnown_.fill(true);
    marksPlaced_ = true;  // fitted at the user's command: the marks are the user's now
    restoreSnapshot(state_, snapshot);
    emit marksChanged();
    updatePerspective();
}
