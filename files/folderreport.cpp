/*
 * Turns paths into the rows of a report: folders are expanded into their photos, and each photo's
 * JSON record is read and solved into sizes, errors and a status text. reportPhotoList gathers the
 * photos, and reportRow then takes them one at a time. A row is filled stage by stage, from the
 * record's values through photo size, lens and edge fit to the plane solution, and returns early
 * with what it has when a stage cannot go on. Photo size, lens choice and edge fitting come in as
 * callbacks. Rows share no changing state, so one photo's failure leaves the others alone.
 */
#include "files/folderreport.h"

#include "core/impliedfocal.h"
#include "core/markerror.h"

#include "files/paths.h"
#include "files/photofolder.h"
#include "files/recordfile.h"
#include "files/safewrite.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <dirent.h>
#include <exception>
#include <system_error>

namespace {

// The report is the same in every locale: the record's numbers are read back from the texts
// the window would show, written with ".".
const NumberFormat DotFormat{".", ""};

// errno of listing the folder, 0 when it can be listed.
int listErrno(const QString& folder)
{
    // opendir leaves its reason in errno, which tells an unreadable folder from an empty one. The
    // handle is closed at once, since only the answer matters.
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return errno;
    ::closedir(dir);
    return 0;
}

// At least one character stays, so "/" remains the root while "site//" becomes "site".
QString withoutTrailingSlashes(QString folder)
{
    // "site/" lists "site/a.jpg", not "site//a.jpg".
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

QString causeOf(int errnoValue)
{
    return QString::fromStdString(std::generic_category().message(errnoValue));
}

// Reasons accumulate in the order they are found; the separator goes only between two of them, so
// a single status stands bare.
void addStatus(ReportRow& row, std::string_view status)
{
    if (!row.status.empty())
        row.status += StatusSeparator;
    row.status += status;
}

// An absent text stays absent rather than becoming 0, so the report can leave its cell empty.
std::optional<double> shownNumber(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    return textToNumber(*text, DotFormat);
}

bool contains(const std::vector<std::string>& names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// An item that solved still gets a text when its outline crosses itself; an empty view means there
// is nothing to tell.
std::string_view itemStatusText(const ItemResult& result)
{
    switch (result.status) {
    case ItemStatus::Ok: return result.crossesItself ? StatusItemCrossed : std::string_view();
    case ItemStatus::NoPlane: return StatusItemNoPlane;
    case ItemStatus::TooFewPoints: return StatusItemTooFewPoints;
    case ItemStatus::OffPlane: return StatusItemOffPlane;
    }
    return {};
}

// Keeps the order of the arguments and removes no duplicates: a photo named both by itself and
// through its folder is listed twice. A folder that cannot be listed is noted with its cause and
// the remaining paths are still handled. A path that exists and is no folder is taken without
// checking that it is a photo.
ReportPhotos reportPhotoList(const QStringList& paths)
{
    ReportPhotos list;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
            const QString folder = withoutTrailingSlashes(path);
            if (const int e = listErrno(folder)) {
                list.unreadableFolders += folder + QStringLiteral(": ") + causeOf(e);
                continue;
            }
            list.photos += listPhotoFiles(folder);
        } else if (info.exists()) {
            list.photos += path;
        } else {
            list.missing += path;
        }
    }
    return list;
}

// Appends to missing without clearing it. Unreadable folders are not passed on here; a caller that
// must tell of them needs reportPhotoList.
QStringList reportPhotoPaths(const QStringList& paths, QStringList& missing)
{
    ReportPhotos list = reportPhotoList(paths);
    missing += list.missing;
    return list.photos;
}

ReportRow reportRow(const std::string& photoPath, const PhotoSizeReader& photoSize, const ReportOptions& options)
{
    ReportRow row;
    row.file = photoPath;
    const std::string recordPath = changeExtension(photoPath, ".json");
    if (!regularFileExists(recordPath)) {
        if (!regularFileExists(photoPath)) {
            // Listed a moment ago: the photo, or its whole folder, has gone since.
            row.status = StatusPhotoGone;
            const std::string folder = folderOfPath(photoPath);
            if (const int e = listErrno(QString::fromStdString(folder.empty() ? std::string(".") : folder)))
                row.folderError = folder + ": " + std::generic_category().message(e);
            return row;
        }
        row.status = StatusNoRecord;
        return row;
    }
    RecordMembers record;
    try {
        std::string bytes;
        int errnoValue = 0;
        if (!readWholeFile(recordPath, bytes, errnoValue)) {
            row.status = StatusUnreadableRecord;
            return row;
        }
        record = readRecordMembers(bytes, DotFormat);
    } catch (const std::exception&) {  // out of memory on a huge record
        row.status = StatusUnreadableRecord;
        return row;
    }
    if (record.status == RecordReadStatus::Unreadable) {
        row.status = StatusUnreadableRecord;
        return row;
    }

    // Set before the checks below, so a row that ends without a solution still shows the record's
    // own values.
    row.recordRead = true;
    if (record.measurements)
        row.items = *record.measurements;
    // One default result per item keeps the two lists parallel on every early return below; the
    // solver's results replace them later.
    row.itemResults.resize(row.items.size());
    row.description = record.description.value_or(std::string());
    row.kValue = shownNumber(record.kValueText);
    row.distance = shownNumber(record.distanceText);
    row.vAngle = shownNumber(record.vAngleText);
    row.width = record.width;
    row.height = record.height;
    if (record.status == RecordReadStatus::Partial)
        addStatus(row, std::string(StatusPartialRecord) + record.reason);
    // This is only a remark and does not stop the row: the recorded width and height are not among
    // the solver's inputs.
    for (const auto& [name, value] : {std::pair{"width", row.width}, std::pair{"height", row.height}})
        if (value && std::isnan(*value))
            addStatus(row, "\"" + std::string(name) + "\" holds a number beyond the range of a double");

    // Only the first reason that stops the solution is told, and none that the partial read
    // has told already. Without a usable K in the record, the photo's own data may give one.
    const bool inputsUnusable = contains(record.unusable, "kValue") || contains(record.unusable, "distance");
    // An absent K, zero, a negative number and NaN all fail this comparison and count as no K.
    const bool recordK = row.kValue.value_or(0) > 0;
    const bool distanceOk = row.distance.value_or(0) > 0;
    const auto inputsNotPositive = [&] {
        if (!inputsUnusable)
            addStatus(row, StatusInputsNotPositive);
        return row;
    };
    // A reference of known size needs neither K nor distance.
    const bool hasReference = record.reference.has_value();
    // A lens chooser can stand in for a missing K, but not for a missing distance, and only when
    // there are marks to solve. With distance 20, no K, a chooser and no marks, the row therefore
    // tells of its inputs and not of its marks.
    if (!hasReference && (!distanceOk || (!recordK && !(options.lens && record.marks))))
        return inputsNotPositive();
    if (!record.marks) {
        if (!contains(record.unusable, "markPoints"))
            addStatus(row, StatusNoMarks);
        return row;
    }
    PhotoSize size;
    try {
        size = photoSize(photoPath);
    } catch (const std::exception&) {
        // Without a K or a reference, the photo was the last hope for a K, so the row names the
        // inputs as the cause rather than the photo.
        if (!recordK && !hasReference)
            return inputsNotPositive();
        addStatus(row, StatusUnreadablePhoto);
        return row;
    }
    ReportLens lens;
    lens.kValue = recordK ? *row.kValue : 0.0;
    if (options.lens) {
        lens = options.lens(photoPath, size, lens.kValue);
        row.lensCorrection = lens.correctionColumn;
        row.kSource = lens.kSourceColumn;
    }
    if (!(lens.kValue > 0) && !hasReference) {
        // Called for the status it adds; the copy of the row it returns is dropped, because the
        // reason for refusing the Exif K may still follow.
        inputsNotPositive();
        if (lens.exifKRefusal == ExifKRefusal::ShapeDiffers)
            addStatus(row, StatusExifKShapeDiffers);
        else if (lens.exifKRefusal == ExifKRefusal::SmallerThanSensor)
            addStatus(row, StatusExifKSmallerThanSensor);
        return row;
    }
    const bool lensCorrects = options.lens && lens.correctionColumn != "none";
    std::array<MarkPoint, 4> marks = *record.marks;
    std::optional<std::array<PointCovariance, 4>> covariance;
    if (options.fitEdges && options.edgeFitter) {
        try {
            // The fitted sides judge the lens: the automatic choice, none, the database, a
            // matching profile, whichever makes them straight.
            std::vector<const LensCorrection*> candidates{lensCorrects ? &lens.correction : nullptr};
            // Null stands for no correction. The automatic choice has index 0 and alternative i
            // has index i + 1, an order the lookup of the chosen lens below relies on.
            for (const ReportLens& other : lens.alternatives)
                candidates.push_back(other.correctionColumn != "none" ? &other.correction : nullptr);
            LensFitChoice choice = fitChoosingLens(candidates, [&](const LensCorrection* c) {
                return options.edgeFitter(photoPath, *record.marks, c);
            });
            row.lensJudgement = choice.judgement;
            if (choice.judgement.chosen > 0) {
                // Index 2, for example, means alternatives[1]. The lens is copied out first
                // because it lives inside lens.alternatives, which the assignment to lens
                // replaces.
                ReportLens chosen = lens.alternatives[std::size_t(choice.judgement.chosen - 1)];
                lens = std::move(chosen);
                row.lensCorrection = lens.correctionColumn;
                row.kSource = lens.kSourceColumn;
            }
            const EdgeFitResult& fit = choice.fit;
            marks = fit.marks;
            row.fittedMarks = marks;
            // A fitted corner's error is its lines'; the others are the record's hand-placed marks.
            covariance.emplace();
            for (std::size_t k = 0; k < 4; ++k)
                (*covariance)[k] = fit.cornerFitted[k] ? fit.cornerCovariance[k]
                                   : record.markErrors ? (*record.markErrors)[k]
                                                       : HandPlacedMark;
            row.edgeFit = fit.ok() ? "ok" : fit.firstFailure();
            // The residual stays empty when no side could be fitted.
            for (const SideFit& side : fit.sides)
                if (side.ok())
                    row.edgeResidual = fit.worstResidualPx();
        } catch (const std::exception&) {
            // When the fitter throws, marks and lens are still those from before the fit, so the
            // row goes on to be solved from the hand-placed marks. The failure shows in edgeFit,
            // not in the status.
            row.edgeFit = StatusUnreadablePhoto;
        }
    }
    if (!covariance && record.markErrors)
        covariance = record.markErrors;
    PlaneSolveInput input;
    // K or distance can be 0 here only when the record has a reference; the checks above have
    // returned otherwise.
    input.target = {marks, double(size.width), double(size.height), lens.kValue, row.distance.value_or(0.0)};
    input.targetErrors = covariance;
    // The inputs' errors as the window counts them.
    input.inputErrors.distanceM = record.distanceError.value_or(options.distanceError);
    // The record's error is absolute and is divided by the K in use: 0.00001 on a K of 0.0005
    // gives 0.02. The lens's own relative error comes next, then the option's default. Testing K
    // first avoids dividing by zero when only a reference gives the scale.
    input.inputErrors.kRelative = record.kValueError && lens.kValue > 0 ? *record.kValueError / lens.kValue
                                  : lens.kRelativeError > 0 ? lens.kRelativeError
                                                            : options.kRelativeError;
    input.lens = &lens.correction;
    input.items = row.items;
    input.measureTarget = true;
    input.reference = record.reference;
    PlaneSolve solve = solvePlane(input);
    switch (solve.reference.agreement) {
    case ReferenceAgreement::Disagrees: addStatus(row, StatusReferenceDisagrees); break;
    case ReferenceAgreement::Swapped: addStatus(row, StatusReferenceSwapped); break;
    case ReferenceAgreement::Unusable: addStatus(row, StatusReferenceUnusable); break;
    default: break;
    }
    // Sizes from the reference alone rest on no K.
    if (hasReference && solve.reference.agreement != ReferenceAgreement::Unusable
        && solve.reference.agreement != ReferenceAgreement::Agrees)
        row.kSource = "reference";
    // Stored before the target is checked, so the items keep their own results and statuses even
    // when the target is no rectangle.
    row.perspective = solve.target;
    row.itemResults = std::move(solve.items);
    row.targetItem = solve.targetItem;
    if (!row.perspective.ok()) {
        addStatus(row, StatusNotRectangle);
        return row;
    }
    row.solved = true;
    if (const std::optional<ImpliedFocal> implied = impliedFocalOfTarget(input); implied && implied->implied()) {
        // K is the reciprocal of the focal length, so its error is the focal length's divided by
        // the square: 2000 with an error of 20 gives K 0.0005 with an error of 0.000005.
        row.impliedK = 1 / implied->focalLength;
        row.impliedKError = implied->error / (implied->focalLength * implied->focalLength);
    }
    // From here on the statuses are warnings on a solved row; a status that is not empty does not
    // mean that the sizes are missing.
    if (row.perspective.marksOutsidePhoto)
        addStatus(row, StatusMarksOutsidePhoto);
    if (row.perspective.marksMirrored)
        addStatus(row, StatusMarksMirrored);
    switch (row.perspective.errorUnknown) {
    case ErrorUnknown::None: break;
    case ErrorUnknown::MarksTooClose: addStatus(row, StatusErrorMarksTooClose); break;
    case ErrorUnknown::MarksNearlyInLine: addStatus(row, StatusErrorMarksInLine); break;
    case ErrorUnknown::OutOfRange: addStatus(row, StatusErrorOutOfRange); break;
    }
    return row;
}
