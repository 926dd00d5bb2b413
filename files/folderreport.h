#pragma once

#include "core/camerainfo.h"
#include "core/edgefit.h"
#include "core/exifk.h"
#include "core/perspective.h"
#include "core/lensstraightness.h"
#include "core/planeitem.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The upright pixel size of a photo; the report's caller reads it from the photo's header.
struct PhotoSize {
    int width = 0;
    int height = 0;
    CameraInfo camera;  // its Exif data, for the choice of its lens correction
};

// Throws std::exception when the photo's header cannot be read.
using PhotoSizeReader = std::function<PhotoSize(const std::string& photoPath)>;

// Fits a record's marks, in upright photo pixels, to the edges of the photo at photoPath
// (fitPhotoMarksToEdges in image/markfit does). Throws std::exception when the photo cannot
// be decoded.
// lens, where the row's photo has a correction, is the one its solve uses: the sides are
// fitted where they are straight.
using EdgeFitter = std::function<EdgeFitResult(const std::string& photoPath, const std::array<MarkPoint, 4>& marks,
                                               const LensCorrection* lens)>;

// A photo's lens as its row's solve uses it.
struct ReportLens {
    LensCorrection correction;
    double kValue = 0.0;           // the K of the solve; 0 where neither record nor photo gives one
    std::string correctionColumn;  // "none", "lensfun", "profile"
    std::string kSourceColumn;     // "record", "exif", "profile", ""
    ExifKRefusal exifKRefusal = ExifKRefusal::None;  // why the photo's Exif data gave no K
    double kRelativeError = 0.0;   // K's error as a share of it where the photo's data tell it; 0: not told
    // The other corrections the fitted sides may choose instead (see photoLensCandidates):
    // empty where the user's choice stands or nothing else applies.
    std::vector<ReportLens> alternatives;
};

// Chooses the lens correction and K of the photo at photoPath (its folder may have a choice
// of its own); recordK is 0 where the record has no usable K.
using LensChooser = std::function<ReportLens(const std::string& photoPath, const PhotoSize& photo, double recordK)>;

struct ReportOptions {
    // Fits each record's marks to the photo's edges before solving; the record is not
    // changed. Off, the rows are what they always were.
    bool fitEdges = false;
    EdgeFitter edgeFitter;
    // Solves each row through its photo's lens, with the K of the record or, where the record
    // has none, of the photo's Exif data. Empty: the ideal pinhole with the record's K.
    LensChooser lens;
    // The errors of the distance (metres) and of K (a share of it) where a record tells none
    // and, for K, the photo's data neither.
    double distanceError = DefaultDistanceErrorM;
    double kRelativeError = DefaultKRelativeError;
};

// The short reasons of the report's status column.
inline constexpr std::string_view StatusNoRecord = "no record";
inline constexpr std::string_view StatusUnreadableRecord = "unreadable record";
inline constexpr std::string_view StatusInputsNotPositive = "K or distance not above zero";
// After StatusInputsNotPositive, where the photo's Exif data would have given a K.
inline constexpr std::string_view StatusExifKShapeDiffers = "no Exif K: photo cut from the camera's image";
inline constexpr std::string_view StatusExifKSmallerThanSensor = "no Exif K: photo smaller than the camera's sensor";
inline constexpr std::string_view StatusUnreadablePhoto = "unreadable photo";
inline constexpr std::string_view StatusNotRectangle = "marks not a rectangle";
inline constexpr std::string_view StatusNoMarks = "no marks";
// With a size, which these make doubtful: a corner beyond the photo's edge, or one side that
// may be the target's other.
inline constexpr std::string_view StatusMarksOutsidePhoto = "marks outside the photo";
inline constexpr std::string_view StatusMarksMirrored = "marks counter-clockwise: width and height may be swapped";
// With a size whose error could not be told (the error columns then empty).
inline constexpr std::string_view StatusErrorMarksTooClose = "error unknown: marks too close together";
inline constexpr std::string_view StatusErrorMarksInLine = "error unknown: three marks almost on one line";
inline constexpr std::string_view StatusErrorOutOfRange = "error unknown: beyond the range of a double";
// With a reference of known size, where K × distance do not fit it (the sizes are then the
// reference's alone).
inline constexpr std::string_view StatusReferenceDisagrees = "reference and K × distance disagree";
inline constexpr std::string_view StatusReferenceSwapped = "reference fits K × distance only with width and height swapped";
inline constexpr std::string_view StatusReferenceUnusable = "reference gives no plane";
inline constexpr std::string_view StatusPhotoGone = "photo not found";
// Followed by the reason: "record read only in part: \"kValue\" holds a value that cannot be used".
inline constexpr std::string_view StatusPartialRecord = "record read only in part: ";
// Several reasons in one status are joined by this.
inline constexpr std::string_view StatusSeparator = "; ";
// The status of a further measurement's row.
inline constexpr std::string_view StatusItemNoPlane = "target not solved";
inline constexpr std::string_view StatusItemTooFewPoints = "too few points";
inline constexpr std::string_view StatusItemOffPlane = "a point beyond the plane's horizon";
inline constexpr std::string_view StatusItemCrossed = "sides cross";
std::string_view itemStatusText(const ItemResult& result);

// One photo of the report: what its record holds, as the window would show it, and the
// perspective result.
struct ReportRow {
    std::string file;             // the photo's path, UTF-8
    bool recordRead = false;      // the record's columns below are filled
    std::string description;
    // As the number boxes show them (15 digits, vAngle 2 decimals), where the record gives them.
    std::optional<double> kValue;
    std::optional<double> distance;
    std::optional<double> vAngle;
    // The stored results, where they are numbers; NaN for one beyond the range of a double,
    // which the status then names.
    std::optional<double> width;
    std::optional<double> height;
    bool solved = false;          // perspective below is filled, from the record's own marks
    PerspectiveResult perspective;
    std::string status;           // empty when all went well; several reasons joined by "; "
    // When the photo is gone because its folder vanished or cannot be read: that folder and
    // the cause, "<folder>: <cause>". A command-line report names it on stderr and fails.
    std::string folderError;
    // With fitEdges, for a row whose marks were solved: "ok" or the first failure of the fit
    // ("side 2–3: too little contrast"), and the worst fitted side's residual.
    std::string edgeFit;
    std::optional<double> edgeResidual;  // px
    // With fitEdges, the marks the row was solved with: fitted where the fit placed them.
    std::optional<std::array<MarkPoint, 4>> fittedMarks;
    // For a row that reached its photo with a LensChooser: what ReportLens names.
    std::string lensCorrection;
    std::string kSource;
    // With fitEdges: how the fitted sides judged the lens's candidates.
    LensJudgement lensJudgement;
    // The record's further measurements and their numbers on the target's plane (NoPlane
    // where the target is not solved), and the target's own as an item.
    std::vector<MeasurementItem> items;
    std::vector<ItemResult> itemResults;
    ItemResult targetItem;
    // For a solved row, the K its marks' corners imply (1 / the implied focal length, as the
    // window's perspective group shows it) and its ± (two standard deviations); none where
    // the view implies none or leaves it loose.
    std::optional<double> impliedK;
    std::optional<double> impliedKError;
};

// The photos that a report of paths covers, in order: each folder's photos as the browser
// lists them, each file as it is. Paths naming nothing go to missing; a folder that cannot be
// listed lists nothing.
QStringList reportPhotoPaths(const QStringList& paths, QStringList& missing);

struct ReportPhotos {
    QStringList photos;
    QStringList missing;            // paths naming nothing
    QStringList unreadableFolders;  // "<folder>: <cause>", folders that exist but cannot be listed
};

// The same, telling folders that cannot be listed (no permission, gone meanwhile) apart from
// empty ones.
ReportPhotos reportPhotoList(const QStringList& paths);

// Reads the record beside the photo and solves its own four marks in perspective; a record
// without them gets no size. The photo's size is asked for only where there are marks to solve.
// Never throws for a bad record or photo: the status says what went wrong.
// With options.fitEdges the marks are fitted to the photo's edges first: each mark whose
// two sides were found moves, the others stay.
ReportRow reportRow(const std::string& photoPath, const PhotoSizeReader& photoSize, const ReportOptions& options = {});
