// The document's fit of its marks to the photo's edges, and the step of the history it makes.

#include "app/markfitting.h"

#include "app/measurementdocument.h"
#include "image/markfit.h"

#include <algorithm>
#include <cmath>

FitMarksCommand::FitMarksCommand(MeasurementDocument& document, FittedMarks before, FittedMarks after)
    : QUndoCommand(QStringLiteral("Fit Marks to Edges"))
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
    FittedLens lensBefore{lens_, lensJudgement_, lensChoice_};
    // The fitted sides judge the lens's candidates, as the report's --fit-edges does.
    std::vector<const LensCorrection*> candidates;
    int current = 0;
    for (std::size_t i = 0; i < lensCandidates_.size(); ++i) {
        const PhotoLens& c = lensCandidates_[i];
        candidates.push_back(c.source == LensCorrectionSource::None ? nullptr : &c.correction);
        if (c.source == lens_.source && c.profile == lens_.profile)
            current = int(i);
    }
    if (candidates.empty())
        candidates.push_back(lens_.source == LensCorrectionSource::None ? nullptr : &lens_.correction);
    LensFitChoice choice = fitChoosingLens(
        candidates,
        [&](const LensCorrection* lens) {
            return ::fitMarksToEdges(photo_, state_.marks, markFitOptions(placementError, lens));
        },
        current);
    result = std::move(choice.fit);
    bool lensChanged = false;
    if (lensCandidates_.size() > 1) {
        lensJudgement_ = choice.judgement;
        lensChanged = choice.judgement.chosen != current;
        lens_ = lensCandidates_[std::size_t(choice.judgement.chosen)];
        emit this->lensChanged();
    }

    FittedMarks before{takeSnapshot(state_), markCovariance_, std::move(lensBefore)};
    MeasurementState fitted = state_;
    FittedMarks after{{}, markCovariance_, FittedLens{lens_, lensJudgement_, lensChoice_}};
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
    if (lens && lens->choice == lensChoice_) {
        const bool changed = lens->lens.source != lens_.source || lens->lens.profile != lens_.profile
                             || lens->judgement.verdict != lensJudgement_.verdict;
        lens_ = lens->lens;
        lensJudgement_ = lens->judgement;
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
