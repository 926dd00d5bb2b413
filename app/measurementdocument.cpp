#include "app/measurementdocument.h"

#include "app/markcommands.h"
#include "core/perspectivecheck.h"
#include "core/markerror.h"
#include "files/fileerror.h"
#include "files/paths.h"
#include "files/settingsfile.h"
#include "image/lensdatabase.h"

#include <QFileInfo>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <utility>

MeasurementDocument::MeasurementDocument(const NumberFormat& format, QObject* parent)
    : QObject(parent)
    , numberFormat_(format)
{
    state_.imageLoaded = false;
    clearMarks(state_);
    undoStack_.setObjectName(QStringLiteral("markHistory"));
    connect(&undoStack_, &QUndoStack::cleanChanged, this, &MeasurementDocument::emitModifiedIfChanged);
    // The reference item keeps its place among the items as others come and go.
    // The reference item keeps its place among the items as others come and go.
    connect(&measurements_, &MeasurementList::itemInserted, this, [this](int index) {
        if (plane_.itemInserted(index, measurements_.at(index)))
            updatePerspective();
    });
    connect(&measurements_, &MeasurementList::itemErased, this, [this](int index, const MeasurementItem& erased) {
        if (plane_.itemErased(index, erased))
            updatePerspective();
    });
    connect(&measurements_, &MeasurementList::itemsChanged, this, &MeasurementDocument::updateItemResults);
    connect(&loader_, &PhotoLoader::stageReady, this, &MeasurementDocument::takeStage);
    connect(&lensState_, &LensState::changed, this, &MeasurementDocument::lensChanged);
    connect(&lensState_, &LensState::databaseLoaded, this, [this] {
        if (hasPhoto()) {
            lensState_.choose(state_.imageWidth, state_.imageHeight);
            updatePerspective();
        }
    });
}

MeasurementDocument::~MeasurementDocument()
{
    loader_.cancel();
    // The commands refer to the document: they go first.
    undoStack_.clear();
}

bool MeasurementDocument::open(const QString& path, QString* error)
{
    openingPath_ = path;
    openShown_ = false;
    lensState_.setOpenedInBackground(false);
    bool opened = false;
    // Nobody else shows the photo: the decoder may reuse its memory, and on failure it stays.
    loader_.open(path, &photo_, [&](PhotoStage stage) {
        opened = stage.kind != PhotoStage::Kind::Failed;
        if (!opened && error)
            *error = stage.error;
        takeStage(std::move(stage));
    });
    return opened;
}

void MeasurementDocument::beginOpen(const QString& path)
{
    openingPath_ = path;
    openShown_ = false;
    lensState_.setOpenedInBackground(true);
    loader_.beginOpen(path, photo_.size());
}

void MeasurementDocument::waitForPhoto() { loader_.waitForPhoto(); }

void MeasurementDocument::startOpen(const QString& path)
{
    // A new photo starts in the fitted view, with no mark active and an empty history.
    if (view_) {
        resetZoom(*view_);
        view_->activeMark = -1;
    }
    dragEdit_ = {};
    undoStack_.clear();
    ++nudgeRun_;
    setRecordNotice(RecordNotice{});  // it told of the record of the photo being replaced
    state_.imagePath = path.toStdString();
    state_.recordPath = changeExtension(state_.imagePath, ".json");
}

void MeasurementDocument::takeStage(PhotoStage stage)
{
    const QString path = openingPath_;
    if (stage.kind == PhotoStage::Kind::Failed) {
        if (!openShown_)
            startOpen(path);
        // The previous photo's pixels and marks stay, unused.
        standIn_ = false;
        state_.imageLoaded = false;
        setPhotoIncomplete(false);
        emit photoChanged();
        forgetMeasurement();
        emit marksChanged();
        updatePerspective();
        markClean();
        openFailure_ = stage.failure;
        emit openFailed(path, stage.error);
        return;
    }
    const bool standIn = stage.kind == PhotoStage::Kind::StandIn;
    if (openShown_) {
        // More of the stand-in, or the full photo in its place; the marks, perhaps moved on
        // it, stay.
        setPhoto(stage.image, stage.incomplete, standIn ? stage.size : QSize());
        return;
    }
    openShown_ = true;
    startOpen(path);
    forgetMeasurement();
    QImage replaced = standIn ? std::exchange(photo_, QImage()) : QImage();
    setPhoto(stage.image, stage.incomplete, standIn ? stage.size : QSize());
    loader_.giveReplaced(std::move(replaced));
    clearMarks(state_);
    placeDefaultMarks(state_);
    readRecord(stage.camera);
    lensState_.takeCamera(stage.camera, folderOfPath(state_.imagePath), state_.imageWidth, state_.imageHeight);
    previousPhotoName_ = QFileInfo(path).fileName();
    previousFolder_ = folderOfPath(state_.imagePath);
    previousCamera_ = stage.camera;
    previousWidth_ = state_.imageWidth;
    previousHeight_ = state_.imageHeight;
    // A measured photo reopens with its measurement, without a word on failure.
    if (marksPlaced_ && recordGaveSizeInputs_ && kValue() > 0 && distance() > 0)
        calculateSize();
    emit marksChanged();
    updatePerspective();
    markClean();
    emit photoOpened(path);
}

void MeasurementDocument::forgetMeasurement()
{
    // Nothing measured on the photo before belongs to this one: its results and placed marks go.
    results_ = {};
    marksPlaced_ = false;
    measurements_.replaceAll({});
    markCovariance_.fill(HandPlacedMark);
    placementKnown_.fill(false);
    emit resultsChanged();
}

void MeasurementDocument::setPhoto(const QImage& photo, bool incomplete, QSize size)
{
    photo_ = photo;
    standIn_ = !size.isEmpty();
    // A cut or damaged file still opens, its missing part grey: say so before anyone
    // measures it.
    setPhotoIncomplete(incomplete);
    state_.imageWidth = standIn_ ? size.width() : photo_.width();
    state_.imageHeight = standIn_ ? size.height() : photo_.height();
    state_.imageLoaded = true;
    emit photoChanged();
    updatePerspective();
}

void MeasurementDocument::readRecord(const CameraInfo& camera)
{
    unreadableRecordPath_.clear();
    // Taken before the read: a change made while it reads shows at the save.
    recordIdentity_ = fileIdentity(state_.recordPath);
    inputState_.setDistanceError(std::nullopt);
    inputState_.setKValueError(std::nullopt);
    markErrorsRead_ = false;
    plane_.readReference(std::nullopt, 0);
    const QString recordName = QFileInfo(recordPath()).fileName();
    // Empty texts and unplaced marks tell afterwards what the record gave: the inputs it lacks
    // may come from the previous photo (a series shot from one stand shares them), the
    // description and the marks never do.
    constexpr double Unset = std::numeric_limits<double>::quiet_NaN();
    RecordFields fields{{}, {}, {}, {}, {}, state_.measureRect, {}};
    fields.marks.fill(MarkPoint{Unset, Unset});
    if (::recordClashesWithPhoto(state_.imagePath, state_.recordPath)) {
        RecordNotice clash;
        clash.kind = RecordNotice::Kind::PhotoNamedLikeRecord;
        clash.photoName = QFileInfo(imagePath()).fileName();
        setRecordNotice(clash);
        // No record: nothing of the photo before stands for its description.
        recordGaveSizeInputs_ = false;
        carryInputs(fields, camera);
        descriptionRead_.clear();
        description_ = descriptionShown_ = QString();
        emit descriptionChanged();
        return;
    }
    const RecordReadResult result = ::readRecordFile(state_.recordPath, fields, numberFormat_);
    recordGaveSizeInputs_ = !fields.kValueText.empty() && !fields.distanceText.empty();
    carryInputs(fields, camera);
    inputState_.setDistanceError(fields.distanceError);
    inputState_.setKValueError(fields.kValueError);
    // A reference item that is not among the items read is no reference.
    plane_.readReference(fields.reference, int(fields.measurements.size()));
    measurements_.replaceAll(std::move(fields.measurements));
    descriptionRead_ = fields.description;
    description_ = descriptionShown_ = QString::fromStdString(fields.description);
    emit descriptionChanged();
    marksPlaced_ = std::none_of(fields.marks.begin(), fields.marks.end(),
                                [](const MarkPoint& m) { return std::isnan(m.x) || std::isnan(m.y); });
    if (marksPlaced_) {
        state_.marks = fields.marks;
        state_.measureRect = fields.measureRect;
        // A record that keeps how well its marks were placed gives the same ± again.
        if (fields.markErrors) {
            markCovariance_ = *fields.markErrors;
            placementKnown_.fill(true);
            markErrorsRead_ = true;
        }
    } else {
        // Marks the record gave in part are not the target's: the default layout stands.
        placeDefaultMarks(state_);
    }

    const QString keptAs = QFileInfo(QString::fromStdString(unreadableCopyPath(state_.recordPath))).fileName();
    const QString reason = QString::fromStdString(result.reason);
    switch (result.status) {
    case RecordReadStatus::Missing:
    case RecordReadStatus::Complete:
        setRecordNotice(RecordNotice{});
        break;
    case RecordReadStatus::Partial:
    case RecordReadStatus::Unreadable: {
        unreadableRecordPath_ = state_.recordPath;
        RecordNotice notice;
        notice.kind = result.status == RecordReadStatus::Partial ? RecordNotice::Kind::ReadInPart
                                                                 : RecordNotice::Kind::Unreadable;
        notice.recordName = recordName;
        notice.reason = reason;
        notice.keptAs = keptAs;
        setRecordNotice(notice);
        break;
    }
    }
}

void MeasurementDocument::carryInputs(const RecordFields& fields, const CameraInfo& camera)
{
    // One stand, one camera: the photo before's numbers belong to this photo only when it lies
    // in the same folder and was taken by the same camera at the same focal length and size.
    const bool sameCamera = !previousPhotoName_.isEmpty() && previousFolder_ == folderOfPath(state_.imagePath)
                            && camera.make == previousCamera_.make && camera.model == previousCamera_.model
                            && camera.focalLengthMm == previousCamera_.focalLengthMm
                            && state_.imageWidth == previousWidth_ && state_.imageHeight == previousHeight_;
    const InputState::Read read =
        inputState_.readFrom({fields.kValueText, fields.distanceText, fields.vAngleText}, sameCamera, previousPhotoName_);
    // The same numbers from another source are a change too: the boxes show where they come from.
    const bool changed = read.inputs != inputState_.inputs() || read.sources != inputState_.sources();
    setInputSources(read.sources);
    inputState_.clearRefusals();
    if (changed) {
        inputState_.setInputs(read.inputs);
        emit inputsChanged();
    }
}

void MeasurementDocument::setInputSources(const std::array<InputSource, 3>& sources)
{
    // The window tells of carried inputs from their sources: it hears of each change.
    if (inputState_.setSources(sources))
        emit noticesChanged();
}

InputSource MeasurementDocument::inputSource(MeasurementInput input) const
{
    return inputState_.source(input);
}

std::vector<MeasurementInput> MeasurementDocument::carriedInputs() const
{
    std::vector<MeasurementInput> carried;
    for (const MeasurementInput input : {MeasurementInput::KValue, MeasurementInput::Distance, MeasurementInput::VAngle})
        if (inputSource(input).origin == InputOrigin::Carried)
            carried.push_back(input);
    return carried;
}

bool MeasurementDocument::perspectiveUsesCarriedInputs() const
{
    const bool kUsed = lens().kSource != KSource::Profile && kValue() > 0;
    return (kUsed && inputSource(MeasurementInput::KValue).origin == InputOrigin::Carried)
           || inputSource(MeasurementInput::Distance).origin == InputOrigin::Carried;
}

InputErrors MeasurementDocument::inputErrors() const
{
    InputErrors errors;
    errors.distanceM = inputState_.distanceError().value_or(inputState_.defaultDistanceErrorM());
    const double k = perspectiveKValue();
    if (const std::optional<double> kError = inputState_.kValueError(); kError && k > 0)
        errors.kRelative = *kError / k;
    else if (lens().kSource == KSource::Exif && !(kValue() > 0))
        errors.kRelative = exifKRelativeError(lensState_.camera(), lens().exifKSource);
    else
        errors.kRelative = inputState_.defaultKRelative();  // a record's K, or a profile's focal length
    return errors;
}

void MeasurementDocument::setDefaultInputErrors(double distanceM, double kRelative)
{
    inputState_.setDefaultErrors(distanceM, kRelative);
    updatePerspective();
}

void MeasurementDocument::setDistanceError(std::optional<double> metres)
{
    if (inputState_.setDistanceError(metres))
        updatePerspective();
}

void MeasurementDocument::setKValueError(std::optional<double> kUnits)
{
    if (inputState_.setKValueError(kUnits))
        updatePerspective();
}

void MeasurementDocument::setInputText(MeasurementInput input, const std::string& text)
{
    if (!inputState_.setText(input, text))
        return;
    // Typed in, the number is the photo's own.
    std::array<InputSource, 3> sources = inputState_.sources();
    sources[std::size_t(input)] = {InputOrigin::Own, {}};
    setInputSources(sources);
    emit inputsChanged();
    updatePerspective();
}

// One step of the inputs' history: the numbers typed into one box in a row, or the Exif K
// taken. Pushed with the state after it; keystrokes in the same box join the step before
// until another step comes between, and a run that ends where it began is no step.
class InputCommand : public StepCommand {
public:
    InputCommand(MeasurementDocument& document, int mergeId, const UndoStep& step,
                 InputState::Snapshot before, InputState::Snapshot after)
        : StepCommand(step), document_(document), mergeId_(mergeId), before_(std::move(before)),
          after_(std::move(after))
    {
    }

    void undo() override { document_.applyInputState(before_); }
    void redo() override { document_.applyInputState(after_); }
    int id() const override { return mergeId_; }
    bool mergeWith(const QUndoCommand* other) override
    {
        if (other->id() != id())
            return false;
        after_ = static_cast<const InputCommand*>(other)->after_;
        setObsolete(InputState::sameNumbers(after_, before_));
        return true;
    }

private:
    MeasurementDocument& document_;
    int mergeId_;
    InputState::Snapshot before_;
    InputState::Snapshot after_;
};

namespace {

UndoStep typingStep(MeasurementInput input)
{
    UndoStep step{UndoStep::Kind::TypeInput, -1, ItemKind::Target};
    step.input = int(input);
    return step;
}

// Keystrokes in one box merge; the Exif K taken merges with nothing.
constexpr int TypingStepId = 0x7970;

}  // namespace

void MeasurementDocument::applyInputState(const InputState::Snapshot& state)
{
    if (state == inputState_.snapshot())
        return;
    if (inputState_.restore(state))
        emit noticesChanged();  // as for every change of the sources
    emit inputsChanged();
    updatePerspective();
}

void MeasurementDocument::typeInput(MeasurementInput input, const std::string& typed)
{
    InputState::Snapshot before = inputState_.snapshot();
    InputState::Snapshot after = inputState_.typedInto(input, typed, numberFormat_);
    if (InputState::sameNumbers(after, before)) {
        inputState_.setTyped(after.typed);
        return;
    }
    endNudgeRun();
    undoStack_.push(new InputCommand(*this, TypingStepId + int(input), typingStep(input), std::move(before),
                                     std::move(after)));
}

bool MeasurementDocument::inputsRefused() const
{
    return inputState_.refused();
}

std::optional<double> MeasurementDocument::exifKOffer() const
{
    if (!hasPhoto() || lens().kSource != KSource::Exif || !(lens().kValue > 0))
        return std::nullopt;
    return lens().kValue;
}

void MeasurementDocument::takeExifK()
{
    const std::optional<double> k = exifKOffer();
    if (!k)
        return;
    const std::string text = formatGeneral(*k, numberFormat_);
    InputState::Snapshot before = inputState_.snapshot();
    InputState::Snapshot after = inputState_.typedInto(MeasurementInput::KValue, text, numberFormat_);
    // The K keeps the precision of the data it came from, not the default share of a record's.
    if (const double relative = exifKRelativeError(lensState_.camera(), lens().exifKSource); relative > 0)
        after.kValueError = relative * textToNumber(text, numberFormat_);
    if (after == before)
        return;
    endNudgeRun();
    undoStack_.push(new InputCommand(*this, -1, UndoStep{UndoStep::Kind::UseExifK, -1, ItemKind::Target},
                                     std::move(before), std::move(after)));
}

double MeasurementDocument::kValue() const
{
    return inputState_.number(MeasurementInput::KValue, numberFormat_);
}

double MeasurementDocument::distance() const
{
    return inputState_.number(MeasurementInput::Distance, numberFormat_);
}

double MeasurementDocument::vAngle() const
{
    return inputState_.number(MeasurementInput::VAngle, numberFormat_);
}

void MeasurementDocument::setDescription(const QString& text)
{
    if (text == description_)
        return;
    description_ = text;
    emitModifiedIfChanged();
    emit descriptionChanged();
}

void MeasurementDocument::setDescriptionShownAs(const QString& shown)
{
    // Compared before description_ is overwritten: if the text was unmodified, the clean text
    // follows it, so a box that merely reshapes the text does not make the document modified.
    if (description_ == cleanDescription_)
        cleanDescription_ = shown;
    descriptionShown_ = shown;
    description_ = shown;
}

std::string MeasurementDocument::descriptionBytes() const
{
    // Bytes that are not valid UTF-8 are lost in a QString, so an untouched description must come
    // from the bytes as read. Typing the shown text back in counts as untouched again.
    return description_ == descriptionShown_ ? descriptionRead_ : description_.toStdString();
}

int MeasurementDocument::beginMarkDrag(int px, int py, int areaWidth, int areaHeight)
{
    if (!view_)
        return -1;
    const MarkSnapshot before = takeSnapshot(state_);
    const int grabbed = beginDrag(state_, *view_, px, py, areaWidth, areaHeight);
    if (grabbed >= 0) {
        // One step per drag: a drag whose release never came ends here.
        if (std::optional<MarkEdit> edit = endMarkEdit(dragEdit_, state_))
            undoStack_.push(new MoveMarkCommand(*this, MoveMarkCommand::Kind::Drag, std::move(*edit)));
        dragEdit_ = PendingMarkEdit{true, grabbed, before};
        setActiveMark(grabbed);
    }
    emit marksChanged();
    return grabbed;
}

bool MeasurementDocument::dragMarkTo(int px, int py)
{
    if (!view_ || !dragTo(state_, *view_, px, py))
        return false;
    notePlaced(dragEdit_.mark);
    emit marksChanged();
    updatePerspective();
    return true;
}

void MeasurementDocument::endMarkDrag()
{
    if (view_)
        endDrag(*view_);
    if (std::optional<MarkEdit> edit = endMarkEdit(dragEdit_, state_))
        undoStack_.push(new MoveMarkCommand(*this, MoveMarkCommand::Kind::Drag, std::move(*edit)));
    // The step's redo measured them already, unless the drag came back where it began.
    if (plane_.resultsStale())
        updateItemResults();
    emit marksChanged();
}

bool MeasurementDocument::nudgeActiveMark(double dx, double dy)
{
    if (!view_)
        return false;
    const int mark = view_->activeMark;
    if (!state_.imageLoaded || mark < 0 || mark > 3)
        return false;
    const MarkSnapshot before = takeSnapshot(state_);
    if (!nudgeMark(state_, *view_, mark, dx, dy))
        return false;
    notePlaced(mark);
    undoStack_.push(new MoveMarkCommand(*this, MoveMarkCommand::Kind::Nudge,
                                        MarkEdit{mark, before, takeSnapshot(state_)}, nudgeRun_));
    return true;
}

void MeasurementDocument::setActiveMark(int mark)
{
    if (!view_ || mark == view_->activeMark)
        return;
    view_->activeMark = mark;
    endNudgeRun();  // another mark came between
    emit marksChanged();
}

void MeasurementDocument::applyMarks(const MarkSnapshot& snapshot, int mark)
{
    restoreSnapshot(state_, snapshot);
    if (view_)
        view_->activeMark = mark;
    emit marksChanged();
    updatePerspective();
}

bool MeasurementDocument::undo()
{
    // A drag under way becomes a step of its own first, so the undo takes it back.
    endMarkDrag();
    endNudgeRun();
    if (!undoStack_.canUndo())
        return false;
    undoStack_.undo();
    restoreCleanState();
    return true;
}

bool MeasurementDocument::redo()
{
    endMarkDrag();
    endNudgeRun();
    if (!undoStack_.canRedo())
        return false;
    undoStack_.redo();
    restoreCleanState();
    return true;
}

void MeasurementDocument::notePlaced(int mark)
{
    marksPlaced_ = true;
    if (mark < 0 || mark > 3)
        return;
    placementKnown_[std::size_t(mark)] = true;
    const double scale = view_ ? currentView(*view_).scaleX : 0.0;
    const double sigma = markPlacementPrecision(scale > 0 ? 1.0 / scale : 0.0);
    markCovariance_[std::size_t(mark)] = PointCovariance{sigma * sigma, 0.0, sigma * sigma};
}

std::array<double, 4> MeasurementDocument::markPrecision() const
{
    std::array<double, 4> precision{};
    // The worse axis stands for the mark: variances of 4 and 9 give 3 pixels, not 2.
    for (std::size_t i = 0; i < 4; ++i)
        precision[i] = std::sqrt(std::max(markCovariance_[i].xx, markCovariance_[i].yy));
    return precision;
}

bool MeasurementDocument::fittedViewLimits() const
{
    const double fit = view_ ? view_->viewFit.scaleX : 0.0;
    return marksPlaced_ && fit > 0 && fittedViewLimitsPrecision(markPrecision(), 1.0 / fit);
}

std::optional<RecordPerspective> MeasurementDocument::recordPerspective() const
{
    if (!marksPlaced_ || !perspective_.ok())
        return std::nullopt;
    return RecordPerspective{perspective_.widthCm, perspective_.widthErrorCm, perspective_.heightCm,
                             perspective_.heightErrorCm, perspective_.squarenessDeg};
}

SizeInputs MeasurementDocument::sizeInputs() const
{
    return {inputState_.inputs().kValueText, inputState_.inputs().distanceText, inputState_.inputs().vAngleText};
}

SizeResult MeasurementDocument::calculateSize()
{
    // A typed angle the formula cannot take gives no height; the box says why.
    if (state_.imageLoaded && inputRefusal(MeasurementInput::VAngle) != TypedRefusal::None
        && autoCalculateApplies(state_, sizeInputs(), numberFormat_))
        return SizeResult{};
    const SizeResult result = ::calculateSize(state_, sizeInputs(), numberFormat_);
    if (result.ok)
        setResults(result.widthCm, result.heightCm);
    return result;
}

std::optional<SizeResult> MeasurementDocument::autoCalculate()
{
    if (!autoCalculateApplies(state_, sizeInputs(), numberFormat_)
        || inputRefusal(MeasurementInput::VAngle) != TypedRefusal::None)
        return std::nullopt;
    return calculateSize();
}

void MeasurementDocument::setResults(double widthCm, double heightCm)
{
    results_ = {true, widthCm, heightCm};
    resultsMarks_ = takeSnapshot(state_);
    resultsInputs_ = inputState_.inputs();
    emitModifiedIfChanged();
    emit resultsChanged();
}

SizeResults MeasurementDocument::results() const
{
    if (!results_.known || resultsInputs_ != inputState_.inputs() || !sameSnapshot(resultsMarks_, takeSnapshot(state_)))
        return {};
    return results_;
}

void MeasurementDocument::updatePerspective()
{
    // While a mark is dragged the further items keep their numbers until it is let go, as the
    // results do: a frame then costs what it costs without them.
    const bool dragging = view_ && view_->selectedMark >= 0;
    PlaneSolve solve;
    if (state_.imageLoaded) {
        solve = solvePlane(planeSolveInput(!dragging));
    } else {
        solve.items.resize(measurements().size());
    }
    perspective_ = solve.target;
    plane_.setReferenceCheck(solve.reference);
    emit perspectiveChanged();
    plane_.setResultsStale(dragging);
    if (!dragging) {
        plane_.setResults(std::move(solve.items));
        emit measurementResultsChanged();
    }
    // The marks or inputs changed: the results may have gone stale, or come back with an undo.
    emit resultsChanged();
    emitModifiedIfChanged();
}

PlaneSolveInput MeasurementDocument::planeSolveInput(bool withItems) const
{
    PlaneSolveInput input;
    input.target = {state_.marks, double(state_.imageWidth), double(state_.imageHeight), perspectiveKValue(), distance()};
    input.target.markPrecision = markPrecision();
    input.targetErrors = markCovariance_;
    input.lens = lens().source == LensCorrectionSource::None ? nullptr : &lens().correction;
    input.inputErrors = inputErrors();
    plane_.fillSolveInput(input, measurements(), marksPlaced_, withItems);
    return input;
}

void MeasurementDocument::updateItemResults()
{
    // A reference item gives the target its size too: all is solved again.
    if (plane_.referenceIsItem() && state_.imageLoaded) {
        updatePerspective();
        if (!plane_.resultsStale())
            return;
    }
    plane_.setResultsStale(false);
    std::vector<ItemResult> measured;
    if (state_.imageLoaded && (perspective_.ok() || plane_.reference()))
        measured = measureItems(planeSolveInput());
    measured.resize(measurements().size());  // NoPlane for each where there is none
    plane_.setResults(std::move(measured));
    emit measurementResultsChanged();
}

ItemResult MeasurementDocument::measurementResult(std::size_t index) const
{
    return plane_.result(index);
}

PerspectiveWarnings MeasurementDocument::perspectiveWarnings() const
{
    // Measured from a reference alone, the plane's angles are unknown: none to compare.
    const bool anglesKnown = plane_.referenceCheck().agreement != ReferenceAgreement::Alone;
    return ::perspectiveWarnings(perspective_, anglesKnown ? vAngle() : perspective_.impliedVAngleDeg);
}

void MeasurementDocument::setRecordNotice(const RecordNotice& notice)
{
    if (notice == recordNotice_)
        return;
    recordNotice_ = notice;
    emit noticesChanged();
}

void MeasurementDocument::setPhotoIncomplete(bool incomplete)
{
    if (incomplete == photoIncomplete_)
        return;
    photoIncomplete_ = incomplete;
    emit noticesChanged();
}

bool MeasurementDocument::isModified() const
{
    return !undoStack_.isClean() || description_ != cleanDescription_ || results() != cleanResults_
           || inputState_.distanceError() != cleanDistanceError_ || inputState_.kValueError() != cleanKValueError_
           || inputState_.inputs() != cleanInputs_ || inputState_.sources() != cleanSources_ || plane_.referenceChanged();
}

void MeasurementDocument::markClean()
{
    cleanState_ = {marksPlaced_, markCovariance_, results_, resultsMarks_, resultsInputs_};
    undoStack_.setClean();
    cleanDescription_ = description_;
    cleanResults_ = results();
    cleanDistanceError_ = inputState_.distanceError();
    cleanKValueError_ = inputState_.kValueError();
    cleanInputs_ = inputState_.inputs();
    cleanSources_ = inputState_.sources();
    plane_.markClean();
    emitModifiedIfChanged();
}

void MeasurementDocument::restoreCleanState()
{
    // The marks are back where they were opened or saved: so is what the tool knew of them,
    // whether they were placed at all, how precisely, and the results made for them.
    if (!undoStack_.isClean())
        return;
    marksPlaced_ = cleanState_.marksPlaced;
    markCovariance_ = cleanState_.markCovariance;
    results_ = cleanState_.results;
    resultsMarks_ = cleanState_.resultsMarks;
    resultsInputs_ = cleanState_.resultsInputs;
    updatePerspective();
}

void MeasurementDocument::emitModifiedIfChanged()
{
    const bool modified = isModified();
    if (modified == modifiedShown_)
        return;
    // Stored before the signal, so a handler that changes the document again compares with the new
    // value.
    modifiedShown_ = modified;
    emit modifiedChanged(modified);
}

bool MeasurementDocument::recordClashesWithPhoto() const
{
    return ::recordClashesWithPhoto(state_.imagePath, state_.recordPath);
}

RecordValues MeasurementDocument::recordValues(CarriedOnSave carried) const
{
    // The results as the labels show them: two decimals.
    const auto shown = [this](double cm) {
        return resultLabelNumber(formatCentimetres(cm, numberFormat_), numberFormat_);
    };
    RecordValues values;
    values.kValue = kValue();
    // Never the results of other marks or of the photo before: 0 until calculated for these.
    const SizeResults results = this->results();
    values.width = results.known ? shown(results.widthCm) : 0.0;
    values.height = results.known ? shown(results.heightCm) : 0.0;
    values.distance = distance();
    values.vAngle = vAngle();
    values.marks = state_.marks;
    values.measureRect = state_.measureRect;
    values.description = descriptionBytes();
    values.perspective = recordPerspective();
    values.measurements = measurements();
    for (std::size_t i = 0; i < values.measurements.size(); ++i)
        values.measurementResults.push_back(measurementResult(i));
    values.distanceError = inputState_.distanceError();
    values.kValueError = inputState_.kValueError();
    values.reference = plane_.reference();
    // Marks that all count one pixel, as a record's do, are what a record without the member
    // means: its bytes stay as they were.
    const bool ownErrors = std::any_of(markCovariance_.begin(), markCovariance_.end(), [](const PointCovariance& c) {
        return c.xx != HandPlacedMark.xx || c.xy != HandPlacedMark.xy || c.yy != HandPlacedMark.yy;
    });
    if (markErrorsRead_ || ownErrors)
        values.markErrors = markCovariance_;
    const std::vector<MeasurementInput> carriedOver = carriedInputs();
    if (carried == CarriedOnSave::LeaveOut && !carriedOver.empty()) {
        for (const MeasurementInput input : carriedOver)
            (input == MeasurementInput::KValue ? values.hasKValue
             : input == MeasurementInput::Distance ? values.hasDistance
                                                   : values.hasVAngle) = false;
        // The sizes rest on the numbers left out.
        values.width = values.height = 0.0;
        values.perspective.reset();
        values.measurementResults.clear();
    }
    return values;
}

// One step of the history: a reference set, changed or cleared.
class ReferenceCommand : public StepCommand {
public:
    ReferenceCommand(MeasurementDocument& document, std::optional<PlaneReference> before,
                     std::optional<PlaneReference> after)
        : StepCommand(UndoStep{after ? UndoStep::Kind::SetReference : UndoStep::Kind::ClearReference})
        , document_(document)
        , before_(before)
        , after_(after)
    {
    }

    void undo() override { document_.applyReference(before_); }
    void redo() override { document_.applyReference(after_); }

private:
    MeasurementDocument& document_;
    std::optional<PlaneReference> before_;
    std::optional<PlaneReference> after_;
};

void MeasurementDocument::setReference(std::optional<PlaneReference> reference)
{
    reference = PlaneState::checked(reference, measurements());
    if (reference == plane_.reference())
        return;
    undoStack_.push(new ReferenceCommand(*this, plane_.reference(), reference));
}

void MeasurementDocument::applyReference(std::optional<PlaneReference> reference)
{
    plane_.setReference(reference);
    updatePerspective();
    updateItemResults();
    emitModifiedIfChanged();
}

RecordOnDisk MeasurementDocument::recordOnDisk() const
{
    const FileIdentity now = fileIdentity(state_.recordPath);
    if (now == recordIdentity_)
        return RecordOnDisk::AsRead;
    if (!recordIdentity_.exists)
        return RecordOnDisk::Created;
    if (!now.exists)
        return RecordOnDisk::Deleted;
    if (now.device != recordIdentity_.device || now.inode != recordIdentity_.inode)
        return RecordOnDisk::Replaced;
    return RecordOnDisk::Changed;
}

SaveOutcome MeasurementDocument::save(SaveOverwrite overwrite, CarriedOnSave carried)
{
    // A folder in the record's place is no one's record: the write fails and says so.
    if (overwrite == SaveOverwrite::KeepOtherChanges && recordOnDisk() != RecordOnDisk::AsRead
        && !QFileInfo(recordPath()).isDir())
        return SaveOutcome::RecordChangedOnDisk;
    // What the user wrote in a record this tool could not read survives beside it.
    const bool keepOld = unreadableRecordPath_ == state_.recordPath;
    if (keepOld)
        keepUnreadableRecord(state_.recordPath);
    ::writeRecordFile(state_.recordPath, recordValues(carried));
    recordIdentity_ = fileIdentity(state_.recordPath);
    if (carried == CarriedOnSave::AsOwn && !carriedInputs().empty()) {
        // Saved as the photo's own, they are its own now.
        std::array<InputSource, 3> sources = inputState_.sources();
        for (InputSource& source : sources)
            if (source.origin == InputOrigin::Carried)
                source = {InputOrigin::Own, {}};
        setInputSources(sources);
        emit inputsChanged();
        emit perspectiveChanged();  // the size no longer rests on carried numbers
    }
    if (keepOld) {
        unreadableRecordPath_.clear();
        RecordNotice saved;
        saved.kind = RecordNotice::Kind::SavedKeptOld;
        saved.keptAs = QFileInfo(QString::fromStdString(unreadableCopyPath(state_.recordPath))).fileName();
        setRecordNotice(saved);
    }
    markClean();
    return SaveOutcome::Saved;
}

// --- Lens correction

double MeasurementDocument::perspectiveKValue() const
{
    if (lens().kSource == KSource::Profile || !(kValue() > 0))
        return lens().kValue;
    return kValue();
}

void MeasurementDocument::setLensChoice(const std::string& choice)
{
    lensState_.setChoice(choice, state_.imageWidth, state_.imageHeight);
    updatePerspective();
    lensState_.rememberChoice(folderOfPath(state_.imagePath));
}

bool MeasurementDocument::profileIsForOpenPhoto(const std::string& name) const
{
    return lensState_.profileIsForPhoto(name, state_.imageWidth, state_.imageHeight);
}

void MeasurementDocument::reloadLensProfiles()
{
    if (!hasPhoto())
        return;
    lensState_.choose(state_.imageWidth, state_.imageHeight);
    updatePerspective();
}
