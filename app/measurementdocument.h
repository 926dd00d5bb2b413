#pragma once

#include "core/edgefit.h"
#include "core/inputerror.h"
#include "core/markerror.h"
#include "app/measurementlist.h"
#include "app/inputstate.h"
#include "app/lensstate.h"
#include "app/planestate.h"
#include "app/photolens.h"
#include "core/lensstraightness.h"
#include "core/markhistory.h"
#include "core/markview.h"
#include "core/measurement.h"
#include "core/perspective.h"
#include "core/perspectivewarnings.h"
#include "core/sizecalc.h"
#include "core/typedinput.h"
#include "files/recordfile.h"
#include "files/safewrite.h"
#include "app/photoloader.h"
#include "app/photoopening.h"
#include "image/photo.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QFutureWatcher>
#include <QStringList>
#include <QUndoStack>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the record of the open photo gives the user to know, beside its numbers.
struct RecordNotice {
    enum class Kind {
        None,
        PhotoNamedLikeRecord,  // photoName ends in ".json": no record is read or saved for it
        ReadInPart,            // recordName read only in part, for reason; a save keeps it as keptAs
        Unreadable,            // recordName could not be read, for reason; a save keeps it as keptAs
        SavedKeptOld,          // saved; the record's old content is kept as keptAs
    };
    Kind kind = Kind::None;
    QString photoName;
    QString recordName;
    QString reason;  // as the record reader gives it
    QString keptAs;

    bool operator==(const RecordNotice&) const = default;
};

// What a save does with inputs carried over from another photo.
enum class CarriedOnSave {
    AsOwn,     // writes them as the photo's own: they are its own from then on
    LeaveOut,  // leaves them, and the sizes made with them, out of the record
};

// How the record file on disk stands against the one the document read at opening or last
// wrote itself.
enum class RecordOnDisk {
    AsRead,    // the same file, unchanged; or still none
    Changed,   // the same file, written to since
    Replaced,  // another file put in its place
    Deleted,   // gone
    Created,   // one where there was none
};

// Whether a save may replace a record another program has changed since.
enum class SaveOverwrite { KeepOtherChanges, ReplaceOtherChanges };
enum class SaveOutcome { Saved, RecordChangedOnDisk };

// The results of the size calculation; none until the first calculation.
struct SizeResults {
    bool known = false;
    double widthCm = 0.0;
    double heightCm = 0.0;

    bool operator==(const SizeResults&) const = default;
};

// The open measurement: the photo and its facts, the record's numbers and description, the
// marks and rectangle, the results of both calculations, and the history of the marks. It
// knows no widget; a window shows it and forwards what the user does, the command line and
// the tests drive it directly. Every change is signalled.
struct FittedLens;

class MeasurementDocument : public QObject {
    Q_OBJECT

public:
    explicit MeasurementDocument(const NumberFormat& format = {}, QObject* parent = nullptr);
    ~MeasurementDocument() override;

    // The user's separators, for the number boxes' text and the result labels.
    const NumberFormat& numberFormat() const { return numberFormat_; }
    void setNumberFormat(const NumberFormat& format) { numberFormat_ = format; }

    // --- The photo
    // Opens the photo at path and then its record. On failure the document holds no photo
    // (the previous photo's pixels and marks stay, unused), and error gets the decoder's reason.
    bool open(const QString& path, QString* error = nullptr);
    // --- Opening in the background
    // Starts opening the photo at path on a worker and returns at once; an open under way is
    // given up. A stand-in (the Exif preview or a reduced decode) comes first when the photo
    // allows one, with the record and the marks, and the full photo replaces it. photoOpened
    // tells when the photo is shown, openFailed why it could not be: the document then stands
    // as after a failed open().
    void beginOpen(const QString& path);
    // The kind of the last failed open, and the codec or format it names, for the window's
    // own words.
    // The last failed open's kind and what it names, for the window's words.
    const PhotoFailure& openFailure() const { return openFailure_; }
    bool isOpening() const { return loader_.isOpening(); }
    // Waits until the open under way has ended, its stages taken in (tests, a synchronous window).
    void waitForPhoto();
    // Whether beginOpen hands over a stand-in first (on by default).
    void setOpensWithStandIn(bool on) { loader_.setStandInWanted(on); }

    // The one way a photo comes in: its upright pixels, and whether the decoder had to fill
    // a damaged part with grey. Resets nothing else, so that a quick preview and then the
    // full photo can come in turn. size, when given, is the photo's own size and photo a
    // reduced picture of all of it: the marks stay in the photo's pixels.
    void setPhoto(const QImage& photo, bool incomplete = false, QSize size = {});
    // True while photo() is a reduced stand-in for the photo being opened.
    bool showsStandIn() const { return standIn_; }
    bool hasPhoto() const { return state_.imageLoaded; }
    const QImage& photo() const { return photo_; }
    QString imagePath() const { return QString::fromStdString(state_.imagePath); }
    QString recordPath() const { return QString::fromStdString(state_.recordPath); }

    // The marks, the rectangle and the photo's facts. Changes of the marks go through the
    // operations below, which keep the history and the results in step.
    const MeasurementState& state() const { return state_; }
    MeasurementState& state() { return state_; }
    // The view the marks are shown and pointed at in, owned by the canvas showing them: the
    // drags and nudges below map through it, and a step of the history makes its mark the
    // active one there. Without one nothing can be grabbed or nudged.
    void setView(MarkView* view) { view_ = view; }
    MarkView* view() const { return view_; }

    // --- The record's numbers and description
    const MeasurementInputs& inputs() const { return inputState_.inputs(); }
    void setInputText(MeasurementInput input, const std::string& text);
    // A number the user typed into a box: the photo's own from then on, and a step of the undo
    // history (keystrokes in one box in a row are one step). A usable one is kept
    // in the user's format (a "." typed for a "," becomes one); one that cannot be used is kept
    // as typed, so that the box and the numbers agree, and inputRefusal says why: K and
    // distance then read as not above zero, and neither calculation uses a refused angle.
    void typeInput(MeasurementInput input, const std::string& typed);
    // Why the number typed into a box cannot be used; None for a usable one and for a number
    // that came from the record or the photo before (those follow the record's own rules).
    TypedRefusal inputRefusal(MeasurementInput input) const { return inputState_.refusal(input); }
    bool inputsRefused() const;
    // True when the box's number was typed into it since the photo was opened.
    bool inputTyped(MeasurementInput input) const { return inputState_.typed(input); }
    // The K the photo's Exif data gives, offered beside the K box; none where it gives none or
    // a camera profile brings its own focal length. Never the formula's K until taken.
    std::optional<double> exifKOffer() const;
    // Puts the Exif K in the K box as if typed, with the Exif data's own precision as its error:
    // one step of the undo history.
    void takeExifK();
    // True when the open photo had a record file when it was opened, or has one since a save.
    bool hasRecord() const { return recordIdentity_.exists; }
    double kValue() const;
    double distance() const;
    double vAngle() const;
    // The description as shown; a save writes the record's own bytes back while it is unchanged.
    QString description() const { return description_; }
    void setDescription(const QString& text);
    // What a box made of the description it was given (it may not hold every byte as read):
    // that text now stands for the record's bytes.
    void setDescriptionShownAs(const QString& shown);
    std::string descriptionBytes() const;

    // --- Marks and their history
    // Grabs the mark under the paint-area point, if any: the index, or -1.
    int beginMarkDrag(int px, int py, int areaWidth, int areaHeight);
    // Moves the grabbed mark with the pointer; false when nothing moved.
    bool dragMarkTo(int px, int py);
    // Lets go of the grabbed mark: the drag, if it moved anything, becomes one step.
    void endMarkDrag();
    // Moves the active mark by paint-area pixels. Nudges of one mark in a row are one step.
    bool nudgeActiveMark(double dx, double dy);
    void setActiveMark(int mark);
    // Puts the marks and rectangle as a step of the history left them, mark being the one moved.
    void applyMarks(const MarkSnapshot& snapshot, int mark);
    // Nudges that follow do not join the step before.
    void endNudgeRun() { ++nudgeRun_; }
    int nudgeRun() const { return nudgeRun_; }
    QUndoStack* undoStack() { return &undoStack_; }
    // Undo and redo end a drag under way first; false when there was nothing to undo or redo.
    bool undo();
    bool redo();

    // --- Marks fitted to the target's edges
    // Each mark's error as a covariance in photo pixels squared: HandPlacedMark for a mark
    // read from a record, the precision of the zoom it was last placed at for a mark moved by
    // hand, the fit's own for a fitted corner. The perspective's +/- comes from these.
    const std::array<PointCovariance, 4>& markCovariance() const { return markCovariance_; }
    // Fits the four marks to the photo's edges, searching a band as wide as the marks'
    // placement error asks, as one step of the history, "Fit Marks to Edges": each mark whose
    // two sides were found moves and takes the fit's covariance; the others stay. No step when
    // no photo is open or nothing was fitted. The result says which side failed and why.
    EdgeFitResult fitMarksToEdges();
    // Puts the marks and their errors as a fit, or its undo, left them, and the lens where
    // lens is given and was judged under the folder's present choice.
    void applyFittedMarks(const MarkSnapshot& snapshot, const std::array<PointCovariance, 4>& covariance,
                          const FittedLens* lens = nullptr);

    // --- Results
    // The calculation behind the Calculate button: the results change only when it succeeds.
    SizeResult calculateSize();
    // The calculation after a change of the marks: runs only when a photo is open and K and
    // distance are above zero; nothing when it did not run.
    std::optional<SizeResult> autoCalculate();
    // The results of the last calculation while the marks and inputs are still those it was
    // made for; none (known false) once either changed, and none after opening a photo until
    // a calculation for its marks.
    SizeResults results() const;
    void setResults(double widthCm, double heightCm);
    const PerspectiveResult& perspective() const { return perspective_; }
    PerspectiveWarnings perspectiveWarnings() const;

    // --- Marks the user vouches for, and how precisely each was placed
    // True when the marks came from the record (all four) or the user has moved one since the
    // photo was opened; until then they lie where the tool put them and give no size.
    bool marksPlaced() const { return marksPlaced_; }
    // One standard deviation of each mark's error, image pixels: RecordMarkPrecision for a
    // record's or the default marks, markPlacementPrecision at the zoom of the mark's last
    // drag or nudge otherwise.
    std::array<double, 4> markPrecision() const;
    // True when the fitted view is what limits the marks' precision (MsgFittedViewLimits).
    bool fittedViewLimits() const;
    // The size in perspective a save keeps in the record: only for placed marks with a result.
    std::optional<RecordPerspective> recordPerspective() const;
    // The further measurements on the target's plane that the record holds, kept and saved
    // with it, and each one's numbers on the plane as the marks solve it now.
    const std::vector<MeasurementItem>& measurements() const { return measurements_.items(); }
    MeasurementList& measurementList() { return measurements_; }
    ItemResult measurementResult(std::size_t index) const;
    // What the plane of this photo is solved from: the target, its lens and the items.
    PlaneSolveInput planeSolveInput(bool withItems = true) const;
    // --- Lens correction: only the perspective solve sees it; the marks stay where drawn.
    // Its sources (profiles, the folders' choices, the database), the profiles, the choice of
    // the moment, the candidates a fit judges and its judgement are the lens state's.
    LensState& lensState() { return lensState_; }
    const LensState& lensState() const { return lensState_; }
    // The open photo's correction and the K it brings where the record has none.
    const PhotoLens& lens() const { return lensState_.lens(); }
    // Whether the profile of that name was made with the open photo's camera (its Exif make
    // and model, where the photo names them) on photos of its shape.
    bool profileIsForOpenPhoto(const std::string& name) const;
    // Chooses the correction again, remembers the choice for the folder and solves again.
    // Throws FileError when the choice cannot be stored (it applies all the same).
    void setLensChoice(const std::string& choice);
    // Reads the camera profiles again, one having just been saved, and chooses the open
    // photo's correction again.
    void reloadLensProfiles();
    // The K the perspective solve uses: the record's where above zero, else the lens's.
    double perspectiveKValue() const;

    // --- Notices about the open photo and record, as values; the window words them. Inputs
    // carried from another photo are told by their inputSource.
    bool photoIncomplete() const { return photoIncomplete_; }  // the decoder filled a damaged part
    const RecordNotice& recordNotice() const { return recordNotice_; }

    // --- Saving
    bool isModified() const;
    // True when the record would replace the photo itself.
    bool recordClashesWithPhoto() const;
    // What a save writes, the results rounded as the labels show them.
    RecordValues recordValues() const { return recordValues(CarriedOnSave::AsOwn); }
    // How the record on disk stands against the one read at opening or written by the last save.
    RecordOnDisk recordOnDisk() const;
    // Writes the record, first keeping the bytes of one that could not be read. Where another
    // program changed, replaced, deleted or created the record since, nothing is written and
    // RecordChangedOnDisk comes back, unless overwrite says to replace it. Throws with the
    // reason when the record cannot be written.
    SaveOutcome save(SaveOverwrite overwrite = SaveOverwrite::KeepOtherChanges,
                     CarriedOnSave carried = CarriedOnSave::AsOwn);
    // With LeaveOut, the record a save writes: the carried inputs' members are left out (a
    // record without them, as one that never had them), width and height are written as 0
    // and the size in perspective and the further measurements' numbers are left out, since
    // they rest on the numbers left out. The marks, their errors, the description and the
    // further measurements' points are saved as ever.
    RecordValues recordValues(CarriedOnSave carried) const;

    // --- Inputs carried over
    // An input the open photo's record lacks is carried over from the photo opened before
    // only when both lie in one folder and their Exif data name the same camera: make, model
    // and focal length, and the photos have one size (two photos that name no camera count
    // as one camera).
    InputSource inputSource(MeasurementInput input) const;
    // The carried inputs, in the order K value, distance, vertical angle.
    std::vector<MeasurementInput> carriedInputs() const;
    // True when the size in perspective rests on a carried K value or distance.
    bool perspectiveUsesCarriedInputs() const;

    // --- The inputs' errors
    // One standard deviation each: the record's "distanceError", else the default; K's from
    // the record's "kValueError", else by where the K comes from: the rounding of the Exif
    // focal length, else the default share.
    InputErrors inputErrors() const;
    // The defaults (from the settings): the distance's in metres, K's as a share of K.
    void setDefaultInputErrors(double distanceM, double kRelative);
    // The record's own errors, as read or set: a save writes them back.
    std::optional<double> distanceError() const { return inputState_.distanceError(); }
    std::optional<double> kValueError() const { return inputState_.kValueError(); }
    void setDistanceError(std::optional<double> metres);
    void setKValueError(std::optional<double> kUnits);

    // --- A reference of known size
    // The target (item -1) or a rectangle among the further measurements whose width and
    // height are known: its corners then give the plane its metric, with K and distance or
    // without. Kept in the record; setting or clearing it is one step of the history ("Set
    // Reference", "Clear Reference"). A reference item that is removed takes the reference
    // with it, and brings it back when its removal is undone.
    const std::optional<PlaneReference>& reference() const { return plane_.reference(); }
    void setReference(std::optional<PlaneReference> reference);
    // How the reference and K × distance agreed in the last solve.
    const ReferenceCheck& referenceCheck() const { return plane_.referenceCheck(); }
    // The reference and the items' numbers on the plane.
    const PlaneState& planeState() const { return plane_; }
signals:
    void photoChanged();
    void inputsChanged();
    void descriptionChanged();
    void marksChanged();
    void resultsChanged();
    void perspectiveChanged();
    void noticesChanged();
    void modifiedChanged(bool modified);
    void lensChanged();
    // An open begun by beginOpen shows its photo (a stand-in or the photo itself).
    void photoOpened(const QString& path);
    // An open begun by beginOpen failed; the reason is the decoder's.
    void openFailed(const QString& path, const QString& error);
    // The further measurements' numbers changed: an item, the marks or the inputs moved.
    void measurementResultsChanged();

private:
    // The steps every open takes, as each stage of reading the photo arrives.
    void startOpen(const QString& path);
    void takeStage(PhotoStage stage);
    void updateItemResults();
    void forgetMeasurement();  // the results and placed marks of the photo before
    void readRecord(const CameraInfo& camera);
    // The inputs the record lacks, from the photo before where the carrying rule allows.
    void carryInputs(const RecordFields& fields, const CameraInfo& camera);
    void setInputSources(const std::array<InputSource, 3>& sources);
    void setRecordNotice(const RecordNotice& notice);
    void setPhotoIncomplete(bool incomplete);
    void updatePerspective();
    void emitModifiedIfChanged();
    SizeInputs sizeInputs() const;
    void markClean();
    void notePlaced(int mark);

    NumberFormat numberFormat_;
    QImage photo_;  // the upright photo; null until a load succeeds
    bool standIn_ = false;

    PhotoLoader loader_;
    PhotoFailure openFailure_;
    QString openingPath_;
    bool openShown_ = false;        // the open's first stage is shown
    MeasurementState state_;
    MarkView* view_ = nullptr;  // not owned
    InputState inputState_;

    // The description as a record held it, byte for byte, and how it was shown: while the
    // description still reads so, a save writes the bytes back unchanged.
    std::string descriptionRead_;
    QString descriptionShown_;
    QString description_;

    // The last calculation and the marks and inputs it was made for.
    SizeResults results_;
    MarkSnapshot resultsMarks_;
    MeasurementInputs resultsInputs_;
    PerspectiveResult perspective_;
    // The reference, its check and the further items' numbers on the plane.
    PlaneState plane_;

    bool marksPlaced_ = false;
    // Whether each mark was placed or fitted here, so that its covariance is known; a record's
    // marks count 1 pixel for the ± but may be anywhere near the edge for a fit.
    std::array<bool, 4> placementKnown_{};
    bool recordGaveSizeInputs_ = false;  // K and distance came from the open photo's record
    std::array<PointCovariance, 4> markCovariance_{HandPlacedMark, HandPlacedMark, HandPlacedMark, HandPlacedMark};
    QString previousPhotoName_;  // the file name of the photo opened last, where carried inputs come from
    // What the carrying rule compares: the photo before's folder, camera and size.
    std::string previousFolder_;
    CameraInfo previousCamera_;
    int previousWidth_ = 0;
    int previousHeight_ = 0;
    // What typing a number changes, as one step of the undo history takes and gives it back.
    friend class InputCommand;
    friend class ReferenceCommand;
    void applyReference(std::optional<PlaneReference> reference);
    void applyInputState(const InputState::Snapshot& state);
    // Whether the record held the marks' errors.
    bool markErrorsRead_ = false;

    bool photoIncomplete_ = false;
    RecordNotice recordNotice_;
    // The open photo's record when it could be read only in part or not at all: a save first
    // keeps its bytes beside it. Empty otherwise.
    std::string unreadableRecordPath_;
    // The record file as read at opening or written by the last save.
    FileIdentity recordIdentity_;

    QUndoStack undoStack_;
    // Its edits are steps of undoStack_, which must come first.
    MeasurementList measurements_{undoStack_};
    PendingMarkEdit dragEdit_;  // the drag under way
    int nudgeRun_ = 0;
    // The description and results as they were when the photo was opened or saved: the
    // document is modified while they, or the marks, differ from that.
    QString cleanDescription_;
    SizeResults cleanResults_;
    MeasurementInputs cleanInputs_;
    std::array<InputSource, 3> cleanSources_{};
    std::optional<double> cleanDistanceError_;
    std::optional<double> cleanKValueError_;
    // What else the marks' history does not hold but the clean state had: an undo or redo
    // back to it brings these back, so the photo stands as opened or saved.
    struct CleanState {
        bool marksPlaced = false;
        std::array<PointCovariance, 4> markCovariance{HandPlacedMark, HandPlacedMark, HandPlacedMark, HandPlacedMark};
        SizeResults results;
        MarkSnapshot resultsMarks;
        MeasurementInputs resultsInputs;
    };
    CleanState cleanState_;
    void restoreCleanState();
    bool modifiedShown_ = false;
    // The lens correction of the open photo.
    LensState lensState_;
};
